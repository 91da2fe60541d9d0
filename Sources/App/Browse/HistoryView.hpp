#pragma once
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "Browse/HistoryEditor.hpp"
#include "Kit/Bridge.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lorvane {

class Unavailable;

// The History page: counts over the saved predictions, the completed actions under the
// current setup, and one row per saved prediction to review, retry or delete it.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryView(Bridge& bridge, QWidget* parent = nullptr);

    QLabel* counts() const { return counts_; }
    QPushButton* clearButton() const { return clear_; }
    QWidget* completedBox() const { return completed_; }
    // The box's texts, in order.
    std::vector<QString> completedTexts() const;
    Unavailable* empty() const { return empty_; }
    QWidget* listCard() const { return card_; }

    // One history row's parts, in history order.
    struct Line {
        QWidget* row;
        QLabel* title;
        QLabel* saved;
        QLabel* result;
        QLabel* actual;
        QPushButton* review;
        QPushButton* retry;
        QPushButton* remove;
    };
    const std::vector<Line>& lines() const { return lines_; }
    // The open confirmation and editor, while they show.
    QMessageBox* confirmation() const { return confirmation_; }
    HistoryEditor* editor() const { return editor_; }

private:
    void refresh();
    void rebuildRows();
    void confirmClear();
    void review(const Snapshot& snapshot);

    Bridge& bridge_;
    QLabel* counts_;
    QPushButton* clear_;
    QWidget* completed_;
    std::vector<QLabel*> completedLabels_;
    Unavailable* empty_;
    QWidget* card_;
    QVBoxLayout* rows_;
    std::vector<Line> lines_;
    std::vector<Snapshot> shown_;
    Setup shownSetup_;
    QPointer<QMessageBox> confirmation_;
    QPointer<HistoryEditor> editor_;
};

}  // namespace lorvane
