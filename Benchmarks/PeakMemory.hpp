// The process's resident peak, as the benchmarks that bound memory report it.
#pragma once
#include <fstream>
#include <string>

namespace lorvane::bench {

// The resident peak since the last reset, in MB.
inline double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace lorvane::bench
