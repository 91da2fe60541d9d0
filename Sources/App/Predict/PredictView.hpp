#pragma once
#include <QAbstractButton>
#include <QWidget>
#include <vector>

#include "Engine/Predictor.hpp"
#include "Kit/Bridge.hpp"
#include "Kit/Style.hpp"

class QChartView;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lorvane {

class AnswerCard;
class RowEditor;

// A content button whose face is a row of labels (the compare list's cases).
class RowButton : public style::ContentButton {
    Q_OBJECT
public:
    explicit RowButton(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* row_;
};

// The Predict page: the Predict row's inputs on the left, its answer, the pinned answers and
// the what-if chart of one input on the right.
class PredictView : public QWidget {
    Q_OBJECT
public:
    explicit PredictView(Bridge& bridge, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

public:

    const std::vector<RowEditor*>& editors() const { return editors_; }
    RowEditor* editor(int column) const;
    QPushButton* resetButton() const { return reset_; }
    QPushButton* startButton() const { return start_; }
    // The answer area: the card, the note, or the progress while calculating.
    AnswerCard* answerCard() const { return card_; }
    QWidget* noteCard() const { return noteCard_; }
    QLabel* note() const { return note_; }
    QWidget* calculating() const { return calculating_; }
    QWidget* compareCard() const { return compareCard_; }
    QPushButton* clearButton() const { return clear_; }
    // The case buttons and their difference lines, oldest first.
    const std::vector<RowButton*>& cases() const { return cases_; }
    const std::vector<QLabel*>& differences() const { return differences_; }
    QWidget* exploreCard() const { return exploreCard_; }
    QLabel* exploreTitle() const { return exploreTitle_; }
    QChartView* chart() const { return chart_; }

private:
    void refresh();
    void rebuildEditors(const std::vector<int>& columns);
    // One name width for every input line, as the page's width allows.
    void fitNames();
    void updateAnswer();
    void updateCompare();
    void updateExplore();

    Bridge& bridge_;
    QVBoxLayout* inputs_;
    QPushButton* reset_;
    QPushButton* start_;
    std::vector<RowEditor*> editors_;
    std::vector<int> columns_;
    bool gridChanged_ = true;

    QVBoxLayout* results_;
    AnswerCard* card_ = nullptr;
    QWidget* noteCard_;
    QLabel* note_;
    QWidget* calculating_;

    style::Card* compareCard_;
    QPushButton* clear_;
    QVBoxLayout* caseRows_;
    std::vector<RowButton*> cases_;
    std::vector<QLabel*> differences_;

    style::Card* exploreCard_;
    QLabel* exploreTitle_;
    QChartView* chart_;
    std::vector<Answer> charted_;
    std::optional<int> chartedIndex_;
};

}  // namespace lorvane
