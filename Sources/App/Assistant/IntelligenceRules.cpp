/*
 * Decides from plain values which buttons are enabled and what two texts say, without touching a
 * widget.
 */
#include "Assistant/IntelligenceRules.hpp"

#include <algorithm>

namespace lorvane {

bool canSuggest(Availability availability, bool busy, const std::string& question) {
    // `checking` disables the button just as `unavailable` does.
    return availability == Availability::available && !busy && !question.empty();
}

std::string proposalLine(const Setup& proposed, const std::vector<std::string>& names) {
    // The sign is tested before the cast, because -1 as std::size_t would be a huge number.
    const bool known = proposed.target >= 0 && static_cast<std::size_t>(proposed.target) < names.size();
    // A proposal outlives no change of table (the sheet drops it), so the name is always known.
    const std::string target = known ? names[static_cast<std::size_t>(proposed.target)] : std::string();
    return "Predict " + target + " \u00B7 " + std::to_string(proposed.features().size()) + " inputs";
}

std::string explainTitle(bool cloud, bool cloudAvailable) {
    // Both flags are needed; either one false gives the on-device title.
    return cloud && cloudAvailable ? "Explain aggregate results with the cloud model" : "Explain validation on device";
}

bool canExtract(bool busy, const std::string& name, const std::vector<std::string>& names) {
    // The comparison is case-sensitive: with a column "Color", the name "color" is still allowed.
    return !busy && !name.empty() && std::find(names.begin(), names.end(), name) == names.end();
}

bool canCreate(bool busy, const std::map<std::string, std::string>& values) { return !busy && !values.empty(); }

}  // namespace lorvane
