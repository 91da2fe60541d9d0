/*
 * Renders named SVG resources into tinted images and serves them as icons, button faces and a
 * small widget. The drawing routes all end in symbolImage, which checks the name against the
 * sorted resource list, looks in a cache, and otherwise draws the shape and recolours it pixel by
 * pixel. SymbolEngine and SymbolView keep a name and a colour choice and settle the colour when
 * they paint, so a new palette needs no new icon. The first lookup of a name also registers the
 * resources.
 */
#include "Kit/Icons.hpp"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QCache>
#include <QSvgRenderer>
#include <algorithm>
#include <mutex>

#include "Kit/Format.hpp"

// Resources of a static library are registered by hand, outside any namespace.
static void registerResources() { Q_INIT_RESOURCE(Lorvane); }

namespace lorvane {
namespace {

// symbolNames calls this before it lists the folder. resourcePath does not, and relies on
// symbolImage having checked the name first.
void ensureResources() {
    static std::once_flag once;
    std::call_once(once, registerResources);
}

QString resourcePath(std::string_view name) { return QStringLiteral(":/lorvane/Icons/") + qs(name) + ".svg"; }

// The colour a symbol in a tone takes in a mode, from the application's palette of now.
QColor paletteColour(style::Tone tone, QIcon::Mode mode) {
    const QPalette palette = QGuiApplication::palette();
    // Selected ignores the tone, because the symbol then lies on the highlight and has to match
    // the text there.
    switch (mode) {
        case QIcon::Disabled: return style::faded(style::toneColor(tone, palette), 0.45);
        case QIcon::Selected: return palette.color(QPalette::Active, QPalette::HighlightedText);
        case QIcon::Normal:
        case QIcon::Active: break;
    }
    return style::toneColor(tone, palette);
}

// Holds no pixels, so size, mode and device ratio are settled at each draw. A colour that is set
// wins over the tone.
class SymbolEngine final : public QIconEngine {
public:
    SymbolEngine(QString name, std::optional<QColor> colour, style::Tone tone = style::Tone::primary)
        : name_(std::move(name)), colour_(colour), tone_(tone) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // Renders in device pixels, then gives the image its ratio. A 16 by 24 rect at ratio 2 has
        // side 16, gets a 32 by 32 image, and is drawn 4 below the rect's top.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = std::min(rect.width(), rect.height());
        QImage image = symbolImage(str(name_), QSize(side, side) * ratio, colourFor(mode));
        image.setDevicePixelRatio(ratio);
        const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        painter->drawImage(square, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return QPixmap::fromImage(symbolImage(str(name_), size, colourFor(mode)));
    }

    QIconEngine* clone() const override { return new SymbolEngine(name_, colour_, tone_); }
    QString key() const override { return QStringLiteral("lorvane.symbol"); }
    QString iconName() override { return name_; }
    bool isNull() override { return !hasSymbol(str(name_)); }

private:
    // A fixed colour stays the same when selected or active and fades only when disabled.
    QColor colourFor(QIcon::Mode mode) const {
        if (!colour_) return paletteColour(tone_, mode);
        if (mode != QIcon::Disabled) return *colour_;
        return style::faded(*colour_, 0.45);
    }

