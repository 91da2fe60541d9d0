#include "Kit/Unavailable.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "Kit/Controls.hpp"
#include "Kit/Icons.hpp"
#include "Kit/Style.hpp"

namespace lorvane {

Unavailable::Unavailable(QWidget* parent) : QWidget(parent) {
    auto* items = new QVBoxLayout(this);
    items->setContentsMargins(24, 40, 24, 40);
    items->setSpacing(8);
    items->addStretch(1);
    symbol_ = new SymbolView("tablecells", style::Tone::secondary, this);
    symbol_->setPixels(QFontMetrics(style::font(style::Role::title)).height() * 3 / 2);
    items->addWidget(symbol_, 0, Qt::AlignHCenter);
    title_ = plainLabel({}, this);
    style::setFont(title_, style::Role::title3, QFont::Bold);
    title_->setAlignment(Qt::AlignHCenter);
    items->addWidget(title_);
    description_ = plainLabel({}, this);
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignHCenter);
    style::setTone(description_, style::Tone::secondary);
    items->addWidget(description_);
    items->addStretch(1);
}

void Unavailable::show(std::string_view symbol, const QString& title, const QString& description) {
    symbol_->setSymbol(symbol);
    setTextIfChanged(title_, title);
    setTextIfChanged(description_, description);
    setAccessibleName(title);
    setAccessibleDescription(description);
}

}  // namespace lorvane
