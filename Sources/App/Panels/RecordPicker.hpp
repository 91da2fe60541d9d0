#pragma once
#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Cancel.hpp"
#include "Kit/Bridge.hpp"

class QLineEdit;
class QTableView;

namespace lorvane {

class Panels;
class Workers;

// The rows of a table that a search left, as a table model: the column names as headers,
// one model row per shown table row.
class RecordTable : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordTable(std::shared_ptr<const Grid> grid, QObject* parent = nullptr);
    void show(std::vector<std::uint32_t> rows);
    // Another table and its rows.
    void show(std::shared_ptr<const Grid> grid, std::vector<std::uint32_t> rows);
    // The table row of a model row.
    std::uint32_t source(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    const std::vector<std::uint32_t>& shown() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::shared_ptr<const Grid> grid_;
    std::vector<std::uint32_t> rows_;
};

// Panels.source: the open table as a searchable grid of rows; choosing one makes it the row
// under study on the Predict page, or on the Similar page when that is open.
//
// The search runs off the GUI thread: each edit restarts a short pause, then the rows are
// searched in the background, and only the newest search's rows are shown.
class RecordPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int pause = 25;  // ms after the last keystroke

    RecordPicker(Panels& shell, Bridge& bridge);
    ~RecordPicker() override;

    QLineEdit* searchField() const { return search_; }
    QTableView* table() const { return view_; }
    RecordTable* records() const { return model_; }
    // Starts the pending search now instead of after the pause (tests, benchmarks).
    void searchNow();
    // How many searches have been shown, and whether one is waiting or running.
    int shownSearches() const { return shownSearches_; }
    bool searching() const { return waiting_.isActive() || running_ != 0; }
    // Choosing the table row of a model row.
    void choose(int row);

Q_SIGNALS:
    void searchShown();

private:
    void start();

    Panels& shell_;
    Bridge& bridge_;
    std::shared_ptr<const Grid> grid_;  // the table as the sheet opened, shared with searches
    std::shared_ptr<Workers> workers_;
    QLineEdit* search_;
    QTableView* view_;
    RecordTable* model_;
    QTimer waiting_;
    CancelHandle current_;
    std::uint64_t generation_ = 0;
    int running_ = 0;
    int shownSearches_ = 0;
    bool chosen_ = false;
};

}  // namespace lorvane
