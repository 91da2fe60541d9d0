// The Extract content of the assistant's sheet: the description column and attribute name, the
// extraction of one value per distinct description, the list in which the user reviews them,
// and the new project with the attribute as an input.
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include "Assistant/IntelligenceView.hpp"
#include "Base/Failure.hpp"
#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Panels/Panels.hpp"

namespace lorvane {
namespace {

// A label that shows at most `lines` wrapped lines of its text, the last one cut with an
// ellipsis. Its text stays whole, so screen readers and the tool tip have all of it.
class LinesLabel final : public QLabel {
public:
    LinesLabel(const QString& text, int lines, QWidget* parent) : QLabel(text, parent), lines_(lines) {
        setWordWrap(true);
        setToolTip(text);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return {QLabel::sizeHint().width(), heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {40, fontMetrics().lineSpacing()}; }
    int heightForWidth(int width) const override {
        return static_cast<int>(shownLines(width).size()) * fontMetrics().lineSpacing();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QFontMetrics metrics(font());
        const QRect area = contentsRect();
        int y = area.top();
        for (const QString& line : shownLines(area.width())) {
            painter.drawText(QPoint(area.left(), y + metrics.ascent()), line);
            y += metrics.lineSpacing();
        }
    }

private:
    // The wrapped lines that fit, the last of them elided when text remains.
    QStringList shownLines(int width) const {
        QString flat = text();
        flat.replace('\n', ' ');
        QStringList shown;
        if (width <= 0 || flat.isEmpty()) return QStringList{flat};
        QTextLayout layout(flat, font());
        layout.beginLayout();
        for (int i = 0; i < lines_; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            const bool more = line.textStart() + line.textLength() < flat.size();
            if (i == lines_ - 1 && more)
                shown << fontMetrics().elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
            else
                shown << flat.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return shown;
    }
    int lines_;
};

}  // namespace

// One row of the list: the description, then its value.
class ValueRow final : public QWidget {
public:
    ValueRow(const std::string& description, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(10);
        auto* label = new LinesLabel(qs(description), 2, this);
        field = new QLineEdit(this);
        field->setPlaceholderText(QStringLiteral("Value"));
        field->setFixedWidth(140);
        field->setAccessibleName(qs(description));
        label->setBuddy(field);
        row->addWidget(label, 1, Qt::AlignVCenter);
        row->addWidget(field, 0, Qt::AlignVCenter);
    }
    QLineEdit* field;
};

struct IntelligenceView::Extraction {
    int column = 0;
    std::string name;
    std::string key;
    std::vector<std::string> texts;  // ascending
    std::size_t next = 0;
    Uuid project;
};

QWidget* IntelligenceView::extractContent() {
    auto* content = new QWidget(this);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(14);

    auto* holder = new QWidget(content);
    auto* form = new QFormLayout(holder);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    from_ = panels_.picker(
        QStringLiteral("From"), [this] { return column_; },
        [this](int column) {
            column_ = column;
            refresh();
        },
        false, form);
    rows->addWidget(holder);

    attribute_ = new QLineEdit(content);
    attribute_->setPlaceholderText(QStringLiteral("Attribute, e.g. Color"));
    attribute_->setAccessibleName(QStringLiteral("Attribute"));
    connect(attribute_, &QLineEdit::textEdited, this, [this](const QString& text) {
        question_ = str(text);
        refresh();
    });
    rows->addWidget(attribute_);

    extractLocally_ = new QPushButton(QStringLiteral("Extract locally"), content);
    connect(extractLocally_, &QPushButton::clicked, this, [this] { extractValues(); });
    rows->addWidget(extractLocally_, 0, Qt::AlignLeft);

    auto* scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAccessibleName(QStringLiteral("Extracted values"));
    list_ = new QWidget(scroll);
    listRows_ = new QVBoxLayout(list_);
    listRows_->setContentsMargins(8, 6, 8, 6);
    listRows_->setSpacing(4);
    listRows_->addStretch(1);
    scroll->setWidget(list_);
    rows->addWidget(scroll, 1);

    create_ = new QPushButton(QStringLiteral("Create project with reviewed attribute"), content);
    connect(create_, &QPushButton::clicked, this, [this] { createProject(); });
    rows->addWidget(create_, 0, Qt::AlignLeft);
    return content;
}

QLineEdit* IntelligenceView::valueField(const std::string& description) const {
    const auto row = rows_.find(description);
    return row == rows_.end() ? nullptr : row->second->field;
}

// The list follows `values_`: one row per entry, by description ascending, each field showing
// its value unless the user is typing that very value.
void IntelligenceView::showValues() {
    for (auto row = rows_.begin(); row != rows_.end();) {
        if (values_.contains(row->first)) {
            ++row;
            continue;
        }
        delete row->second;
        row = rows_.erase(row);
    }
    int index = 0;
    for (const auto& [description, value] : values_) {
        auto row = rows_.find(description);
        if (row == rows_.end()) {
            auto* made = new ValueRow(description, list_);
            connect(made->field, &QLineEdit::textEdited, this, [this, description](const QString& text) {
                values_[description] = str(text);
                refresh();
            });
            listRows_->insertWidget(index, made);
            row = rows_.emplace(description, made).first;
        }
        setTextIfChanged(row->second->field, qs(value));
        ++index;
    }
}

void IntelligenceView::extractValues() {
    // The column and the name are the ones shown when the run starts; both fields stay
    // disabled until it ends.
    const int column = column_;
    const std::string name = question_;
    run([this, column, name](Finish finish) {
        const Workspace& app = bridge_.app();
        auto extraction = std::make_shared<Extraction>();
        extraction->texts = descriptions(app.grid(), app.project().candidates, column);
        extraction->column = column;
        extraction->name = name;
        extraction->key = cacheKey(column, name);
        extraction->project = app.project().id;
        const auto& cache = app.project().cachedAttributes;
        const auto cached = cache.find(extraction->key);
        values_ = cached == cache.end() ? AttributeValues() : cached->second;
        valuesFor_.emplace(column, name);
        showValues();
        askNext(std::move(extraction), std::move(finish));
    });
}

void IntelligenceView::askNext(std::shared_ptr<Extraction> extraction, Finish finish) {
    Extraction& run = *extraction;
    // Texts with a value, from the cache, an earlier answer or the user, are not asked again.
    while (run.next < run.texts.size() && values_.contains(run.texts[run.next])) ++run.next;
    if (run.next == run.texts.size()) return finish(nullptr);
    const std::string text = run.texts[run.next];
    job_ = assistant_->attribute(run.name, text, [this, extraction, text, finish](Outcome<std::string> answer) {
        Workspace& app = bridge_.app();
        // A value for a project that is no longer open is never stored.
        if (app.project().id != extraction->project) return finish(nullptr);
        if (answer.error) return finish(answer.error);
        values_[text] = std::move(*answer.value);
        app.editProject([&](Project& project) { project.cachedAttributes[extraction->key] = values_; });
        app.save();
        showValues();
        refresh();
        askNext(extraction, finish);
    });
}

void IntelligenceView::createProject() {
    if (!valuesFor_) return;
    Workspace& app = bridge_.app();
    // The values belong to the column and name they were extracted for, whatever the fields
    // show now.
    const auto [column, name] = *valuesFor_;
    AttributeProject made;
    try {
        made = attributeProject(app.grid(), app.project(), column, name, values_);
    } catch (const Failure& failure) {
        explanation_ = failure.errorDescription();
        refresh();
        return;
    }
    app.editProject([&](Project& project) { project.cachedAttributes[cacheKey(column, name)] = values_; });
    panels_.dismiss();
    app.activate(std::move(made.grid), std::move(made.project));
}

}  // namespace lorvane
