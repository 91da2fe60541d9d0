/*
 * Fixes the exact output sequence of the generator and how draw and shuffle consume it.
 * Default-constructed instances start from the same seed, so the tests run two side by side and
 * compare them to see how many outputs a call used.
 */
#include <gtest/gtest.h>

#include "Base/Seeded.hpp"

using namespace lorvane;

TEST(Seeded, FirstOutputsFromTheSharedSeed) {
    Seeded g;
    EXPECT_EQ(g.next(), 0xDBCC0B9D5053704FULL);
    EXPECT_EQ(g.next(), 0x4864983FAC3685C9ULL);
    EXPECT_EQ(g.next(), 0xC370BC80E40FB1CAULL);
}

TEST(Seeded, DrawBelowOneReturnsTheLowerBoundAfterOneOutput) {
    Seeded a, b;
    EXPECT_EQ(a.draw(7, 8), 7);
    b.next();
    EXPECT_EQ(a.next(), b.next());
}

TEST(Seeded, DrawIsTheHighWordOfTheProduct) {
    Seeded a, b;
    std::uint64_t r = b.next();
    // Scales a 64-bit output to 0..9 by keeping the upper half of the 128-bit product; the first
    // output is about 0.8586 of 2^64, so it gives 8.
    auto expected = static_cast<std::int64_t>((static_cast<unsigned __int128>(r) * 10) >> 64);
    EXPECT_EQ(a.draw(0, 10), expected);
    for (int i = 0; i < 1000; ++i) {
        auto v = a.draw(-5, 5);
        EXPECT_GE(v, -5);
        EXPECT_LT(v, 5);
    }
}

TEST(Seeded, ShuffleOfOneElementConsumesNoDraw) {
    Seeded a, b;
    std::vector<int> one{1};
    a.shuffle(one);
    EXPECT_EQ(a.next(), b.next());
}

TEST(Seeded, ShuffleIsTheForwardSwapWalk) {
    Seeded a, b;
    std::vector<int> items{0, 1, 2, 3, 4, 5, 6, 7};
    a.shuffle(items);
    std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7};
    // Stops before the last element, so eight items take seven draws and a single item takes none.
    for (std::size_t j = 0; j + 1 < expected.size(); ++j) {
        auto k = static_cast<std::size_t>(b.draw(0, static_cast<std::int64_t>(expected.size() - j)));
        std::swap(expected[j], expected[j + k]);
    }
    EXPECT_EQ(items, expected);
    std::vector<int> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}