    QString name_;
    std::optional<QColor> colour_;
    style::Tone tone_;
};

}  // namespace

const std::vector<std::string_view>& symbolNames() {
    static const std::vector<std::string_view> names = [] {
        ensureResources();
        // The returned views point into these strings, so the vector is static and must not change
        // once the views are made.
        static std::vector<std::string> owned;
        for (const QString& file : QDir(QStringLiteral(":/lorvane/Icons")).entryList({QStringLiteral("*.svg")}))
            owned.push_back(str(file.chopped(4)));
        // The binary search in hasSymbol needs this byte order, which the folder listing does not
        // promise.
        std::sort(owned.begin(), owned.end());
        return std::vector<std::string_view>(owned.begin(), owned.end());
    }();
    return names;
}

bool hasSymbol(std::string_view name) {
    const auto& names = symbolNames();
    return std::binary_search(names.begin(), names.end(), name);
}

QIcon symbol(std::string_view name, std::optional<QColor> colour) {
    return QIcon(new SymbolEngine(qs(name), colour));
}

QIcon symbol(std::string_view name, style::Tone tone) { return QIcon(new SymbolEngine(qs(name), std::nullopt, tone)); }

QImage symbolImage(std::string_view name, QSize pixels, const QColor& colour) {
    if (pixels.isEmpty() || !hasSymbol(name)) return {};
    // The colour goes in with its alpha: opaque black at 16 by 16 ends in "/16x16/ff000000", and a
    // faded black gets an entry of its own.
    const QString key = QStringLiteral("lorvane.symbol/%1/%2x%3/%4")
                            .arg(qs(name))
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(colour.rgba(), 8, 16, QLatin1Char('0'));
    // Views draw the same few symbols over and over; a few megabytes keep all of them.
    static QCache<QString, QImage> cache(4096);  // cost in KiB
    // Returned by value, which is cheap as QImage shares its data, and leaves no pointer that a
    // later eviction could invalidate.
    if (const QImage* cached = cache.object(key)) return *cached;

    // Drawn in black on transparent, with white parts for holes (the cross of a filled
    // circle): coverage is opacity times darkness, so holes and their soft edges stay clear.
    QImage shape(pixels, QImage::Format_ARGB32);
    // A new QImage starts with undefined pixels, and the renderer touches only those under the
    // shape.
    shape.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read below.
        QSvgRenderer renderer(resourcePath(name));
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    // This format is not premultiplied, so each pixel can hold the full tint and leave the soft
    // edges to alpha.
    QImage tinted(pixels, QImage::Format_ARGB32);
    const QRgb base = colour.rgb();
    for (int y = 0; y < shape.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < shape.width(); ++x) {
            const int alpha = qAlpha(in[x]);
            const int light = (qRed(in[x]) + qGreen(in[x]) + qBlue(in[x])) / 3;
            // In an opaque tint, opaque grey 127 gives 255 * 128 / 255 = 128, about half covered;
            // white gives 0 and black 255.
            const int coverage = alpha * (255 - light) / 255 * colour.alpha() / 255;
            out[x] = qRgba(qRed(base), qGreen(base), qBlue(base), coverage);
        }
    }
    // A 64 by 64 image costs 16. An 8 by 8 one would come to 0, so it is raised to 1 to count at
    // all. The cache owns the copy and may evict it, hence the local image is returned.
    cache.insert(key, new QImage(tinted), std::max<qsizetype>(1, tinted.sizeInBytes() / 1024));
    return tinted;
}

void setSymbol(QAbstractButton* button, std::string_view name, std::optional<QColor> colour) {
    button->setIcon(symbol(name, colour));
    button->setProperty(symbolProperty, qs(name));
}

void setSymbol(QAbstractButton* button, std::string_view name, style::Tone tone) {
    button->setIcon(symbol(name, tone));
    button->setProperty(symbolProperty, qs(name));
}

SymbolView::SymbolView(std::string_view name, style::Tone tone, QWidget* parent)
    : QWidget(parent), name_(qs(name)), tone_(tone) {
    setProperty(symbolProperty, name_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The size hint does not depend on the name, so a repaint is enough and the layout is left alone.
void SymbolView::setSymbol(std::string_view name) {
    const QString next = qs(name);
    if (next == name_) return;
    name_ = next;
    setProperty(symbolProperty, name_);
    update();
}

void SymbolView::setTone(style::Tone tone) {
    if (tone == tone_) return;
    tone_ = tone;
    update();
}

// Zero or less goes back to the font's height. The size hint changes, so the layout has to hear of
// it too.
void SymbolView::setPixels(int pixels) {
    pixels_ = pixels;
    updateGeometry();
    update();
}

QSize SymbolView::sizeHint() const {
    const int side = pixels_ > 0 ? pixels_ : fontMetrics().height();
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // palette() is in the widget's current colour group, so a tone read from a palette role
    // already starts from the disabled shade before it is faded.
    QColor colour = style::toneColor(tone_, palette());
    if (!isEnabled()) colour = style::faded(colour, 0.5);
    const int side = std::min(width(), height());
    const qreal ratio = devicePixelRatioF();
    QImage image = symbolImage(str(name_), QSize(side, side) * ratio, colour);
    image.setDevicePixelRatio(ratio);
    painter.drawImage(QPoint((width() - side) / 2, (height() - side) / 2), image);
}

}  // namespace lorvane
