#pragma once
#include <QWidget>
#include <optional>
#include <vector>

#include "Engine/Predictor.hpp"
#include "Kit/Bridge.hpp"
#include "Kit/Style.hpp"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lorvane {

class SymbolLabel;

// One scored record: what kind of number it is, the number, its goal amounts, the warnings,
// the actions on the record and, on the Predict page, the input effects; the validation note
// closes it. Shown for the Predict row and in the Rank page's detail pane.
class AnswerCard : public style::Card {
    Q_OBJECT
public:
    AnswerCard(Bridge& bridge, const Answer& a, const Report& r, QWidget* parent = nullptr);
    // Shows another answer (or the same one under a new report) in place.
    void show(const Answer& a, const Report& r);
    const Answer& answer() const { return a_; }

    QLabel* headline() const { return headline_; }
    QLabel* value() const { return value_; }
    QLabel* estimateTitle() const { return estimateTitle_; }
    QLabel* estimate() const { return estimate_; }
    QLabel* calculated() const { return calculated_; }
    QLabel* calculatedNote() const { return calculatedNote_; }
    QLabel* uncalibrated() const { return uncalibrated_; }
    SymbolLabel* warning() const { return warning_; }
    QLabel* unusual() const { return unusual_; }
    QPushButton* watchButton() const { return watch_; }
    QPushButton* compareButton() const { return compare_; }
    QPushButton* similarButton() const { return similar_; }
    QPushButton* saveButton() const { return save_; }
    QWidget* effects() const { return effects_; }
    QLabel* savedCaption() const { return saved_; }
    QPushButton* effectsButton() const { return explain_; }
    QLabel* effectsTitle() const { return effectsTitle_; }
    // The input-effect lines, in order.
    std::vector<QLabel*> effectLines() const { return lines_; }
    QToolButton* validationToggle() const { return toggle_; }
    QLabel* validation() const { return validation_; }

private:
    void refresh();

    Bridge& bridge_;
    Answer a_;
    Report r_;
    QLabel* headline_;
    QLabel* value_;
    QWidget* estimateBlock_;
    QLabel* estimateTitle_;
    QLabel* estimate_;
    QWidget* calculatedBlock_;
    QLabel* calculated_;
    QLabel* calculatedNote_;
    QLabel* uncalibrated_;
    SymbolLabel* warning_;
    QLabel* unusual_;
    QPushButton* watch_;
    QPushButton* compare_;
    QPushButton* similar_;
    QPushButton* save_;
    QWidget* effects_;
    QLabel* saved_;
    QPushButton* explain_;
    QLabel* effectsTitle_;
    QVBoxLayout* effectLines_;
    std::vector<QLabel*> lines_;
    QToolButton* toggle_;
    QLabel* validation_;
};

}  // namespace lorvane
