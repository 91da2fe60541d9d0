/*
 * Samples memory on a thread of its own and calls `rise` there when the level goes up. Each pass
 * reads both files, turns them into a sample, derives the next level from the current one, then
 * sleeps in poll() until a pressure event, the timeout or the stop signal. start() creates the
 * eventfd before the thread that polls it; the destructor signals it, joins the thread and only
 * then closes it.
 */
#include "PressureMonitor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <linux/magic.h>
#include <sys/eventfd.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "Base/Numbers.hpp"

namespace lorvane {

namespace {

constexpr int pollMilliseconds = 2000;
// A 150 ms stall within 2 s (unprivileged triggers need a window of whole seconds).
constexpr char trigger[] = "some 150000 2000000";

// The number after `key` on the line that starts with `line`.
std::optional<double> field(std::string_view text, std::string_view line, std::string_view key) {
    // For the line "MemTotal:   16384 kB" with its label as key, the blanks are skipped and
    // "16384" is parsed. The first line that starts with `line` decides, even when it lacks the
    // key.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view current = text.substr(at, end - at);
        at = end + 1;
        if (!current.starts_with(line)) continue;
        std::size_t k = current.find(key);
        if (k == std::string_view::npos) return std::nullopt;
        std::string_view rest = current.substr(k + key.size());
        // With nothing but blanks left, the search returns npos; the minimum keeps the removal
        // within the text.
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        std::size_t stop = rest.find_first_of(" \t");
        return parseDouble(rest.substr(0, stop));
    }
    return std::nullopt;
}

// An unreadable file gives an empty text, and a failing read gives what came before it.
std::string slurp(const std::filesystem::path& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Stops an endless or wrongly chosen file from filling memory.
        if (text.size() > (1 << 20)) break;
    }
    ::close(fd);
    return text;
}

MemoryLevel strict(const MemorySample& s) {
    if (s.available < 0.05 || s.full >= 10) return MemoryLevel::critical;
    if (s.available < 0.10 || s.some >= 10) return MemoryLevel::warning;
    return MemoryLevel::normal;
}

MemoryLevel loose(const MemorySample& s) {
    if (s.available < 0.075 || s.full >= 5) return MemoryLevel::critical;
    if (s.available < 0.15 || s.some >= 5) return MemoryLevel::warning;
    return MemoryLevel::normal;
}

}  // namespace

std::optional<MemorySample> readMemorySample(std::string_view pressure, std::string_view meminfo) {
    auto total = field(meminfo, "MemTotal:", "MemTotal:");
    auto available = field(meminfo, "MemAvailable:", "MemAvailable:");
    // A total of zero would make the division below meaningless.
    if (!total || !available || *total <= 0) return std::nullopt;
    MemorySample sample;
    sample.available = *available / *total;
    // Kernels without pressure accounting: memory alone decides.
    sample.some = field(pressure, "some ", "avg10=").value_or(0);
    sample.full = field(pressure, "full ", "avg10=").value_or(0);
    return sample;
}

// With 12% available and no stalls, strict() says normal and loose() says warning. A normal level
// therefore stays normal, a warning stays a warning until 15% is available, and a critical level
// falls to warning.
MemoryLevel nextLevel(MemoryLevel current, const MemorySample& sample) {
    MemoryLevel now = strict(sample);
    if (now > current) return now;
    return std::min(current, loose(sample));
}

PressureMonitor::PressureMonitor(std::filesystem::path pressure, std::filesystem::path meminfo)
    : pressure_(std::move(pressure)), meminfo_(std::move(meminfo)) {}

PressureMonitor::~PressureMonitor() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        // Makes `wake_` readable, which ends the poll at once instead of after its timeout.
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (wake_ >= 0) ::close(wake_);
}

void PressureMonitor::start(std::function<void(MemoryLevel)> rise) {
    if (thread_.joinable()) return;
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return;  // no way to stop a thread: do without the monitor
    thread_ = std::thread([this, rise = std::move(rise)] { loop(rise); });
}

void PressureMonitor::loop(std::function<void(MemoryLevel)> rise) {
    // A trigger is written only into the kernel's own file, never into an ordinary one.
    int psi = ::open(pressure_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct statfs where {};
    // The kernel takes the trigger with its terminating zero, hence the extra byte. If any step
    // fails, the loop goes on with timed reads alone.
    if (psi >= 0 && (::fstatfs(psi, &where) != 0 || where.f_type != PROC_SUPER_MAGIC ||
                     ::write(psi, trigger, std::strlen(trigger) + 1) < 0)) {
        ::close(psi);
        psi = -1;
    }
    MemoryLevel level = MemoryLevel::normal;
    for (;;) {
        // A failed reading leaves the level as it was.
        if (auto sample = readMemorySample(slurp(pressure_), slurp(meminfo_))) {
            MemoryLevel next = nextLevel(level, *sample);
            // The level starts at normal, so a machine already short of memory is reported on the
            // first pass.
            if (next > level) rise(next);
            level = next;
        }
        pollfd fds[2] = {{wake_, POLLIN, 0}, {psi, POLLPRI, 0}};
        int n = ::poll(fds, psi >= 0 ? 2 : 1, pollMilliseconds);
        if (n > 0 && (fds[0].revents & POLLIN)) break;
        // A broken trigger would make every poll return immediately, so it is closed and left out
        // from then on. While it is left out, `revents` here keeps its initial 0.
        if (n > 0 && (fds[1].revents & (POLLERR | POLLNVAL))) {
            ::close(psi);
            psi = -1;
        }
    }
    if (psi >= 0) ::close(psi);
}

}  // namespace lorvane
