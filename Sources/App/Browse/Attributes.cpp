/*
 * Fills the card once, in the constructor: one line per column of the open grid, with the column's
 * name on the left and the record's value at the same position on the right. Both labels go into
 * lines_ in column order, and nothing here updates them later, so showing another record takes a
 * new card.
 */
#include "Browse/Attributes.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Kit/Controls.hpp"
#include "Kit/Format.hpp"
#include "Workspace/Workspace.hpp"

namespace lorvane {

Attributes::Attributes(const Workspace& app, const Row& row, QWidget* parent) : style::Card(12, parent) {
    QVBoxLayout* items = body();
    items->setSpacing(8);
    const Grid& grid = app.grid();
    for (std::size_t j = 0; j < grid.columns.size(); ++j) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* name = plainLabel(qs(grid.columns[j].name), this);
        style::setTone(name, style::Tone::secondary);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* value = plainLabel(qs(RowView(row).at(static_cast<std::ptrdiff_t>(j))), this);
        value->setWordWrap(true);
        value->setAlignment(Qt::AlignRight | Qt::AlignTop);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const int lineSpacing = QFontMetrics(value->font()).lineSpacing();
        // Three lines of the label's own font plus 2 pixels: a line spacing of 16 gives 50. Longer
        // wrapped text is cut off.
        value->setMaximumHeight(lineSpacing * 3 + 2);
        name->setBuddy(value);
        // Unnamed, so that it reads as its value, labelled by its column through the buddy.
        line->addWidget(name, 0, Qt::AlignTop);
        line->addStretch(1);
        line->addWidget(value, 1, Qt::AlignTop);
        items->addLayout(line);
        lines_.emplace_back(name, value);
    }
}

}  // namespace lorvane
