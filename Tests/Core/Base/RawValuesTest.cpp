#include <gtest/gtest.h>

#include "Base/RawValues.hpp"

namespace lorvane {
namespace {

enum class Shade { light, dark, unset };
inline constexpr RawValue<Shade> shadeValues[] = {{Shade::light, "Light"}, {Shade::dark, "Dark"}, {Shade::unset, ""}};
constexpr const auto& rawValues(Shade) noexcept { return shadeValues; }

static_assert(rawValue(Shade::dark) == "Dark");
static_assert(fromRaw<Shade>("Light") == Shade::light);

TEST(RawValues, ReadTheOneTableBothWays) {
    for (const auto& [value, text] : shadeValues) {
        EXPECT_EQ(rawValue(value), text);
        EXPECT_EQ(fromRaw<Shade>(text), value);
    }
    EXPECT_EQ(valuesOf(shadeValues), (std::array{Shade::light, Shade::dark, Shade::unset}));
    // Texts are matched exactly; an empty text is a text like any other.
    for (const char* other : {"light", "Dark ", " Light", "Unset"}) EXPECT_EQ(fromRaw<Shade>(other), std::nullopt) << other;
    EXPECT_EQ(fromRaw<Shade>(""), Shade::unset);
    // A number outside the enumeration still gets a stored text.
    EXPECT_EQ(rawValue(static_cast<Shade>(7)), "Light");
}

}  // namespace
}  // namespace lorvane
