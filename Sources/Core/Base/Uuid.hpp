#pragma once
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane {

// A random (version 4) identity of a project or a saved prediction.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();
    // The canonical 8-4-4-4-12 hexadecimal form, digits of either case.
    static std::optional<Uuid> parse(std::string_view text);
    // The canonical form with upper-case digits.
    std::string text() const;

    auto operator<=>(const Uuid&) const = default;
};

}  // namespace lorvane
