#pragma once
#include <QWidget>
#include <string>
#include <vector>

#include "Kit/Bridge.hpp"

class QComboBox;
class QFormLayout;
class QPushButton;

namespace lorvane {

class Panels;

// The label of a main column's picker: its name, with " *" after a model input.
std::string mappingLabel(const Grid& grid, const std::vector<int>& features, int column);
// The candidate column a main column's picker shows: its entry of the mapping, or −1
// ("Unmapped") for an entry that is missing or names no column of the candidate table.
int mappedColumn(const std::vector<int>& mapping, const Grid& candidates, int column);
// The mapping after a picker's choice; it keeps one entry per main column.
std::vector<int> remapped(std::vector<int> mapping, std::size_t columns, int column, int candidate);

// Panels.mapping: one picker per column of the main table choosing the candidate column that
// supplies it, and "Use rows", which lets the workspace apply the mapping.
class MappingPanel : public QWidget {
    Q_OBJECT
public:
    MappingPanel(Panels& shell, Bridge& bridge);

    // The pickers in main-column order.
    const std::vector<QComboBox*>& pickers() const { return pickers_; }
    QPushButton* useRows() const { return use_; }

private:
    void rebuild();
    void refresh();

    Panels& shell_;
    Bridge& bridge_;
    QFormLayout* form_;
    std::vector<QComboBox*> pickers_;
    std::vector<std::string> madeFor_;  // the candidate columns the pickers offer
    std::vector<std::string> mainNames_;
    QPushButton* use_;
};

}  // namespace lorvane
