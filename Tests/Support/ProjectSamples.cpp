/*
 * Builds two hand-written projects at opposite ends: one with its optional values filled and one
 * with them absent. fullProject takes its main setup from fullSetup and reuses it in its first
 * snapshot, while its second snapshot leaves the optional fields about the outcome unset. The
 * values written here are literals, except for originID.
 */
#include "ProjectSamples.hpp"

namespace lorvane::test {

namespace {

Setup fullSetup() {
    Setup setup;
    setup.target = 6;
    setup.start = 1;
    setup.end = 2;
    setup.group = 3;
    setup.key = 0;
    setup.mode = Mode::goal;
    setup.inputs = {3, 1, 5};
    setup.hidden = {7};
    setup.terms = {{"+", 4, 0}, {"\xC3\x97", -1, 1.25}};
    setup.threshold = 12.5;
    setup.horizon = 30;
    setup.cutoff = "2024-05-01";
    setup.comparison = "\xE2\x89\xA4";
    setup.positive = "Yes";
    // Positional, in the member order of Decision. The five neighbouring integers differ, so two
    // swapped members show in a comparison.
    setup.decision = Decision{20, true, IntervalUnit::month, 2.5, 0.75, 1, 2, 3, 4, 5, 0.1, true, "Newest first"};
    setup.useToday = false;
    setup.kinds = {{3, Kind::category}, {-2, Kind::date}, {10, Kind::identifier}};
    return setup;
}

}  // namespace

Project fullProject() {
    Project p;
    p.name = "Renewals \xE2\x80\x94 2024";
    p.headers = {"ID", "Opened", "Closed", "Region", "Amount", "Score", "Renewed", "Cost"};
    p.recipe = Recipe();
    p.recipe->entity = 0;
    p.recipe->amount = 4;
    p.recipe->date = 1;
    p.recipe->orderField = 2;
    p.recipe->unit = IntervalUnit::day;
    p.recipe->lookback = 12;
    p.recipe->measure = "Total";
    p.recipe->through = "2024-04-30";
    // A new id on each call, so two full projects do not compare equal here.
    p.originID = Uuid::random();
    // The explicit length keeps the bytes from the NUL on; without it the string would end after
    // "bk".
    p.candidateSource = CandidateSource{std::string("bk\0\xff", 4), "Sheet 2", {"Name", "Sum"}, {1, -1, 0}};
    p.lastMethod = "Boosted trees";
    p.bookmark = std::string("L1\0/home/u/data.csv", 19);
    p.table = "Customers";
    p.example = "Renewals";
    p.pasted = std::vector<Row>{{"ID", "Amount"}, {"A1", "12.5"}, {"", ""}};
    p.setup = fullSetup();
    p.candidates = {{"C1", "2024-01-02", "", "East", "10", "", "", ""}, {"C2", "", "", "", "", "", "", ""}};
    p.watch = {{"C1", "2024-01-02", "", "East", "10", "", "", ""}};

    Snapshot done;
    done.date = 0;
    done.row = p.candidates[0];
    done.result = "72% likely";
    done.score = 0.72;
    done.model = "XGBoost \xC2\xB7 boosted trees";
    done.setup = p.setup;
    // Present but empty, which must stay distinct from an absent value.
    done.actual = "";
    done.action = "Acted";
    done.actualCost = -3.5;
    done.comparison = "Model beats rule";
    done.margin = 1e-9;
    Snapshot pending;
    // The fraction is exact in a double, but text needs 12 significant digits to keep it:
    // 750000000.125.
    pending.date = 7.5e8 + 0.125;
    pending.row = {"C2"};
    pending.result = "12";
    pending.score = -1e300;
    pending.model = "Rule";
    pending.setup = Setup();
    Decision defaults;
    defaults.ruleName = "";
    pending.setup.decision = defaults;
    p.history = {done, pending};

    p.page = Page::watch;
    p.weights = {{2, 0.5}, {10, 2}, {-1, 0}};
    p.exact = {1, 4};
    p.groups = 3;
    p.groupNames = {{0, "Loyal"}, {2, ""}};
    p.filter = 0.35;
    p.descending = false;
    p.useUnknown = true;
    p.cachedAttributes = {{"size", {{"a big box", "large"}, {"", ""}}}, {"empty", {}}};
    p.scenario = {"C9", "", "", "North", "1", "", "", ""};
    p.previous = {{"C1", 0.5}, {"C2", 0}, {"", 1}};
    return p;
}

Project bareProject() {
    Project p;
    p.name = "";
    p.headers = {"A"};
    // Cleared by hand, so absence does not rest on the defaults of Setup.
    p.setup.decision.reset();
    p.candidates = {{"x"}};
    Snapshot s;
    s.date = -1.5;
    s.row = {};
    s.setup.decision.reset();
    p.history = {s};
    return p;
}

}  // namespace lorvane::test
