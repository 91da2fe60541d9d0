#include "Panels/SummaryRules.hpp"

namespace lorvane {

bool periodic(const Recipe& recipe) { return recipe.unit != IntervalUnit::batch; }

std::string priorPeriodsTitle(int lookback) { return "Prior periods \xC2\xB7 " + std::to_string(lookback); }

Project summaryProject(const Project& source, const Recipe& recipe, const Grid& summary) {
    Project made;  // a new identity and every list, map and setting empty
    made.name = source.name + " \xC2\xB7 Summary";
    made.headers = summary.names();
    made.recipe = recipe;
    made.originID = source.id;
    std::vector<Row> pasted;
    pasted.reserve(summary.rowCount() + 1);
    pasted.push_back(made.headers);
    for (std::size_t r = 0; r < summary.rowCount(); ++r) pasted.push_back(summary.row(r).strings());
    made.pasted = std::move(pasted);
    made.setup = Setup::suggested(summary);
    made.page = periodic(recipe) ? Page::rank : Page::similar;
    made.groups = 0;
    made.filter = 0;
    made.descending = true;
    made.useUnknown = false;

    // A periodic summary's columns: 0 "Record ID", 1 the entity, 2 "Period", 3 "Known",
    // 4–9 the prior figures, 10 the period's outcome.
    if (!periodic(recipe) || summary.columnCount() != 11) return made;
    Setup& setup = made.setup;
    setup.target = 10;
    setup.start = 2;
    setup.key = 0;
    if (recipe.measure == "Returned") {
        setup.mode = Mode::category;
        setup.positive = "Yes";
    } else {
        setup.mode = Mode::value;
        setup.positive.clear();
    }
    // Each change through the plan, on the decision the one before stored.
    auto editPlan = [&setup](auto change) {
        Decision plan = setup.plan();
        change(plan);
        setup.decision = plan;
    };
    editPlan([](Decision& d) { d.available = 3; });
    editPlan([](Decision& d) { d.segment = 1; });
    editPlan([&](Decision& d) { d.period = recipe.unit; });
    setup.inputs.clear();
    for (int column = 1; column <= 9; ++column)
        if (!summary.columns[static_cast<std::size_t>(column)].constant) setup.inputs.insert(column);
    return made;
}

}  // namespace lorvane
