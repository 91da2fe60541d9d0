/*
 * Checks on the real clipboard that a cleared clipboard and one set to an empty string both read
 * as no text, while tabs, line breaks and non-ASCII letters come through unchanged.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "Main/QtDialogs.hpp"
#include "../Kit/ViewTest.hpp"

using namespace lorvane;

TEST(QtDialogs, AnEmptyClipboardHoldsNoText) {
    test::viewApplication();
    QtDialogs dialogs;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    EXPECT_EQ(dialogs.clipboardText(), std::nullopt);
    clipboard->setText(QString());
    EXPECT_EQ(dialogs.clipboardText(), std::nullopt);
    clipboard->setText(QStringLiteral("Name\tPrice\nÅsa\t12,5\n"));
    EXPECT_EQ(dialogs.clipboardText(), std::optional<std::string>("Name\tPrice\nÅsa\t12,5\n"));
}
