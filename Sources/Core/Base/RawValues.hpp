#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace lorvane {

// Enumerations stored or shown by fixed texts. Each one has a single table of its values with
// their texts, in the enumeration's order, handed out by a `rawValues(E)` beside the enumeration
// (found by argument-dependent lookup); the two templates below read it both ways.
template <class E>
using RawValue = std::pair<E, std::string_view>;

template <class E>
concept HasRawValues = requires(E value) { rawValues(value); };

// The text of a value; the first value's text for a number outside the enumeration.
template <HasRawValues E>
constexpr std::string_view rawValue(E value) noexcept {
    const auto& table = rawValues(value);
    for (const auto& [member, text] : table)
        if (member == value) return text;
    return table[0].second;
}

// The value of a text, exactly as written (letter case included); nothing for any other text.
template <HasRawValues E>
constexpr std::optional<E> fromRaw(std::string_view text) noexcept {
    for (const auto& [member, raw] : rawValues(E{}))
        if (raw == text) return member;
    return std::nullopt;
}

// Every value of a table, in its order.
template <class E, std::size_t N>
constexpr std::array<E, N> valuesOf(const RawValue<E> (&table)[N]) noexcept {
    std::array<E, N> values{};
    for (std::size_t i = 0; i < N; ++i) values[i] = table[i].first;
    return values;
}

}  // namespace lorvane
