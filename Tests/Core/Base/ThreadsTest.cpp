#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <cstdlib>
#include <string>

#include "Base/Threads.hpp"
#include "Engine/Learner.hpp"

using namespace lorvane;

// Whatever the work's size, a piece of work gets at least one thread and never more than the
// cores it was given.
TEST(Threads, NeverMoreThreadsThanTheBudget) {
    const std::int64_t sizes[] = {-5, 0, 1, 999, 1000, 1001, 2500, 10'000, 250'000, 5'000'000, 1LL << 40};
    for (int budget : {-1, 0, 1, 2, 3, 8, 15, 64}) {
        int cores = std::max(budget, 1);
        for (std::int64_t units : sizes) {
            for (std::int64_t per : {0LL, 1LL, 1000LL, 1LL << 20}) {
                int n = threadsFor(units, per, budget);
                EXPECT_GE(n, 1) << units << " / " << per << " on " << budget;
                EXPECT_LE(n, cores) << units << " / " << per << " on " << budget;
            }
            for (std::size_t slots : {0, 1, 11, 100, 512}) {
                int n = treeThreads(static_cast<std::size_t>(std::max<std::int64_t>(units, 0) % 200'001), slots, budget);
                EXPECT_GE(n, 1);
                EXPECT_LE(n, cores);
            }
        }
    }
    EXPECT_EQ(threadsFor(1000, 1000, 15), 1);
    EXPECT_EQ(threadsFor(1001, 1000, 15), 2);
    EXPECT_EQ(treeThreads(100, 10, 15), 1);  // a small table needs few threads
    EXPECT_GE(treeThreads(60'000, 50, 15), 4);
    EXPECT_LE(threadBudget(), std::max(1, std::atoi(std::getenv("LORVANE_THREADS") ? std::getenv("LORVANE_THREADS") : "1000")));
}

// The test main applied the policy before the OpenMP runtime was loaded; the runtime itself
// reports the spin count it read.
TEST(Threads, ThePolicyReachesTheOpenMpRuntime) {
    for (const auto& [name, value] : threadPolicyEnvironment()) {
        const char* set = std::getenv(name.c_str());
        ASSERT_NE(set, nullptr) << name;
    }
    // Training loads the runtime with the trees' library.
    Learner::trees({{0.0f}, {1.0f}}, {0, 1}, {"a", "b"}, true);
    auto display = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_display_env"));
    if (!display) GTEST_SKIP() << "the OpenMP runtime shows no settings";
    if (std::getenv("OMP_WAIT_POLICY")) GTEST_SKIP() << "the user's waiting policy applies";
    testing::internal::CaptureStderr();
    display(1);
    std::string shown = testing::internal::GetCapturedStderr();
    std::string expected = std::string("GOMP_SPINCOUNT = '") + std::getenv("GOMP_SPINCOUNT") + "'";
    EXPECT_NE(shown.find(expected), std::string::npos) << shown;
}

// The test main started this program again under the policy; the allocator settings hold in
// that image too: a block of some megabytes comes from the heap, not a mapping of its own
// (the allocator's default maps every block above 128 KiB).
TEST(Threads, TheAllocatorPolicyHoldsAfterTheRestart) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator replaces the system's";
#else
    ASSERT_NE(std::getenv("LORVANE_THREAD_POLICY"), nullptr);
    const std::size_t mapped = mallinfo2().hblkhd;
    void* block = std::malloc(16 << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblkhd, mapped);
    std::free(block);
#endif
}
