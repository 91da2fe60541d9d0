#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Base/Workers.hpp"

using namespace lorvane;

// Every index is visited exactly once, in parts of at least the grain (but the last).
TEST(Workers, CoversEveryIndexOnce) {
    Workers pool(4);
    for (std::int64_t count : {1, 2, 7, 64, 1000, 100'003}) {
        for (std::int64_t grain : {1, 3, 256}) {
            std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
            std::atomic<bool> shortPart{false};
            pool.parallelFor(count, [&](std::int64_t begin, std::int64_t end) {
                if (end - begin < grain && end != count) shortPart = true;
                for (std::int64_t i = begin; i < end; ++i) ++seen[static_cast<std::size_t>(i)];
            }, grain);
            for (std::int64_t i = 0; i < count; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], 1) << count << " " << grain << " " << i;
            EXPECT_FALSE(shortPart) << count << " " << grain;
        }
    }
}

// A failing part fails the loop in the caller; parts left untaken are never run later, and the
// pool keeps working.
TEST(Workers, AFailureStopsTheLoopAndThePoolGoesOn) {
    Workers pool(4);
    for (int round = 0; round < 200; ++round) {
        EXPECT_THROW(pool.parallelFor(1000, [](std::int64_t begin, std::int64_t) {
            if (begin == 0) throw std::runtime_error("part failed");
        }), std::runtime_error);
        std::atomic<std::int64_t> sum{0};
        pool.parallelFor(100, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i) sum += i;
        });
        ASSERT_EQ(sum, 4950) << round;
    }
}

// The caller's cancellation token is the one every part runs under.
TEST(Workers, PartsRunUnderTheCallersToken) {
    Workers pool(3);
    auto token = std::make_shared<CancelToken>();
    CancelScope scope(token);
    std::atomic<int> matching{0}, parts{0};
    pool.parallelFor(64, [&](std::int64_t, std::int64_t) {
        ++parts;
        if (currentCancelToken() == token) ++matching;
    });
    EXPECT_EQ(matching, parts);
    token->cancel();
    EXPECT_THROW(pool.parallelFor(64, [](std::int64_t, std::int64_t) { checkCancel(); }), Cancelled);
}
