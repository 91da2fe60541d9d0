/*
 * Checks the look of the application by drawing it: symbols, cards and controls are rendered into
 * images off screen and single pixels are compared with the shades they should show. Colour rules
 * are checked by arithmetic instead, with contrast ratios computed from the shades of the light
 * and the dark appearance. The palette belongs to the whole application, so a test that depends on
 * it sets it before it draws, and the fixture puts the light one back afterwards. Sample points
 * are fixed coordinates that hold only for the sizes set in the same test.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <cmath>
#include <set>
#include <string_view>

#include "Kit/Controls.hpp"
#include "Kit/Icons.hpp"
#include "Kit/Style.hpp"
#include "ViewTest.hpp"

using namespace lorvane;

namespace {

class Style : public ::testing::Test {
protected:
    // A QApplication has to exist before the first widget or pixmap, so it is made here rather
    // than in the tests.
    void SetUp() override { test::viewApplication(); }
    // Without this a test that ends in the dark palette would hand it on to the next one.
    void TearDown() override { QApplication::setPalette(test::fixedPalette(false)); }
};

// The darkest and the most opaque pixels of an image, to tell shape from hole.
int opaquePixels(const QImage& image) {
    // Alpha runs from 0 to 255. Pixels at 200 or below, such as soft edges, are not counted, so
    // the result is the solid area of the shape.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 200) ++count;
    return count;
}

// The widget is rendered afresh on each call, and need not be shown for it. ARGB32 stores colours
// not multiplied by alpha, so a pixel can be compared directly with a shade.
QImage grab(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// The relative luminance and contrast ratio of the accessibility guidelines (WCAG 2).
double luminance(const QColor& colour) {
    // Turns a gamma-encoded sRGB channel from 0 to 1 into linear light; the weights below add up
    // to 1, so black gives 0 and white gives 1.
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    // The order of the two colours does not matter, as the lighter one always goes on top. Black
    // and white give 1.05 / 0.05 = 21, and two equal colours give 1. The added 0.05 also keeps
    // black from dividing by zero.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// `over` painted at `opacity` on `under`, as a translucent fill comes out on screen.
QColor composed(const QColor& over, double opacity, const QColor& under) {
    // Mixes channel by channel: at opacity 0.12, a channel of 1.0 over 0.5 gives 0.12 + 0.44 =
    // 0.56. The result is opaque, which contrast() needs, since it ignores alpha.
    return QColor::fromRgbF(static_cast<float>(over.redF() * opacity + under.redF() * (1 - opacity)),
                            static_cast<float>(over.greenF() * opacity + under.greenF() * (1 - opacity)),
                            static_cast<float>(over.blueF() * opacity + under.blueF() * (1 - opacity)));
}

}  // namespace

TEST_F(Style, EverySymbolTheViewsNameIsDrawn) {
    // The symbol names of every view.
    const std::string_view used[] = {
        "arrow.clockwise", "arrow.down", "arrow.up", "arrow.up.right", "chart.bar", "chart.line.uptrend.xyaxis",
        "checkmark.circle.fill", "chevron.down", "chevron.right", "chevron.up", "circle", "clock",
        "clock.arrow.circlepath", "doc.on.clipboard", "exclamationmark.triangle", "folder", "gearshape",
        "info.circle", "lock.shield", "lock.shield.fill", "minus.circle", "person.2", "plus", "plus.circle",
        "rectangle.stack", "shoe.2", "slider.horizontal.3", "sparkles", "square.and.arrow.up",
        "square.stack.3d.up", "star", "star.fill", "tablecells", "trash", "xmark", "xmark.circle",
        "xmark.circle.fill"};
    // A symbol newly used by a view has to be added to this list by hand to be checked.
    for (std::string_view name : used) {
        ASSERT_TRUE(hasSymbol(name)) << name;
        // Of the 1024 pixels, more than 20 and fewer than 921 must be solid. The lower bound
        // catches an empty drawing, the upper one a shape whose holes were filled in.
        const QImage image = symbolImage(name, QSize(32, 32), style::pine());
        EXPECT_GT(opaquePixels(image), 20) << name << " draws nothing";
        EXPECT_LT(opaquePixels(image), 32 * 32 * 9 / 10) << name << " fills its whole square";
    }
    EXPECT_FALSE(hasSymbol("no.such.symbol"));
    // An unknown name gives a null image, which a caller can tell from a symbol that was drawn.
    EXPECT_TRUE(symbolImage("no.such.symbol", QSize(16, 16), Qt::black).isNull());
}

TEST_F(Style, ASymbolTakesItsColourAndKeepsItsHolesClear) {
    const QImage cross = symbolImage("xmark.circle.fill", QSize(48, 48), style::pine());
    // The filled disc is pine; the cross through its centre is a hole.
    const QRgb disc = cross.pixel(24, 5);
    // The point (24, 5) lies on the middle column near the top, inside the disc but above the arms
    // of the cross.
    EXPECT_GT(qAlpha(disc), 230);
    // The mask drops the alpha byte, so only red, green and blue are compared.
    EXPECT_EQ(QColor(disc).rgb() & 0xFFFFFF, style::pine().rgb() & 0xFFFFFF);
    EXPECT_LT(qAlpha(cross.pixel(24, 24)), 40);
}

TEST_F(Style, AnUncolouredSymbolFollowsThePaletteWhenDrawn) {
    // Made once, before either palette is set, so both pixmaps come from the same icon. Colours
    // fixed at creation, or a light pixmap reused for the dark palette, would fail here.
    const QIcon star = symbol("star.fill");
    QApplication::setPalette(test::fixedPalette(false));
    const QColor light = star.pixmap(32, 32).toImage().pixelColor(16, 16);
    QApplication::setPalette(test::fixedPalette(true));
    const QColor dark = star.pixmap(32, 32).toImage().pixelColor(16, 16);
    // Lightness runs from 0 to 255: a dark star for the light palette, a light star for the dark
    // one.
    EXPECT_LT(light.lightness(), 60);
    EXPECT_GT(dark.lightness(), 200);

    QPushButton button;
    setSymbol(&button, "star.fill");
    EXPECT_EQ(button.property(symbolProperty).toString(), "star.fill");
}

TEST_F(Style, ACardKeepsItsPaddingThroughAStyleChange) {
    QWidget window;
    auto* card = new style::Card(18, &window);
    auto* content = new QWidget(card);
    content->setFixedSize(50, 20);
    card->body()->addWidget(content);
    QEvent change(QEvent::StyleChange);  // as a card gets it before its first layout
    // sendEvent() delivers at once, so the card has handled the change before adjustSize() lays it
    // out.
    QApplication::sendEvent(card, &change);
    card->adjustSize();
    // The padding counts on both sides: 50 + 2 * 18 = 86 wide and 20 + 2 * 18 = 56 high.
    EXPECT_EQ(card->size(), QSize(86, 56));
    EXPECT_EQ(content->pos(), QPoint(18, 18));
}

TEST_F(Style, ACardWithoutPaddingDrawsItsFillRoundingAndBorderInBothAppearances) {
    for (bool dark : {false, true}) {
        // Set before the window is built, so that the card takes its colours from the appearance
        // under test.
        QApplication::setPalette(test::fixedPalette(dark));
        QWidget window;
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(10, 10, 10, 10);
        auto* card = new style::Card(0, &window);
        auto* content = new QWidget(card);
        content->setFixedSize(200, 80);
        card->body()->addWidget(content);
        column->addWidget(card);
        window.adjustSize();

        const QImage image = grab(*card);
        // Without padding the card is exactly as large as its content. The points below rely on
        // that: (100, 40) is the centre and (100, 0) the middle of the top edge, so a wrong size
        // ends the test here.
        ASSERT_EQ(image.size(), QSize(200, 80));
        const QPalette palette = card->palette();
        EXPECT_EQ(image.pixelColor(100, 40), style::surface(palette)) << "fill, dark " << dark;
        // The corner is outside the rounded rectangle: not the fill.
        EXPECT_NE(image.pixelColor(1, 1), style::surface(palette)) << "rounding, dark " << dark;
        // The border is a faint line of the text colour: lighter than the fill in dark, darker in light.
        const int border = image.pixelColor(100, 0).lightness();
        const int fill = style::surface(palette).lightness();
        if (dark)
            EXPECT_GT(border, fill);
        else
            EXPECT_LT(border, fill);
        // A border that differs, but by less than 40 of 255 steps of lightness.
        EXPECT_LT(std::abs(border - fill), 40) << "the border is faint";
    }
}

TEST_F(Style, ACardKeepsItsPaddingOncePolishedInsideAWindow) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* card = new style::Card(18, &window);
    card->body()->addWidget(new QLabel(QStringLiteral("Inside"), card));
    column->addWidget(card);
    // Showing the window polishes the card, which is when a style could put its own margins in
    // place of the padding.
    window.show();
    test::processQueued();
    EXPECT_EQ(card->contentsMargins(), QMargins(18, 18, 18, 18));
    EXPECT_EQ(card->body()->geometry().topLeft(), QPoint(18, 18));
}

TEST_F(Style, TheEyebrowIsASmallSpacedSemiboldCaptionInTheSecondaryTone) {
    QLabel label(QStringLiteral("TRY A SAMPLE PROJECT"));
    // QFontInfo tells the size in pixels even if the application font was set in points.
    const int body = QFontInfo(QApplication::font()).pixelSize();
    style::eyebrow(&label);
    EXPECT_EQ(label.font().weight(), QFont::DemiBold);
    // 0.6 pixel is 38.4 sixty-fourths; stored as 38 it reads back as about 0.594, hence the
    // tolerance.
    EXPECT_NEAR(label.font().letterSpacing(), 0.6, 0.02);  // kept in 1/64 pixel
    EXPECT_LT(label.font().pixelSize(), body);
    EXPECT_EQ(label.foregroundRole(), QPalette::PlaceholderText);
}

TEST_F(Style, SegmentedTellsOnlyTheUsersChoice) {
    Segmented picker;
    // Connected before the first setOptions(), so a signal from filling the control or from
    // setCurrent() would be counted too.
    QSignalSpy chosen(&picker, &Segmented::chosen);
    picker.setOptions({"Predict", "Rank", "Similar"}, 1);
    EXPECT_EQ(picker.current(), 1);
    picker.setCurrent(2);
    EXPECT_EQ(chosen.count(), 0);
    // click() takes the same way as a press by the user, so this is the one change that is
    // reported.
    picker.button(0)->click();
    // Has to stop the test if nothing was reported, as first() must not be called on an empty
    // list.
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().toInt(), 0);
    // The same options keep their buttons; others replace them.
    QAbstractButton* first = picker.button(0);
    picker.setOptions({"Predict", "Rank", "Similar"}, 0);
    // Compares addresses: the choice moved to 0, yet the button is the same object, so a pointer
    // or focus held on it stays valid.
    EXPECT_EQ(picker.button(0), first);
    picker.setOptions({"Predict", "Rank", "Similar", "Watched"}, 3);
    EXPECT_EQ(picker.current(), 3);
    EXPECT_EQ(picker.button(3)->text(), "Watched");
    // An index of -1 leaves no option chosen, and current() reports it as such.
    picker.setCurrent(-1);
    EXPECT_EQ(picker.current(), -1);
}

TEST_F(Style, EveryTextRolePassesItsContrastOnEveryBackgroundInBothAppearances) {
    for (bool dark : {false, true}) {
        // Holds the raw shades, so the ratios are tested on the source of the colours, without
        // drawing a widget.
        const style::Shades& tones = style::shades(dark);
        // What text is drawn on: the window, cards, the selected row and the tinted boxes
        // (banners, the comparison bar), the sidebar's and buttons' shade of the window.
        const std::pair<const char*, QColor> backgrounds[] = {
            {"window", tones.window},
            {"surface", tones.surface},
            {"selected row", composed(tones.accentFill, 0.12, tones.surface)},
            {"tinted box", composed(tones.accentFill, 0.1, tones.window)},
            {"sidebar", dark ? tones.window.lighter(112) : tones.window.darker(104)},
        };
        const std::pair<const char*, QColor> texts[] = {
            {"body", tones.body},           {"secondary", tones.secondary}, {"warning", tones.warning},
            {"accent", tones.accent},       {"destructive", tones.destructive},
        };
        // Pairs each of the 5 texts with each of the 5 backgrounds, 50 pairs over both
        // appearances. The guidelines ask 4.5 of text of normal size, and 3 of graphics and of the
        // edges of controls.
        for (const auto& [textName, text] : texts)
            for (const auto& [backgroundName, background] : backgrounds)
                EXPECT_GE(contrast(text, background), 4.5)
                    << textName << " on " << backgroundName << (dark ? ", dark" : ", light");
        // Text on the accent fill, also as it shows under the pointer and pressed.
        for (const QColor& face : {tones.accentFill, tones.accentFill.darker(110), tones.accentFill.darker(125)})
            EXPECT_GE(contrast(tones.onAccent, face), 4.5) << "on accent" << (dark ? ", dark" : ", light");
        // Eight chart categories (the groups of the map), told apart and each at 3:1.
        const QPalette palette = style::palette(dark);
        // A set keeps equal colours once, so two categories of the same colour would leave fewer
        // than 8 entries.
        std::set<QRgb> categories;
        for (int i = 0; i < 8; ++i) {
            categories.insert(style::categoryColour(i, palette).rgb());
            EXPECT_GE(contrast(style::categoryColour(i, palette), tones.surface), 3.0) << "category " << i;
        }
        EXPECT_EQ(categories.size(), 8u);
        // The accent and warning as symbols and bars (3:1 for graphics).
        for (const QColor& mark : {tones.accent, tones.warning})
            for (const QColor& background : {tones.window, tones.surface})
                EXPECT_GE(contrast(mark, background), 3.0) << (dark ? "dark" : "light");
        // A check box's edge, as a control's boundary (3:1).
        for (const auto& [backgroundName, background] : backgrounds)
            EXPECT_GE(contrast(tones.control, background), 3.0)
                << "check box edge on " << backgroundName << (dark ? ", dark" : ", light");
    }
}

TEST_F(Style, ThePaletteAndTheTonesAreTheShadesOfTheirAppearance) {
    for (bool dark : {false, true}) {
        const style::Shades& tones = style::shades(dark);
        const QPalette palette = style::palette(dark);
        EXPECT_EQ(style::isDark(palette), dark);
        // Compares addresses, not values: asking by palette and asking by appearance must lead to
        // the same Shades object.
        EXPECT_EQ(&style::shades(palette), &tones);
        EXPECT_EQ(palette.color(QPalette::Window), tones.window);
        EXPECT_EQ(palette.color(QPalette::Base), tones.surface);
        EXPECT_EQ(palette.color(QPalette::Highlight), tones.accentFill);
        EXPECT_EQ(palette.color(QPalette::HighlightedText), tones.onAccent);
        EXPECT_EQ(style::toneColor(style::Tone::primary, palette), tones.body);
        EXPECT_EQ(style::toneColor(style::Tone::secondary, palette), tones.secondary);
        EXPECT_EQ(style::toneColor(style::Tone::pine, palette), tones.accent);
        EXPECT_EQ(style::toneColor(style::Tone::orange, palette), tones.warning);
        EXPECT_EQ(style::toneColor(style::Tone::white, palette), tones.onAccent);
        EXPECT_EQ(palette.color(QPalette::Text), tones.body);
        EXPECT_EQ(palette.color(QPalette::ButtonText), tones.body);
        // Disabled is a colour group of its own in a QPalette and has to be filled besides the one
        // for enabled widgets.
        EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::WindowText), tones.disabledText);
    }
}

TEST_F(Style, ADisabledFilledButtonAndCheckBoxLookDisabled) {
    QApplication::setPalette(style::palette(false));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Suggest settings"), &window);
    makeProminent(button);
    auto* box = new CardCheckBox(QStringLiteral("Expenses"), &window);
    column->addWidget(button);
    column->addWidget(box);
    window.show();
    test::processQueued();
    const style::Shades& tones = style::shades(false);
    // Grabs again on each call, so it shows the state after the latest setEnabled(). The point
    // lies 6 pixels in from the left at half height, to stay off the border and the label.
    auto faceOf = [&] { return grab(*button).pixelColor(6, button->height() / 2); };
    EXPECT_EQ(faceOf(), tones.accentFill) << "an enabled filled button is the accent";
    button->setEnabled(false);
    EXPECT_EQ(faceOf(), tones.disabledFill) << "a disabled one is neutral";
    EXPECT_EQ(button->palette().color(QPalette::Disabled, QPalette::ButtonText), tones.disabledText);

    // Enabled, the box has the control edge; disabled, the faint one of its disabled face.
    QStyleOptionButton indicator;
    // Copies the state and rectangle of the box into the option, from which the style works out
    // where the indicator lies. The test thus follows the style's layout instead of fixed
    // coordinates.
    indicator.initFrom(box);
    const QRect edge = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &indicator, box);
    // The leftmost column of the indicator at half its height, where its edge is drawn, away from
    // the rounded corners.
    auto edgeOf = [&] { return grab(*box).pixelColor(edge.left(), edge.center().y()); };
    box->setEnabled(true);
    EXPECT_EQ(edgeOf(), tones.control);
    box->setEnabled(false);
    EXPECT_NE(edgeOf(), tones.control);
    // So has a text field, on a card's face in the dark appearance too.
    for (bool dark : {false, true}) {
        QLineEdit field;
        // Set on the field alone, so the dark pass leaves the application's palette as it is.
        field.setPalette(style::palette(dark));
        style::setCardFace(&field);
        field.resize(120, 28);
        EXPECT_EQ(grab(field).pixelColor(0, field.height() / 2), style::shades(dark).control)
            << (dark ? "dark" : "light");
    }

    EXPECT_NE(box->palette().color(QPalette::Active, QPalette::Base),
              box->palette().color(QPalette::Disabled, QPalette::Base));
    // The disabled box has the same neutral face as the disabled filled button above.
    EXPECT_EQ(box->palette().color(QPalette::Disabled, QPalette::Base), tones.disabledFill);
    EXPECT_EQ(box->palette().color(QPalette::Disabled, QPalette::WindowText), tones.disabledText);
}

TEST_F(Style, AnEdgeOutlinesAWindowWithoutTitleBarAndStaysOverItsContent) {
    QApplication::setPalette(style::palette(false));
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(200, 100);
    // Qt stacks a later child above its earlier siblings, so the edge, added first, would be
    // covered unless it keeps itself on top.
    style::addEdge(&window);
    auto* content = new QWidget(&window);  // added later, as a dialog's buttons are
    content->setAutoFillBackground(true);
    // Covers the whole window, so the border pixels can differ from the background only if the
    // edge lies over this widget.
    content->setGeometry(window.rect());
    window.show();
    test::processQueued();
    const QImage image = grab(window);
    const QColor background = style::shades(false).window;
    // The edge is an outline only: the middle must show the plain background.
    EXPECT_EQ(image.pixelColor(100, 50), background);
    // One point on each side, in the outermost pixels: a width of 200 ends at column 199 and a
    // height of 100 at row 99.
    for (const QPoint& edge : {QPoint(0, 50), QPoint(199, 50), QPoint(100, 0), QPoint(100, 99)})
        EXPECT_NE(image.pixelColor(edge), background) << edge.x() << "," << edge.y();
    window.resize(300, 120);
    test::processQueued();
    // Column 299 is the last of the new width. The content still ends at 200, so only a resized
    // edge can show there.
    EXPECT_NE(grab(window).pixelColor(299, 60), background) << "it follows the window's size";
}
