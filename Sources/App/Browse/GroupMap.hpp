#pragma once
#include <QChartView>

#include "Engine/Similarity.hpp"

namespace lorvane {

// The groups map: the sampled records of a grouping as a scatter chart, one series per group
// named by its number as on the group cards, on the axes "PC 1" and "PC 2". Screen readers get
// a summary as its accessible name and description.
class GroupMap : public QChartView {
    Q_OBJECT
public:
    explicit GroupMap(QWidget* parent = nullptr);
    void plot(const Groups& groups);

protected:
    void changeEvent(QEvent* event) override;

private:
    void follow();
};

}  // namespace lorvane
