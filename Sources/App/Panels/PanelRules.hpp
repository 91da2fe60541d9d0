#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Project/Project.hpp"
#include "Project/Setup.hpp"
#include "Project/Transactions.hpp"
#include "Workspace/Panel.hpp"

// The panels shell's rules, as plain functions: each panel's title and size, the state a
// sheet opens with and how it loads that state when it appears.
namespace lorvane {

std::string panelTitle(Panel kind);

struct PanelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PanelSize&) const = default;
};
// 780 wide for the record picker, else 585; 430 high for the settings, else 570.
PanelSize panelSize(Panel kind);

// The view state every panel shares; it starts afresh each time a sheet opens.
struct PanelState {
    Setup config;        // the setup under edit
    int key = -1;        // summary: the "Product or customer" column
    int amount = -1;     // summary: the "Value" column
    int day = -1;        // summary: the "Transaction date" column
    Recipe recipe;       // summary: the other settings (observed through today)
    bool working = false;
    std::string query;   // the record picker's search
    std::string error;   // the orange line under the panel
    bool ready = false;  // the on-appear load is done
    bool cloud = false;  // the stored setting "cloudSummaries"
};

// The on-appear load: the suggested setup (or the project's) as the setup under edit, the
// summary's columns from it, or from the latest summary made of this project, and for a new
// summary the last transaction day of the table. Sets `ready`; taking the suggestion out of
// the workspace is the caller's.
void loadPanelState(PanelState& state, Panel kind, const std::optional<Setup>& suggested, const Project& project,
                    const std::vector<std::shared_ptr<const Project>>& recent, const Grid& grid);

}  // namespace lorvane
