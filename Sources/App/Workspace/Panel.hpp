#pragma once
#include <optional>
#include <string_view>

namespace lorvane {

// The sheets the window can show; the stored form is the raw text.
enum class Panel { setup, map, sheet, aggregate, settings, ask, extract, source };
inline constexpr Panel allPanels[] = {Panel::setup,    Panel::map, Panel::sheet,   Panel::aggregate,
                                      Panel::settings, Panel::ask, Panel::extract, Panel::source};

std::string_view rawValue(Panel panel) noexcept;
// Exactly the eight stored texts; nothing for any other text.
std::optional<Panel> panelFromRaw(std::string_view raw) noexcept;

}  // namespace lorvane
