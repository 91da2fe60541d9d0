#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QWidget>
#include <optional>
#include <string_view>
#include <vector>

#include "Kit/Style.hpp"

// The symbols the views show, our own SVGs keyed by the symbol names of the design
// ("star.fill", "folder", "chevron.right"), drawn as one-colour shapes and tinted when drawn.
// Every widget that shows one records the name in its "symbol" property, so tests can ask
// which symbol is shown.
namespace lorvane {

inline constexpr const char* symbolProperty = "symbol";

// Every symbol there is, sorted.
const std::vector<std::string_view>& symbolNames();
bool hasSymbol(std::string_view name);

// The symbol as an icon. Without a colour it takes the palette's text colour of the mode it
// is drawn in (disabled, selected…) when drawn; in a tone, that tone of the palette when
// drawn; with a colour, always that colour.
QIcon symbol(std::string_view name, std::optional<QColor> colour = std::nullopt);
QIcon symbol(std::string_view name, style::Tone tone);
// The symbol in `colour` at `pixels`, transparent where the shape is not; empty for an
// unknown name.
QImage symbolImage(std::string_view name, QSize pixels, const QColor& colour);

// Shows a symbol on a button (and names it in the button's "symbol" property).
void setSymbol(QAbstractButton* button, std::string_view name, std::optional<QColor> colour = std::nullopt);
void setSymbol(QAbstractButton* button, std::string_view name, style::Tone tone);

// A symbol on its own, in a text tone, sized like the text of a font role (or `pixels`).
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(std::string_view name, style::Tone tone, QWidget* parent = nullptr);
    void setSymbol(std::string_view name);
    void setTone(style::Tone tone);
    // The symbol's square side; by default the height of the widget's font.
    void setPixels(int pixels);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    style::Tone tone_;
    int pixels_ = 0;
};

}  // namespace lorvane
