#pragma once
#include <vector>

#include "Kit/Style.hpp"
#include "Project/Setup.hpp"

class QLabel;

namespace lorvane {

class Workspace;

// Every column of the open table with the record's value, as a card: the name in the
// secondary tone, the value (up to three lines, selectable) on the right.
class Attributes : public style::Card {
    Q_OBJECT
public:
    Attributes(const Workspace& app, const Row& row, QWidget* parent = nullptr);
    // The name and value labels, one pair per column.
    const std::vector<std::pair<QLabel*, QLabel*>>& lines() const { return lines_; }

private:
    std::vector<std::pair<QLabel*, QLabel*>> lines_;
};

}  // namespace lorvane
