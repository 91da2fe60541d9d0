#pragma once
#include "Base/RawValues.hpp"

namespace lorvane {

// The sheets the window can show; the stored form is the raw text.
enum class Panel { setup, map, sheet, aggregate, settings, ask, extract, source };
inline constexpr RawValue<Panel> panelValues[] = {
    {Panel::setup, "setup"},       {Panel::map, "map"}, {Panel::sheet, "sheet"},     {Panel::aggregate, "aggregate"},
    {Panel::settings, "settings"}, {Panel::ask, "ask"}, {Panel::extract, "extract"}, {Panel::source, "source"}};
constexpr const auto& rawValues(Panel) noexcept { return panelValues; }
inline constexpr auto allPanels = valuesOf(panelValues);

}  // namespace lorvane
