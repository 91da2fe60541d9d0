/*
 * Builds a sample project from one Seeded sequence: make generates past rows for the table and
 * further rows as candidates, then adjusts the setup suggested for that table. The cells returned
 * by sneaker and customer follow the header rows in make, and column numbers such as those in
 * sneakersTerms count along that header from 0. Adding, removing or moving a draw changes the
 * values drawn after it.
 */
#include "Project/Demo.hpp"

#include <cstdlib>

#include "Base/Numbers.hpp"
#include "Base/Seeded.hpp"
#include "Base/Today.hpp"

namespace lorvane::Demo {

namespace {

constexpr int pastRows = 1200;

// The Sneakers sample's outcome formula: minus "Cost", minus "Expenses".
const std::vector<Formula> sneakersTerms = {Formula{"-", 5, 0}, Formula{"-", 6, 0}};
constexpr int allRows = 1400;

const char* const brands[] = {"Aster", "Summit", "Orbit", "Stride"};
const char* const styles[] = {"Runner", "Court", "Classic", "High top"};
const char* const colors[] = {"Blue", "Grey", "Red", "White", "Black"};
const char* const channels[] = {"Shop", "Online", "Partner"};
const char* const regions[] = {"North", "South", "East", "West"};

std::string text(std::int64_t value) { return std::to_string(value); }

// The draws of one row, in their fixed order; `now` is today's day number.
Row sneaker(Seeded& random, int j, std::int64_t now) {
    // Each bound equals the length of the array indexed, so draw must exclude it: draw(0, 4) may
    // give 0 to 3.
    auto k = random.draw(0, 4);
    auto l = random.draw(0, 4);
    auto m = random.draw(0, 5);
    auto size = 38 + random.draw(0, 9);
    auto cost = 65 + random.draw(0, 95);
    std::int64_t purchased = j < pastRows ? now - random.draw(0, 730) - 1 : now;
    std::int64_t saleDay = purchased + 5 + random.draw(0, 72) + 5 * l - 4 * k;
    // Brand 3, style 1, color 2, size 44 and a draw of 10 give 115 + 51 + 8 + 10 - 6 - 8 = 170.
    std::int64_t price = 115 + 17 * k + 4 * m + random.draw(0, 43) - 6 * l - 4 * std::llabs(size - 42);
    // The draw is taken only once the sale day has come; a 0 leaves both sale cells empty.
    bool sold = saleDay <= now && random.draw(0, 10) > 0;
    return {cformat("S-%04d", j),
            brands[k],
            styles[l],
            colors[m],
            text(size),
            text(cost),
            "15",
            dayString(purchased),
            sold ? dayString(saleDay) : std::string(),
            sold ? text(price) : std::string()};
}

Row customer(Seeded& random, int j) {
    auto orders = 1 + random.draw(0, 30);
    auto inactive = random.draw(0, 180);
    auto spent = orders * (20 + random.draw(0, 100));
    const char* channel = channels[random.draw(0, 3)];
    const char* region = regions[random.draw(0, 4)];
    std::string returned;
    // With 10 orders and a draw of 40 the limit is 70: 60 inactive days give Yes, 70 give No.
    // Candidates keep the cell empty.
    if (j < pastRows) returned = inactive < 3 * orders + random.draw(0, 100) ? "Yes" : "No";
    return {cformat("C-%04d", j), text(orders), text(spent), text(inactive), channel, region, returned};
}

}  // namespace

Sample make(std::string_view name) {
    const bool sneakers = name == "Sneakers";
    // Read once, so that a generation running over midnight keeps its dates consistent.
    const std::int64_t now = today();
    Seeded random;

    std::vector<Row> rows;
    rows.reserve(pastRows + 1);
    if (sneakers)
        rows.push_back({"ID", "Brand", "Style", "Color", "Size", "Cost", "Expenses", "Purchase date", "Sale date",
                        "Sale price"});
    else
        rows.push_back({"ID", "Orders", "Spent", "Days inactive", "Channel", "Region", "Returned"});
    std::vector<Row> candidates;
    candidates.reserve(allRows - pastRows);
    for (int j = 0; j < allRows; ++j) {
        Row row = sneakers ? sneaker(random, j, now) : customer(random, j);
        (j < pastRows ? rows : candidates).push_back(std::move(row));
    }

    Sample sample;
    sample.table = Grid::make(rows);

    Setup setup = Setup::suggested(sample.table);
    setup.cutoff = dayString(now);
    Decision decision = setup.plan();
    if (sneakers) {
        setup.mode = Mode::goal;
        setup.terms = sneakersTerms;
        // Column 7 is "Purchase date" in the header row.
        setup.inputs.erase(7);
        decision.capacity = 5;
        decision.period = IntervalUnit::month;
    } else {
        decision.capacity = 20;
        decision.period = IntervalUnit::batch;
    }
    setup.positive = "Yes";
    // The decision was edited as a separate object, so the changes count only once assigned here.
    setup.decision = decision;

    Project& project = sample.project;
    project.name = std::string(name);
    project.example = std::string(name);
    project.headers = sample.table.names();
    project.setup = std::move(setup);
    // Must come before the list is moved from; the loop has left 200 candidates, so there is a
    // first one.
    project.scenario = candidates.front();
    project.candidates = std::move(candidates);
    project.page = Page::rank;
    project.descending = true;
    return sample;
}

// A renamed sample still matches, because name is not compared; changed terms do not.
bool hasSneakersTerms(const Project& project) {
    return project.example == std::optional<std::string>("Sneakers") && project.setup.terms == sneakersTerms;
}

}  // namespace lorvane::Demo
