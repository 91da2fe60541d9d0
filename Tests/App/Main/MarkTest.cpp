/*
 * Checks that the logo mark stays 62 by 62 pixels in a layout with 400 by 300 to give, has an
 * accessible name, and paints white at its centre.
 */
#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "Main/Mark.hpp"
#include "../Kit/ViewTest.hpp"

using namespace lorvane;

TEST(Mark, TheLogoKeepsItsSquareWhateverSpaceItIsGiven) {
    test::viewApplication();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* mark = new style::Mark(&window);
    column->addWidget(mark);
    window.resize(400, 300);
    window.show();
    test::processQueued();
    EXPECT_EQ(mark->size(), QSize(62, 62));
    EXPECT_FALSE(mark->accessibleName().isEmpty());
    const QImage image = mark->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(image.pixelColor(31, 31).rgb(), QColor(Qt::white).rgb()) << "the white chart crosses the centre";
}
