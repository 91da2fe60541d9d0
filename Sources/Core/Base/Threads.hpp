#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lorvane {

// How the process uses the cores: the waiting policy of the OpenMP runtime (the boosted trees'
// threads) and of OpenBLAS, and the number of cores all parallel work shares.
//
// The OpenMP runtime and OpenBLAS read their settings from the environment once, when they are
// loaded, which happens before main. So every program starts with
//
//     int main(int argc, char** argv) {
//         lorvane::applyThreadPolicy(argv);
//         ...
//
// before it starts any thread. The first time, the call puts the policy into the environment
// and starts the same program again in place (execv of /proc/self/exe with the same arguments);
// in that second image the call only returns. Settings the user already put in the environment
// are kept. When the program cannot be started again, the call returns and the process runs
// with the runtimes' defaults. The call also has the allocator keep freed memory for reuse
// instead of returning large blocks to the system at once (the model's tensors).
void applyThreadPolicy(char** argv);

// The variables the policy sets, in order, with their values.
std::vector<std::pair<std::string, std::string>> threadPolicyEnvironment();

// The cores this process may keep busy at once: LORVANE_THREADS when it holds a whole number
// from 1 up to the cores the process may run on, else those cores.
int threadBudget();

// Threads for one piece of work: one per `perThread` units of it, at least 1, at most `budget`.
int threadsFor(std::int64_t units, std::int64_t perThread, int budget);
inline int threadsFor(std::int64_t units, std::int64_t perThread) { return threadsFor(units, perThread, threadBudget()); }

}  // namespace lorvane
