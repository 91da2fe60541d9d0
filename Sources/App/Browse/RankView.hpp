#pragma once
#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>
#include <unordered_map>

#include "Browse/BrowseRules.hpp"
#include "Kit/Bridge.hpp"
#include "Kit/SearchFocus.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace lorvane {

class AnswerCard;
class SymbolLabel;
class Unavailable;

// The answers of the Rank page (the workspace's visible ranking) or of the Watched page (the
// scored watch list), one row per answer. The rows' texts are made when a row is first
// asked for after a reload, so a list of 100,000 answers costs only what is shown.
class RankModel : public QAbstractListModel {
    Q_OBJECT
public:
    RankModel(const Workspace& app, bool watchPage, QObject* parent = nullptr);
    // Takes the workspace's current list.
    void reload();
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Rows are checkable: checked is watched, as screen readers announce it.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The row of the answer with this id, or -1.
    int rowOf(int id) const;

    // The answer of a row; an empty answer outside the list.
    const Answer& answer(int row) const;
    const RankRow& text(int row) const;
    bool amounts() const { return amounts_; }
    // The score column's width: 104, or what the widest score text needs.
    int scoreWidth() const { return scoreWidth_; }
    std::optional<int> selectedId() const { return selectedId_; }
    bool watchPage() const { return watchPage_; }

private:
    const Workspace& app_;
    bool watchPage_;
    int count_ = 0;
    bool amounts_ = false;
    int scoreWidth_ = 104;
    std::optional<int> selectedId_;
    mutable std::unordered_map<int, RankRow> texts_;
};

// Paints one row: star, title with its warning, subtitle, the goal amounts and the score with
// its bar or previous score. Taps on the star star the record, elsewhere select it.
class RankDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RankDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Where the star of a row drawn in `row` is.
    static QRect starRect(const QRect& row);
    // Where a row's title is drawn (the text as shown, elided to its room), its warning
    // symbol and its subtitle: one geometry for the paint and the tooltips.
    struct TitleBlock {
        QFont font;
        QString shown;
        QRect title;
        QRect warning;
        QRect subtitle;
    };
    static TitleBlock titleBlock(const QStyleOptionViewItem& option, const RankModel& model, int index);

Q_SIGNALS:
    void starClicked(int row);
    void rowClicked(int row);
};

// The Rank and Watched pages: the list of answers with its header, filters, notices and the
// detail pane of the selected answer.
class RankView : public QWidget {
    Q_OBJECT
public:
    RankView(Bridge& bridge, SearchFocus& searchFocus, QWidget* parent = nullptr);

    bool watchPage() const { return watchPage_; }
    RankModel* model() const { return model_; }
    QListView* list() const { return list_; }
    QWidget* headerRow() const { return headerRow_; }
    QWidget* filterRow() const { return filterRow_; }
    QPushButton* candidatesButton() const { return candidates_; }
    QMenu* importMenu() const { return importMenu_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* exportButton() const { return export_; }
    QLabel* count() const { return count_; }
    QLabel* minimumScore() const { return minimum_; }
    QSlider* slider() const { return slider_; }
    QComboBox* sortPicker() const { return sort_; }
    QToolButton* directionButton() const { return direction_; }
    QLabel* estimateNotice() const { return estimateNotice_; }
    QWidget* banner() const { return banner_; }
    QLabel* bannerText() const { return bannerText_; }
    QToolButton* bannerClose() const { return bannerClose_; }
    SymbolLabel* reliability() const { return reliability_; }
    QLabel* calibration() const { return calibration_; }
    Unavailable* empty() const { return empty_; }
    QWidget* listCard() const { return listCard_; }
    // The column header's labels: record, target, calculated, score.
    QLabel* targetHeading() const { return targetHeading_; }
    QLabel* calculatedHeading() const { return calculatedHeading_; }
    QLabel* scoreHeading() const { return scoreHeading_; }
    // The detail pane, while an answer is selected.
    QScrollArea* detail() const { return detail_; }
    QLabel* detailTitle() const { return detailTitle_; }
    QLabel* rankedBy() const { return rankedBy_; }
    AnswerCard* detailCard() const { return card_; }
    QToolButton* detailClose() const { return detailClose_; }
    QPushButton* similarButton() const { return similar_; }
    QPushButton* editButton() const { return edit_; }
    QWidget* attributes() const { return attributes_; }

    // The row menu of a row of the list, as it opens on a secondary click.
    QMenu* rowMenu(int row);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeSearchFocus();
    void toggleStar(int row);
    void select(int row);
    // Marks the selected answer's row in the list's selection (what screen readers read as
    // selected, and select to open a row) and keeps the current row across a reload.
    void syncSelection(int current);
    void buildHeader(QVBoxLayout* page);
    void buildFilter(QVBoxLayout* page);
    void refresh();
    void updateImportMenu();
    void updateDetail();
    void dismiss(const Answer& answer);
    void refreshCandidateFile();

    Bridge& bridge_;
    SearchFocus& searchFocus_;
    bool watchPage_;
    RankModel* model_;
    QListView* list_;
    QWidget* headerRow_ = nullptr;
    QWidget* filterRow_ = nullptr;
    QPushButton* candidates_ = nullptr;
    QMenu* importMenu_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* export_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* minimum_ = nullptr;
    QSlider* slider_ = nullptr;
    QComboBox* sort_ = nullptr;
    QToolButton* direction_ = nullptr;
    QLabel* estimateNotice_;
    QWidget* banner_;
    QLabel* bannerText_;
    QToolButton* bannerClose_;
    SymbolLabel* reliability_;
    QLabel* calibration_;
    Unavailable* empty_;
    QWidget* main_;
    QWidget* listCard_;
    QLabel* targetHeading_;
    QLabel* calculatedHeading_;
    QLabel* scoreHeading_;
    QScrollArea* detail_;
    QVBoxLayout* detailItems_;
    QLabel* detailTitle_;
    QLabel* rankedBy_;
    AnswerCard* card_ = nullptr;
    QToolButton* detailClose_;
    QPushButton* similar_;
    QPushButton* edit_;
    QWidget* attributes_ = nullptr;
    std::optional<Answer> detailShown_;
    std::vector<std::string> importTitles_;
};

}  // namespace lorvane
