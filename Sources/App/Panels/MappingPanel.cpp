/*
 * Lets the user choose, for every column of the main table, which column of a pending table
 * supplies it. The mapping itself lives in the workspace as one candidate index per main column,
 * with -1 for unmapped. A choice writes a new mapping to the workspace, and the bridge's watch
 * leads back to rebuild and refresh. rebuild makes the pickers when column names change, and
 * refresh selects the mapped entry in each.
 */
#include "Panels/MappingPanel.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Panels/GroupedForm.hpp"
#include "Panels/Panels.hpp"

namespace lorvane {

// A column outside the grid gives an empty label. An input named price becomes "price *".
std::string mappingLabel(const Grid& grid, const std::vector<int>& features, int column) {
    if (column < 0 || static_cast<std::size_t>(column) >= grid.columnCount()) return {};
    std::string label = grid.columns[static_cast<std::size_t>(column)].name;
    if (std::find(features.begin(), features.end(), column) != features.end()) label += " *";
    return label;
}

// With the mapping {2, -1, 7} and three candidate columns, column 0 gives 2 and column 1 gives -1.
// Column 2 also gives -1, since 7 is past the last candidate, and so does column 3, which has no
// entry.
int mappedColumn(const std::vector<int>& mapping, const Grid& candidates, int column) {
    if (column < 0 || static_cast<std::size_t>(column) >= mapping.size()) return -1;
    const int candidate = mapping[static_cast<std::size_t>(column)];
    return candidate >= 0 && static_cast<std::size_t>(candidate) < candidates.columnCount() ? candidate : -1;
}

// The mapping is taken by value, so the caller's own is unchanged. Resizing comes first, so a
// short or empty mapping can take any valid column: {2} with three columns, column 1 and candidate
// 0 becomes {2, 0, -1}. Entries past the column count are cut off.
std::vector<int> remapped(std::vector<int> mapping, std::size_t columns, int column, int candidate) {
    mapping.resize(columns, -1);
    if (column >= 0 && static_cast<std::size_t>(column) < columns) mapping[static_cast<std::size_t>(column)] = candidate;
    return mapping;
}

MappingPanel::MappingPanel(Panels& shell, Bridge& bridge) : QWidget(&shell), shell_(shell), bridge_(bridge) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(formNote(QStringLiteral("Match the required inputs. Missing calculation columns use a constant numeric "
                                              "value if available. Other unmapped fields stay blank."),
                               style::Role::body, false, this));

    auto* scroll = new QScrollArea(this);

    noTabStop(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll);
    auto* sections = new QVBoxLayout(page);
    sections->setContentsMargins(0, 0, 0, 0);
    auto* section = new FormSection(page);
    form_ = addForm(section->body());
    sections->addWidget(section);
    sections->addStretch(1);
    scroll->setWidget(page);
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    use_ = new QPushButton(QStringLiteral("Use rows"), this);
    makeProminent(use_);
    use_->setDefault(true);
    connect(use_, &QPushButton::clicked, this, [this] { bridge_.app().applyMapping(); });
    buttons->addWidget(use_);
    column->addLayout(buttons);

    // rebuild must run before refresh, which goes through the pickers that rebuild makes. The
    // watch below keeps the same order.
    rebuild();
    refresh();
    bridge_.watch(this, {Property::grid, Property::pendingGrid, Property::mapping}, [this] {
        rebuild();
        refresh();
    });
}

void MappingPanel::rebuild() {
    const Workspace& app = bridge_.app();
    const std::vector<std::string> offered = app.pendingGrid().names();
    const std::vector<std::string> names = app.grid().names();
    // A change of the mapping alone stops here and keeps the pickers. Without this check each
    // choice would delete all of them, including the one whose signal led here.
    if (offered == madeFor_ && names == mainNames_) return;
    madeFor_ = offered;
    mainNames_ = names;
    while (form_->rowCount() > 0) form_->removeRow(0);
    // Removing the rows has deleted the pickers, so the old pointers must go before anything uses
    // the list.
    pickers_.clear();

    const std::vector<int> features = shell_.state().config.features();
    QWidget* holder = form_->parentWidget();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int main = static_cast<int>(i);
        auto* picker = new QComboBox(holder);
        picker->addItem(QStringLiteral("Unmapped"), -1);
        for (std::size_t j = 0; j < offered.size(); ++j) picker->addItem(qs(offered[j]), static_cast<int>(j));
        connect(picker, &QComboBox::activated, this, [this, main, picker](int index) {
            // The mapping is read when the choice is made, not when the picker is built, so
            // choices made in other pickers since then are kept.
            Workspace& workspace = bridge_.app();
            workspace.setMapping(remapped(workspace.mapping(), workspace.grid().columnCount(), main,
                                          picker->itemData(index).toInt()));
        });
        // Column names are shown as written: an ampersand is not a shortcut mark.
        form_->addRow(qs(mappingLabel(app.grid(), features, main)).replace(QLatin1Char('&'), QStringLiteral("&&")), picker);
        pickers_.push_back(picker);
    }
}

// The position in pickers_ is the main column's index. A missing or invalid entry comes back as -1
// and so selects "Unmapped".
void MappingPanel::refresh() {
    const Workspace& app = bridge_.app();
    for (std::size_t i = 0; i < pickers_.size(); ++i)
        pickers_[i]->setCurrentIndex(pickers_[i]->findData(mappedColumn(app.mapping(), app.pendingGrid(), static_cast<int>(i))));
}

}  // namespace lorvane
