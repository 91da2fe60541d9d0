#pragma once
#include <QWidget>
#include <optional>
#include <vector>

#include "Kit/Bridge.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

class Busy;
class Segmented;
class SimilarGroups;
namespace style {
class Card;
class CardButton;
}  // namespace style

// The Similar page: the records most like the Predict row and the groups the records fall
// into, with the column panel ("MATCH USING") whose weights and exact-match switches drive
// both. The page computes nothing itself; it edits the project's similarity settings and
// shows the workspace's matches and groups. Its tab, open group and map switch are its own
// and start afresh each time the page is made.
class SimilarView : public QWidget {
    Q_OBJECT
public:
    SimilarView(Bridge& bridge, QWidget* parent = nullptr);

    // After a weight or Exact change: the groups emptied and their discovery stopped, the
    // matches searched again, the project saved.
    void settingsChanged();
    // The tab: 0 Matches, 1 Groups, as the user picks it.
    void chooseTab(int tab);
    int tab() const { return tab_; }

    Segmented* tabPicker() const { return tabs_; }
    QPushButton* selectRecordButton() const { return selectRecord_; }
    QPushButton* editInputsButton() const { return editInputs_; }

    // One row of the column panel.
    struct ColumnRow {
        QComboBox* weight;
        QCheckBox* exact;
    };
    const std::vector<ColumnRow>& columnRows() const { return columns_; }

    QLabel* comparedWith() const { return comparedWith_; }
    QLabel* observedRange() const { return range_; }
    Busy* matchingIndicator() const { return busy_; }
    QLabel* noMatches() const { return noMatches_; }
    // The match cards, in list order.
    const std::vector<style::CardButton*>& matchCards() const { return cards_; }
    SimilarGroups* groups() const { return groups_; }

private:
    void buildColumns();
    void updateColumns();
    void updateMatches();
    void rebuildCards();

    Bridge& bridge_;
    int tab_ = 0;
    Segmented* tabs_;
    QWidget* matchControls_;
    QPushButton* selectRecord_;
    QPushButton* editInputs_;
    QWidget* groupControls_;
    QVBoxLayout* columnList_;
    std::vector<ColumnRow> columns_;
    std::vector<std::string> columnNames_;
    QStackedWidget* results_;
    QLabel* comparedWith_;
    QLabel* range_;
    Busy* busy_;
    QLabel* noMatches_;
    QVBoxLayout* cardList_;
    std::vector<style::CardButton*> cards_;
    std::vector<Match> shownMatches_;
    SimilarGroups* groups_;
};

}  // namespace lorvane
