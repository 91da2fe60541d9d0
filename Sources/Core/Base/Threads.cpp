#include "Base/Threads.hpp"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace lorvane {

namespace {

// Set in the environment once the policy is in place, so the program starts again only once
// (and programs it starts inherit the policy as it is).
constexpr const char* appliedMarker = "LORVANE_THREAD_POLICY";

// Spins of a waiting OpenMP thread before it sleeps, some tens of microseconds. Sleeping at
// once (passive waiting) makes small trainings several times slower on a quiet machine;
// spinning for long (the runtime's default) lets waiting threads take the cores from the ones
// still working when other programs or our own pool compete for them.
constexpr const char* spinCount = "2000";

int availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

int budgetFromEnvironment() {
    const int cores = availableCores();
    const char* text = std::getenv("LORVANE_THREADS");
    if (!text || !*text) return cores;
    int n = 0;
    const char* end = text + std::strlen(text);
    auto [at, error] = std::from_chars(text, end, n);
    if (error != std::errc() || at != end || n < 1) return cores;
    return std::min(n, cores);
}

// The model allocates and frees tensors of megabytes at every step on every thread. Returned to
// the system each time, they come back as fresh pages whose faults make the threads queue on
// the process's memory lock (a fit took twice as long); kept by the allocator, they are reused.
void keepFreedMemory() {
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest the allocator accepts
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> threadPolicyEnvironment() {
    // OpenBLAS runs single-threaded inside our own threads; its own pool would only wait.
    return {{"GOMP_SPINCOUNT", spinCount}, {"OPENBLAS_NUM_THREADS", "1"}};
}

void applyThreadPolicy(char** argv) {
    if (std::getenv(appliedMarker)) return;
    bool changed = false;
    for (const auto& [name, value] : threadPolicyEnvironment()) {
        if (std::getenv(name.c_str())) continue;
        // A waiting policy the user chose decides the spinning too.
        if (name == "GOMP_SPINCOUNT" && std::getenv("OMP_WAIT_POLICY")) continue;
        ::setenv(name.c_str(), value.c_str(), 1);
        changed = true;
    }
    ::setenv(appliedMarker, "1", 1);
    if (changed && argv && argv[0]) {
        ::execv("/proc/self/exe", argv);
        // Still here: the program could not be started again and runs with the runtimes' defaults.
    }
    keepFreedMemory();
}

int threadBudget() {
    static const int budget = budgetFromEnvironment();
    return budget;
}

int threadsFor(std::int64_t units, std::int64_t perThread, int budget) {
    budget = std::max(budget, 1);
    perThread = std::max<std::int64_t>(perThread, 1);
    std::int64_t wanted = units <= 0 ? 1 : (units + perThread - 1) / perThread;
    return static_cast<int>(std::clamp<std::int64_t>(wanted, 1, budget));
}

}  // namespace lorvane
