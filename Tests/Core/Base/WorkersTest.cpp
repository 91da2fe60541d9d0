#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <system_error>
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

// A thread that cannot be started fails the pool's construction with the system's error, and
// the threads started before it are stopped (left running, they would end the process). Run
// in a child process whose address space has room for only two more thread stacks.
TEST(Workers, AThreadThatCannotStartFailsTheConstructionCleanly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#else
    pthread_attr_t defaults;
    std::size_t stack = 0;
    ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&defaults, &stack), 0);
    pthread_attr_destroy(&defaults);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1) ::_exit(4);
        std::fclose(statm);
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + stack * 5 / 2;
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(5);
        try {
            Workers pool(16);
            ::_exit(3);  // every thread started: the limit did not bite
        } catch (const std::system_error&) {
            ::_exit(0);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
