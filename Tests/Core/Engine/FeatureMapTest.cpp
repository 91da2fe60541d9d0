/*
 * Checks how table columns become numeric slots for a model, and how text becomes eight numbers
 * through TextBasis. FeatureMap::make takes column kinds from a grid and values from a separate
 * list of rows, drops inputs that do not vary, and computes a mean and scale per slot. The
 * resulting map turns a row into raw values with vector, or into scaled and clipped ones with
 * encode. The TextBasis tests follow the text path in order: tokens counts hashed byte windows,
 * tfidf weights and normalizes them, and encode projects them onto learned directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "FailureText.hpp"
#include "Engine/FeatureMap.hpp"

using namespace lorvane;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A one-row grid with the given header and the kinds forced as given.
Grid table(const Rows& header, const std::vector<Kind>& kinds) {
    // The data row of "1" is filler that makes a complete grid; the tests pass their real values
    // to FeatureMap::make separately. The kinds are set by hand so that the results do not depend
    // on how Grid would judge the filler.
    Rows rows = header;
    rows.push_back(std::vector<std::string>(header[0].size(), "1"));
    Grid grid = Grid::make(rows);
    for (std::size_t i = 0; i < kinds.size(); ++i) grid.columns[i].kind = kinds[i];
    return grid;
}

std::vector<RowView> views(const Rows& rows) { return {rows.begin(), rows.end()}; }

std::vector<int> all(std::size_t n) {
    std::vector<int> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(int(i));
    return out;
}

// An independent copy of the bucket function, so the tests can name buckets. For "bc": 98 * 131 +
// 99 = 12937, and 12937 % 2048 = 649. Reading bytes as unsigned keeps those above 127 from
// counting as negative.
std::uint16_t hash(std::string_view bytes) {
    std::uint32_t h = 0;
    for (unsigned char b : bytes) h = (h * 131 + b) % 2048;
    return std::uint16_t(h);
}

}  // namespace

TEST(FeatureMap, FieldsSlotsAndMask) {
    Rows rows{{"1", "2024-01-05", "b", "long text one", "7", "id1"},
              {"2", "2024-02-05", "a", "other words", "7", "id2"},
              {"3", "", "c", "", "7", "id3"}};
    Rows header{{"n", "d", "c", "t", "k", "i"}};
    Grid grid = table(header, {Kind::number, Kind::date, Kind::category, Kind::text, Kind::number, Kind::identifier});
    // The list mixes usable columns with column 4, which holds "7" in every row, and with 9 and
    // -1, which the grid does not have.
    FeatureMap map = FeatureMap::make(grid, {0, 1, 2, 3, 4, 5, 9, -1}, views(rows));
    // The constant column 4 and the indices outside the grid get no field.
    ASSERT_EQ(map.fields.size(), 5u);
    std::vector<int> indices;
    for (const auto& f : map.fields) indices.push_back(f.index);
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 5}));
    // One slot for the number, three for the date, one for the category, eight for the text and
    // one for the identifier: 14 in all.
    EXPECT_EQ(map.slots(), 1u + 3 + 1 + 8 + 1);
    std::vector<bool> mask(14, false);
    // The mask marks slots that hold codes. The number takes slot 0, the date 1 to 3, the category
    // 4, the text 5 to 12 and the identifier 13.
    mask[4] = mask[13] = true;
    EXPECT_EQ(map.mask, mask);
    EXPECT_EQ(map.means.size(), 14u);
    EXPECT_EQ(map.scales.size(), 14u);
    EXPECT_TRUE(map.fields[3].basis.has_value());
    EXPECT_FALSE(map.fields[2].basis.has_value());
    EXPECT_TRUE(map.fields[0].codes.empty());
    // Codes follow the sorted values, not the order of the rows, where "b" comes first.
    EXPECT_EQ(map.fields[2].codes, (Codes{{"a", 0}, {"b", 1}, {"c", 2}}));
    EXPECT_EQ(map.fields[4].codes.size(), 3u);
    EXPECT_EQ(map.vector(rows[0]).size(), 14u);
}

TEST(FeatureMap, NoVaryingInputFails) {
    Rows header{{"a", "b"}};
    Grid grid = table(header, {Kind::category, Kind::number});
    // An empty cell does not count as a second value, even in a category: the first column has "x"
    // twice and a blank and still does not vary.
    Rows rows{{"x", ""}, {"x", ""}, {"", ""}};
    EXPECT_EQ(test::failureText([&] { FeatureMap::make(grid, {0, 1}, views(rows)); }),
              "Select at least one input with varying values.");
    EXPECT_EQ(test::failureText([&] { FeatureMap::make(grid, {}, views(rows)); }),
              "Select at least one input with varying values.");
    EXPECT_EQ(test::failureText([&] { FeatureMap::make(grid, {0}, {}); }), "Select at least one input with varying values.");
}

// One value and missing markers is no variation in a number or date input; in a category
// the marker is a second value.
TEST(FeatureMap, MarkersDoNotMakeAnInputVary) {
    Rows header{{"n", "d", "c"}};
    Grid grid = table(header, {Kind::number, Kind::date, Kind::category});
    Rows rows{{"5", "2024-01-01", "x"}, {"NA", "?", "NA"}, {"5", "2024-01-01", "x"}};
    FeatureMap map = FeatureMap::make(grid, {0, 1, 2}, views(rows));
    ASSERT_EQ(map.fields.size(), 1u);
    EXPECT_EQ(map.fields[0].index, 2);
    // One more row gives the number and the date a second real value, so all three inputs are
    // kept.
    rows.push_back({"6", "2024-01-02", "x"});
    EXPECT_EQ(FeatureMap::make(grid, {0, 1, 2}, views(rows)).fields.size(), 3u);
}

TEST(FeatureMap, AtMostFiveHundredSlots) {
    // 62 text columns take 62 * 8 = 496 slots. Four numbers bring that to 500, which is allowed,
    // and a fifth makes 501.
    for (int numbers : {4, 5}) {
        Rows header(1), rows(2);
        std::vector<Kind> kinds;
        for (int c = 0; c < 62 + numbers; ++c) {
            header[0].push_back("c" + std::to_string(c));
            kinds.push_back(c < 62 ? Kind::text : Kind::number);
            // The two rows differ in every column. A constant column would be dropped and the slot
            // count would fall short of the limit.
            rows[0].push_back(c < 62 ? "some text" : "1");
            rows[1].push_back(c < 62 ? "more" : "2");
        }
        Grid grid = table(header, kinds);
        auto make = [&] { FeatureMap::make(grid, all(kinds.size()), views(rows)); };
        if (numbers == 4)
            EXPECT_EQ(test::failureText(make), "") << "500 slots";
        else
            EXPECT_EQ(test::failureText(make), "Select fewer inputs for this model.");
    }
}

TEST(FeatureMap, CellValuesByKind) {
    FeatureMap::Field date{0, Kind::date, {}, std::nullopt};
    // A date gives the days since 1970-01-01, the month, and the days modulo 7. The day before the
    // epoch is -1, and its remainder stays -1 because C++ division rounds toward zero.
    EXPECT_EQ(date.values("1969-12-31"), (std::vector<float>{-1, 12, -1}));
    // 2024-03-01 is day 19783, and 19783 % 7 is 1.
    EXPECT_EQ(date.values("2024-03-01"), (std::vector<float>{19783, 3, 19783 % 7}));
    for (float v : date.values("soon")) EXPECT_TRUE(std::isnan(v));

    FeatureMap::Field number{0, Kind::number, {}, std::nullopt};
    EXPECT_EQ(number.values("1,250.5"), (std::vector<float>{1250.5f}));
    EXPECT_TRUE(std::isnan(number.values("n/a")[0]));
    // 1e39 is beyond the largest float, about 3.4e38. At this stage it stays infinite; encode
    // later turns it into a missing value.
    EXPECT_TRUE(std::isinf(number.values("1e39")[0]));

    FeatureMap::Field category{0, Kind::category, {{"a", 0}, {"b", 1}}, std::nullopt};
    EXPECT_EQ(category.values("b")[0], 1.0f);
    // A category unseen when the codes were made reads as missing, just like an empty cell.
    EXPECT_TRUE(std::isnan(category.values("z")[0]));
    EXPECT_TRUE(std::isnan(category.values("")[0]));

    FeatureMap::Field text{0, Kind::text, {}, TextBasis(std::vector<std::string_view>{"red apple", "green pear"})};
    EXPECT_EQ(text.values("").size(), 8u);
    // Empty text gives zeros, not NaN, unlike an empty category cell.
    EXPECT_EQ(text.values(""), std::vector<float>(8, 0.0f));
}

TEST(FeatureMap, MeansScalesAndClippedEncoding) {
    Rows header{{"n", "m"}};
    Grid grid = table(header, {Kind::number, Kind::number});
    Rows rows;
    // The first column alternates 0 and 1, so mean and deviation are both 0.5. The second holds
    // 1000 once in 40 rows, which gives a mean of 25.
    for (int i = 0; i < 40; ++i) rows.push_back({std::to_string(i % 2), i == 0 ? "1000" : "0"});
    rows.push_back({"1e39", "x"});  // beyond float range: missing in the statistics
    FeatureMap map = FeatureMap::make(grid, {0, 1}, views(rows));
    EXPECT_FLOAT_EQ(map.means[0], 0.5f);
    EXPECT_FLOAT_EQ(map.scales[0], 0.5f);
    // 1000 / 40 = 25: the unreadable "x" in the last row is left out of the count as well as the
    // sum.
    EXPECT_FLOAT_EQ(map.means[1], 25.0f);

    // (1 - 0.5) / 0.5 = 1, inside the clipping range of -4 to 4.
    EXPECT_EQ(map.encode(rows[1])[0], 1.0f);
    EXPECT_EQ(map.encode(rows[0])[1], 4.0f);  // 1000 is far more than 4 deviations out
    std::vector<float> last = map.encode(rows.back());
    EXPECT_TRUE(std::isnan(last[0]));
    EXPECT_TRUE(std::isnan(last[1]));
    // vector keeps the infinity that encode reports as NaN, so the two must not be used
    // interchangeably.
    EXPECT_TRUE(std::isinf(map.vector(rows.back())[0]));
    std::vector<std::string> small{"-1e30", "-1e30"};
    EXPECT_EQ(map.encode(small), (std::vector<float>{-4, -4}));

    // A short row reads its missing cells as empty.
    std::vector<std::string> shortRow{"1"};
    EXPECT_TRUE(std::isnan(map.encode(shortRow)[1]));
}

TEST(FeatureMap, SlotWithoutFiniteValueHasZeroMeanAndTinyScale) {
    Rows header{{"n", "c"}};
    Grid grid = table(header, {Kind::number, Kind::category});
    // The two numbers differ as written but are both infinite as floats, so the field is kept
    // although its slot has no finite value to average.
    Rows rows{{"1e39", "a"}, {"2e39", "b"}};
    FeatureMap map = FeatureMap::make(grid, {0, 1}, views(rows));
    EXPECT_EQ(map.means[0], 0.0f);
    // The tiny scale keeps a later division by it from being a division by zero.
    EXPECT_EQ(map.scales[0], 0.00001f);
    EXPECT_TRUE(std::isnan(map.encode(rows[0])[0]));
}

TEST(FeatureMap, CancelledBetweenColumns) {
    Rows header{{"n"}};
    Grid grid = table(header, {Kind::number});
    Rows rows{{"1"}, {"2"}};
    auto token = std::make_shared<CancelToken>();
    // The token is cancelled before make starts, so even a single small column must end in
    // Cancelled.
    token->cancel();
    CancelScope scope(token);
    EXPECT_THROW(FeatureMap::make(grid, {0}, views(rows)), Cancelled);
}

TEST(TextBasis, TokensAreLowerCasedByteWindows) {
    TextBasis::Sparse abc = TextBasis::tokens("abc");
    TextBasis::Sparse expected;
    // A window starts at every byte and takes up to three, so the end of the text gives the
    // shorter "bc" and "c". The three fall into different buckets, which lets each have its own
    // entry.
    for (std::string_view w : {"abc", "bc", "c"}) expected.emplace_back(hash(w), 1.0f);
    // tokens returns its entries in bucket order, so the expected list is sorted to match.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(abc, expected);
    EXPECT_EQ(TextBasis::tokens("ABC"), abc);
    EXPECT_TRUE(TextBasis::tokens("").empty());

    TextBasis::Sparse aaaa = TextBasis::tokens("aaaa");
    // Windows start at four places in "aaaa": the first two give "aaa", then come "aa" and "a".
    // Equal windows share one entry with their count.
    TextBasis::Sparse counted{{hash("aaa"), 2.0f}, {hash("aa"), 1.0f}, {hash("a"), 1.0f}};
    std::sort(counted.begin(), counted.end());
    EXPECT_EQ(aaaa, counted);

    // Full lower-casing: a word-final capital sigma becomes the final form.
    EXPECT_EQ(TextBasis::tokens("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), TextBasis::tokens("\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"));
}

TEST(TextBasis, OnlyTheFirst1024CharactersCount) {
    // "é" as e + combining acute is one character of three bytes.
    std::string base;
    for (int i = 0; i < 1024; ++i) base += "e\xCC\x81";
    // base is 1024 characters but 3072 bytes, so a limit counted in bytes or code points would cut
    // it earlier.
    EXPECT_EQ(TextBasis::tokens(base + "xyz"), TextBasis::tokens(base));
    // Dropping the first three bytes removes one character. That leaves room for the "x", which
    // must change the result.
    EXPECT_NE(TextBasis::tokens(base.substr(3) + "xyz"), TextBasis::tokens(base.substr(3)));
}

TEST(TextBasis, TfidfIsNormalized) {
    std::vector<float> ones(2048, 1.0f);
    TextBasis::Sparse v = TextBasis::tfidf(TextBasis::tokens("aaaa"), ones);
    // A count enters as ln(count) + 1, so the two "aaa" windows weigh about 1.693 and the single
    // ones 1. The length is the root of 1.693 squared plus 2, about 2.206.
    float big = std::log(2.0f) + 1, norm = std::sqrt(big * big + 2);
    for (auto [bucket, value] : v) EXPECT_FLOAT_EQ(value, (bucket == hash("aaa") ? big : 1.0f) / norm);
    // Without entries the length would be zero, so the empty case has to come back empty without a
    // division.
    EXPECT_TRUE(TextBasis::tfidf({}, ones).empty());
}

TEST(TextBasis, DirectionsAreOrthonormalAndDeterministic) {
    std::vector<std::string> texts;
    const char* words[] = {"red", "green", "blue", "apple", "pear", "plum", "ripe", "sour", "sweet", "large"};
    for (int i = 0; i < 60; ++i)
        texts.push_back(std::string(words[i % 10]) + " " + words[(i * 7 + 3) % 10] + " " + words[(i / 10) % 10]);
    // The views point into texts, which therefore must stay unchanged while they are in use.
    std::vector<std::string_view> views(texts.begin(), texts.end());
    TextBasis basis(views);
    ASSERT_EQ(basis.weights.size(), 2048u);
    ASSERT_EQ(basis.vectors.size(), 8u);
    for (int a = 0; a < 8; ++a)
        for (int b = a; b < 8; ++b) {
            // The dot product of two directions should be 1 for a direction with itself and 0 for
            // two different ones, within the rounding of float sums.
            float d = 0;
            for (int k = 0; k < 2048; ++k) d += basis.vectors[a][k] * basis.vectors[b][k];
            EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, 1e-3) << a << " " << b;
        }
    // A bucket no document holds keeps frequency 1: weight ln(61) + 1.
    EXPECT_FLOAT_EQ(basis.weights[hash("zzz")], std::log(61.0f) + 1);
    // A second basis from the same texts must be equal, so a saved model can be reproduced from
    // its data.
    EXPECT_EQ(TextBasis(views), basis);
    std::array<float, 8> encoded = basis.encode("red apple");
    EXPECT_EQ(encoded, basis.encode("RED APPLE"));
    EXPECT_NE(encoded, (std::array<float, 8>{}));
}

TEST(TextBasis, OneDocumentIsItsOwnFirstDirection) {
    TextBasis basis(std::vector<std::string_view>{"quarterly invoice"});
    std::array<float, 8> encoded = basis.encode("quarterly invoice");
    // The sign of a direction is arbitrary, hence the absolute value. The weighted text has length
    // 1, so its projection onto its own direction is 1.
    EXPECT_NEAR(std::fabs(encoded[0]), 1.0f, 1e-5);
}

TEST(TextBasis, OnlyTheFirst1500TextsCount) {
    std::vector<std::string> texts;
    for (int i = 0; i < 1500; ++i) texts.push_back("item " + std::to_string(i % 37));
    std::vector<std::string_view> first(texts.begin(), texts.end());
    std::vector<std::string_view> more = first;
    more.push_back("something else entirely");
    more.push_back("and more");
    // The two extra texts lie past the 1,500th and must change neither the weights nor the
    // directions.
    EXPECT_EQ(TextBasis(more), TextBasis(first));
    // With one text fewer than the limit the basis must differ, which shows that the 1,500th text
    // itself still counts.
    first.pop_back();
    EXPECT_NE(TextBasis(more), TextBasis(first));
}

TEST(TextBasis, EmptyInput) {
    TextBasis basis(std::vector<std::string_view>{});
    // Without documents every bucket keeps the weight 1. Encoding still gives zeros because there
    // are no directions to project onto.
    EXPECT_EQ(basis.weights, std::vector<float>(2048, 1.0f));
    EXPECT_EQ(basis.encode("anything"), (std::array<float, 8>{}));
    // A default-constructed basis has to accept text too, with the same zeros.
    EXPECT_EQ(TextBasis().encode("anything"), (std::array<float, 8>{}));
}

TEST(TextBasis, SeededDirectionsOfTwoDisjointTexts) {
    // Two texts without a shared bucket span a plane in which the power iteration
    // stands still, so the first two directions follow from the seeded start vectors
    // alone; the expected values come from a separate model of the generator's draws.
    TextBasis basis(std::vector<std::string_view>{"abc", "xyz"});
    std::array<float, 8> abc = basis.encode("abc"), xyz = basis.encode("xyz");
    // The signs are checked here, since the seed fixes them. For each text the squares of the two
    // values add up to 1, as both texts lie wholly in the plane of the first two directions.
    EXPECT_NEAR(abc[0], -0.704799f, 1e-4);
    EXPECT_NEAR(xyz[0], 0.709407f, 1e-4);
    EXPECT_NEAR(abc[1], -0.709407f, 1e-4);
    EXPECT_NEAR(xyz[1], -0.704799f, 1e-4);
}
