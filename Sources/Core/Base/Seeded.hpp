#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace lorvane {

// The system's only source of randomness: deterministic, started at 724 by every user.
struct Seeded {
    std::uint64_t state = 724;

    std::uint64_t next() noexcept {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state ^ (state >> 29);
    }

    // An integer in [low, high); high > low is required.
    std::int64_t draw(std::int64_t low, std::int64_t high) noexcept {
        auto n = static_cast<std::uint64_t>(high - low);
        auto r = static_cast<unsigned __int128>(next()) * n;
        auto lo = static_cast<std::uint64_t>(r);
        if (lo < n) {
            std::uint64_t t = (0 - n) % n;
            while (lo < t) {
                r = static_cast<unsigned __int128>(next()) * n;
                lo = static_cast<std::uint64_t>(r);
            }
        }
        return low + static_cast<std::int64_t>(r >> 64);
    }

    // Forward shuffle: for j = 0 ... n-2 swap j with j + draw below n - j.
    template <class T>
    void shuffle(std::vector<T>& items) noexcept {
        std::size_t n = items.size();
        if (n < 2) return;
        for (std::size_t j = 0; j + 1 < n; ++j) {
            auto k = static_cast<std::size_t>(draw(0, static_cast<std::int64_t>(n - j)));
            if (k != 0) std::swap(items[j], items[j + k]);
        }
    }
};

}  // namespace lorvane
