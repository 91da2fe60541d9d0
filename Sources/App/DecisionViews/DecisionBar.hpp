#pragma once
#include <QAbstractButton>
#include <QWidget>

#include "Engine/Measure.hpp"
#include "Kit/Bridge.hpp"

class QLabel;
class QToolButton;

namespace lorvane {

// One side of the comparison: its mark, its name and its value, white on deep pine when it
// produces the scores.
class MethodButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MethodButton(QWidget* parent = nullptr);
    void show(const QString& name, const QString& value, bool selected);
    bool selected() const { return selected_; }
    QString name() const { return name_; }
    QString value() const { return value_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The button's size with `nameWidth` pixels for the name.
    QSize sizeFor(int nameWidth) const;

    QString name_;
    QString value_;
    bool selected_ = false;
};

// The strip above the Predict and Rank pages: the model against the best baseline rule on the
// held-out rows, and the choice of which of the two scores and ranks.
class DecisionBar : public QWidget {
    Q_OBJECT
public:
    DecisionBar(Bridge& bridge, const Comparison& card, QWidget* parent = nullptr);

    QLabel* metric() const { return metric_; }
    QLabel* workload() const { return workload_; }
    MethodButton* modelButton() const { return model_; }
    MethodButton* ruleButton() const { return rule_; }
    QToolButton* detailsToggle() const { return toggle_; }
    QLabel* singlePeriod() const { return single_; }
    QWidget* details() const { return details_; }
    QLabel* heldOut() const { return heldOut_; }
    QLabel* outcomes() const { return outcomes_; }
    QLabel* latest() const { return latest_; }
    QLabel* closing() const { return closing_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Bridge& bridge_;
    Comparison card_;
    bool detailsOpen_ = false;
    QLabel* metric_;
    QLabel* workload_;
    MethodButton* model_;
    MethodButton* rule_;
    QToolButton* toggle_;
    QLabel* single_;
    QWidget* details_;
    QLabel* heldOut_;
    QLabel* outcomes_;
    QLabel* latest_;
    QLabel* closing_;
};

}  // namespace lorvane
