#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "Services.hpp"

namespace lorvane {

// One reading of the machine's memory: the share of memory still available, and the share
// of time (percent, last 10 s) some or all tasks stalled waiting for memory.
struct MemorySample {
    double available = 1;
    double some = 0;
    double full = 0;
};

// The pressure-stall line "some avg10=…" / "full avg10=…" of /proc/pressure/memory and the
// MemTotal and MemAvailable lines of /proc/meminfo; nothing when a file does not read.
std::optional<MemorySample> readMemorySample(std::string_view pressure, std::string_view meminfo);

// The level after a sample. Rising takes the strict thresholds; falling needs the looser ones
// too (hysteresis), so a level that hovers at a threshold does not come and go.
MemoryLevel nextLevel(MemoryLevel current, const MemorySample& sample);

// Watches /proc/pressure/memory and /proc/meminfo on its own thread: it wakes on a pressure
// trigger where the kernel grants one, and reads both files every 2 seconds in any case.
// Reports each rise of the level.
class PressureMonitor final : public MemoryMonitor {
public:
    explicit PressureMonitor(std::filesystem::path pressure = "/proc/pressure/memory",
                             std::filesystem::path meminfo = "/proc/meminfo");
    ~PressureMonitor() override;
    PressureMonitor(const PressureMonitor&) = delete;
    PressureMonitor& operator=(const PressureMonitor&) = delete;

    void start(std::function<void(MemoryLevel)> rise) override;

private:
    void loop(std::function<void(MemoryLevel)> rise);

    std::filesystem::path pressure_, meminfo_;
    int wake_ = -1;  // an eventfd that ends the loop
    std::thread thread_;
};

}  // namespace lorvane
