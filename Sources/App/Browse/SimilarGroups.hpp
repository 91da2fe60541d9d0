#pragma once
#include <QAbstractListModel>
#include <QWidget>
#include <optional>
#include <vector>

#include "Kit/Bridge.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace lorvane {

class SymbolLabel;
class GroupMap;

// The records of one group, titled as everywhere else; the titles are made only for the rows
// a view shows, so a group of the whole table costs nothing until it scrolls.
class MemberTitles : public QAbstractListModel {
    Q_OBJECT
public:
    MemberTitles(const Workspace& app, std::vector<int> members, QObject* parent = nullptr);
    int member(int row) const { return members_[static_cast<std::size_t>(row)]; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const Workspace& app_;
    std::vector<int> members_;
};

// The Groups tab of the Similar page: its controls for the page's top bar (the map switch,
// the number of groups, Discover) and its content: the progress while groups are found, the
// overlap warning, the map and one card per group, whose records open one group at a time.
class SimilarGroups : public QWidget {
    Q_OBJECT
public:
    SimilarGroups(Bridge& bridge, QWidget* parent);

    // The controls the page puts in its top bar while this tab shows.
    QWidget* controls() const { return controls_; }
    // "Discover": closes the open group, discovers, saves.
    void discover();

    QCheckBox* mapSwitch() const { return map_; }
    QComboBox* countPicker() const { return count_; }
    QPushButton* discoverButton() const { return discover_; }
    QWidget* progress() const { return progress_; }
    SymbolLabel* overlap() const { return overlap_; }
    GroupMap* chart() const { return chart_; }
    QWidget* mapCard() const { return mapCard_; }
    QLabel* hint() const { return hint_; }
    std::optional<int> openGroup() const { return open_; }

    // One group's card.
    struct Card {
        int id;
        QLineEdit* name;
        QLabel* outcome;
        QLabel* typical;
        QPushButton* toggle;
        QListView* records;  // while open
    };
    const std::vector<Card>& cards() const { return cards_; }
    // Opens a group's records, or closes them when open.
    void toggle(int group);

private:
    void refresh();
    void rebuildCards();
    void updateCards();

    Bridge& bridge_;
    QWidget* controls_;
    QCheckBox* map_;
    QComboBox* count_;
    QPushButton* discover_;
    QWidget* progress_;
    SymbolLabel* overlap_;
    QWidget* mapCard_;
    GroupMap* chart_;
    QVBoxLayout* cardList_;
    std::vector<Card> cards_;
    Groups shown_;
    QLabel* hint_;
    std::optional<int> open_;
};

}  // namespace lorvane
