/*
 * Pins down how text becomes numbers and days, and how numbers and days become text. The reading
 * tests run tables of inputs in which nullopt stands for a refusal, and the formatting tests
 * compare exact strings. Round trips tie both directions together: a printed day or double must
 * read back as the same value. Two tests change process-wide state, the C locale and the installed
 * number formatter, and set it back at their end because later tests in the process share it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Base/Numbers.hpp"

using namespace lorvane;

TEST(Number, LenientReadings) {
    struct Case { const char* text; std::optional<double> expected; };
    // A lone comma is a decimal mark, so "1,234" is 1.234, but after a dollar or pound sign it
    // groups thousands and gives 1234; the euro sign does not change the reading. Repeated commas
    // must split groups of three, so "1,234,56" is refused. When both marks occur, the last one is
    // the decimal mark. A percent sign is dropped without dividing by 100, and an overflow such as
    // "1e400" is refused, not read as infinity.
    const Case cases[] = {
        {"1,234", 1.234},      {"$1,234", 1234},       {"\xC2\xA3" "1,234", 1234},
        {"\xE2\x82\xAC" "1,234", 1.234},               {"1,234,567", 1234567},
        {"1,234,56", std::nullopt},                    {"1.234,56", 1234.56},
        {"1,234.56", 1234.56}, {"1 234,5 \xE2\x82\xAC", 1234.5},
        {"1.234.567", std::nullopt},                   {"1.234", 1.234},
        {"45%", 45},           {"$-5", -5},            {"-$5", std::nullopt},
        {"(5)", std::nullopt}, {"", std::nullopt},     {"inf", std::nullopt},
        {"nan", std::nullopt}, {"1e400", std::nullopt}, {"+3", 3},
        {"0x1p3", 8},          {"12 345", 12345},      {" 7", 7},
        {"1,5", 1.5},          {"$1,200", 1200},       {"abc", std::nullopt},
        {"-12.5", -12.5},      {"1e5", 100000},
    };
    for (const auto& c : cases) {
        auto got = number(c.text);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        // Dereferencing an empty optional is undefined, so the values are compared only when both
        // sides have one.
        if (got && c.expected) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << c.text;
        }
    }
}

// Qt sets the process locale from the environment; a German one writes 2,5.
TEST(Number, IgnoresTheProcessLocale) {
    std::string folder = ::testing::TempDir() + "lorvane-locale";
    std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    ASSERT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
    ASSERT_EQ(std::system(command.c_str()), 0) << "localedef with the de_DE source is needed";
    // The C library looks up LOCPATH when setlocale runs, so the variable must be set before the
    // next call for the freshly built locale to be found.
    setenv("LOCPATH", folder.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 2.5);
    ASSERT_STREQ(buffer, "2,5");  // the locale is in force
    EXPECT_EQ(parseDouble("2.5"), 2.5);
    EXPECT_EQ(parseDouble("0x1p1"), 2.0);
    EXPECT_EQ(number("+2.5"), 2.5);
    EXPECT_EQ(number("1,5"), 1.5);
    EXPECT_EQ(cformat("%.2f", 2.5), "2.50");
    EXPECT_EQ(doubleText(2.5), "2.5");
    std::setlocale(LC_ALL, "C");
}

TEST(DateDay, Readings) {
    struct Case { const char* text; std::optional<std::int64_t> expected; };
    // Days since 1970-01-01: 19723 up to 2024-01-01, then 31 + 29 + 4 more.
    const std::int64_t march5 = 19787;
    // With a four-digit year last, the day comes first: "03/05/2024" is 3 May, and "03/25/2024"
    // swaps only because 25 cannot be a month. With a two-digit year, slashes put the month first
    // ("03/05/24" is 5 March) while dashes keep the day first. Two-digit years turn at 70: 69 is
    // 2069 and 70 is 1970. Text after a complete date is ignored, even further digits.
    const Case cases[] = {
        {"2024-03-05", march5}, {"2024/3/5 10:20", march5}, {"05.03.2024", march5},
        {"2024-03-05T10:20:30Z", march5}, {"03/05/2024", daysFromCivil(2024, 5, 3)},
        {"03/25/2024", daysFromCivil(2024, 3, 25)}, {"03/05/24", march5}, {"25/03/24", daysFromCivil(2024, 3, 25)},
        {"05-03-69", daysFromCivil(2069, 3, 5)}, {"05-03-70", daysFromCivil(1970, 3, 5)},
        {"24-03-05", daysFromCivil(2005, 3, 24)}, {"2024-02-29", daysFromCivil(2024, 2, 29)},
        {"2023-02-29", std::nullopt}, {"2024-04-31", std::nullopt}, {"0999-01-01", std::nullopt},
        {"2024-03", std::nullopt}, {"20240305", std::nullopt}, {"Mar 5, 2024", std::nullopt},
        {"1/1/4", std::nullopt}, {"1/1/24", daysFromCivil(2024, 1, 1)}, {"2024//3/5", march5}, {"2024--03-05", std::nullopt},
        {"5/3/2024 10:20", daysFromCivil(2024, 3, 5)}, {"1970-01-01", 0}, {"1969-12-31", -1},
        {"2024-13-01", std::nullopt}, {"x2024-03-05", std::nullopt},
        {"2024-03-05 and more", march5}, {"2024-03-0512", march5}, {"2024-00-05", std::nullopt},
        {"2024-03-32", std::nullopt}, {"2024-03-00", std::nullopt}, {"2024-0a-05", std::nullopt},
        {"1900-02-29", std::nullopt}, {"2000-02-29", daysFromCivil(2000, 2, 29)}, {"2024-06-31", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dateDay(c.text), c.expected) << c.text;
}

TEST(DayString, FormatsAndRoundTrips) {
    EXPECT_EQ(dayString(0), "1970-01-01");
    EXPECT_EQ(dayString(-1), "1969-12-31");
    EXPECT_EQ(dayString(19787), "2024-03-05");
    // Starts at year 1000 because dateDay refuses "0999-01-01"; the stride of 997 days samples
    // about 3,300 dates at shifting places in the month and year.
    for (std::int64_t d = daysFromCivil(1000, 1, 1); d <= daysFromCivil(9999, 12, 31); d += 997)
        EXPECT_EQ(dateDay(dayString(d)), d);
}

TEST(DoubleText, ShortestRoundTripWithPointZero) {
    EXPECT_EQ(doubleText(12), "12.0");
    EXPECT_EQ(doubleText(0.5), "0.5");
    EXPECT_EQ(doubleText(1234.75), "1234.75");
    EXPECT_EQ(doubleText(950), "950.0");
    EXPECT_EQ(doubleText(-3), "-3.0");
    // The sum is not the double nearest 0.3, so it takes 17 digits to read back exactly.
    EXPECT_EQ(doubleText(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(doubleText(1e16), "1e+16");
    EXPECT_EQ(doubleText(1e-5), "1e-05");
    // Exact equality is intended here: the printed digits must identify the same double, not a
    // close one.
    for (double v : {0.1, 1.0 / 3.0, 123456.789, -2.5e-3})
        EXPECT_EQ(parseDouble(doubleText(v)), v);
}

TEST(Fmt, AtMostTwoFractionDigits) {
    EXPECT_EQ(fmt(1234.5), "1,234.5");
    EXPECT_EQ(fmt(2), "2");
    EXPECT_EQ(fmt(0.126), "0.13");
    // 0.125 is exact in binary, so this is a true tie, unlike 0.126 above.
    EXPECT_EQ(fmt(0.125), "0.12");  // half to even, as number formatters round
    // A negative value that rounds to zero loses its sign.
    EXPECT_EQ(fmt(-0.001), "0");
    EXPECT_EQ(fmt(-1234567.891), "-1,234,567.89");
    EXPECT_EQ(formatNumber(1234.5, ".", ","), "1.234,5");
    // The replacement applies to every later fmt call until nullptr brings the default back.
    setFormatter([](double v) { return "<" + formatNumber(v, "", ".") + ">"; });
    EXPECT_EQ(fmt(1234.5), "<1234.5>");
    setFormatter(nullptr);
    EXPECT_EQ(fmt(1234.5), "1,234.5");
}
