// Method choice, pinned comparisons, what-if values and input effects. Their tasks are not
// kept, so only their tokens decide whether a result still applies: the model revision, the
// project (activation and closing advance `generation_`) and, for the two that score the
// Predict row, that row.
#include <algorithm>
#include <cmath>

#include "Base/Numbers.hpp"
#include "Steps.hpp"

namespace lorvane {

void Workspace::selectMethod(bool rule) {
    const std::optional<Report>& current = report();
    // Without a comparison there is no rule to switch to; its name is read from there below.
    if (!current || !current->comparison) return;
    // Against the choice last asked for: a switch back while one is on its way must count.
    const bool effective = pendingRule_ ? *pendingRule_ : current->usingRule;
    if (rule == effective) return;
    const Uuid token = id();
    const std::uint64_t generation = generation_;
    const std::string ruleName = current->comparison->rule;
    // Numbers the request so that a reply can tell whether a later one was made. With the model in
    // use, asking for the rule and then for the model sends both: reply 1 finds the counter at 2
    // and leaves `pendingRule_` alone, reply 2 clears it.
    const std::uint64_t request = ++methodRequests_;
    pendingRule_ = rule;
    // Work under way was asked of the old method, and what is cleared below was derived from it.
    scoreTask_.get().cancel();
    rankTask_.get().cancel();
    selected_.set(registrar_, std::nullopt);
    comparisons_.set(registrar_, {});
    explore_.set(registrar_, {});
    ranked_.set(registrar_, {});
    watched_.set(registrar_, {});
    editProject([](Project& p) { p.previous.clear(); });
    // The worker answers in the order asked, so the last request is the last applied.
    services_.worker.chooseRule(
        rule, token, nullptr,
        onMain<Outcome<Report>>([this, rule, token, generation, ruleName, request](Outcome<Report> chosen) {
            // Comes before the checks below, so a last request that failed or no longer applies
            // stops counting as pending too.
            if (request == methodRequests_) pendingRule_.reset();
            // On an error the stored report and decision stay as they were.
            if (chosen.error || id() != token || generation_ != generation) return;
            editProject([&](Project& p) {
                Decision decision = p.setup.plan();
                decision.useRule = rule;
                decision.ruleName = rule ? std::optional<std::string>(ruleName) : std::nullopt;
                p.setup.decision = decision;
            });
            report_.set(registrar_, std::move(*chosen.value));
            rescore();
            rank();
        }));
}

void Workspace::compare(const Answer& answer) {
    comparisons_.change(registrar_, [&](std::vector<Answer>& pinned) {
        // Four answers at most: with A, B, C and D pinned, E pushes out A. Equal answers are not
        // merged.
        if (pinned.size() == 4) pinned.erase(pinned.begin());
        pinned.push_back(answer);
    });
}

// Scores copies of the Predict row that differ in one column only, all in a single request, and
// publishes the answers together with that column.
void Workspace::explore(int column) {
    const Grid& table = grid();
    const Row& row = project().scenario;
    // The row can be shorter than the table, and the column indexes both, so it is checked against
    // each.
    if (column < 0 || static_cast<std::size_t>(column) >= table.columnCount() ||
        static_cast<std::size_t>(column) >= row.size())
        return;
    const Column& profile = table.columns[static_cast<std::size_t>(column)];
    std::vector<std::string> values;
    // A number column without both ends falls through to its listed choices.
    if (profile.kind == Kind::number && profile.low && profile.high) {
        // Nine evenly spaced values, both ends included: 10 to 50 gives 10, 15, 20 and so on up to
        // 50.
        for (int i = 0; i <= 8; ++i) values.push_back(doubleText(*profile.low + (*profile.high - *profile.low) * i * 0.125));
    } else {
        // The first twelve choices, or all when there are fewer; the signed size matches the
        // iterator offset.
        values.assign(profile.choices.begin(), profile.choices.begin() + std::min<std::ptrdiff_t>(12, std::ssize(profile.choices)));
    }
    std::vector<Row> rows;
    for (const std::string& value : values) {
        rows.push_back(row);
        rows.back()[static_cast<std::size_t>(column)] = value;
    }
    const Uuid token = id();
    const std::uint64_t generation = generation_;
    services_.worker.score(
        std::move(rows), token, nullptr,
        onMain<Outcome<std::vector<Answer>>>([this, column, token, generation, made = row](Outcome<std::vector<Answer>> o) {
            // `made` is a copy of the row as it was when asked; an edit since then makes the
            // answers those of another row.
            if (o.error || id() != token || generation_ != generation || project().scenario != made) return;
            // The column goes first, so listeners told of the new answers already read the column
            // they belong to.
            exploreIndex_.set(registrar_, column);
            explore_.set(registrar_, std::move(*o.value));
        }));
}

// Puts each input in turn to its column's default, scores those rows and subtracts the present
// prediction. The four largest changes become lines of text.
void Workspace::explainInputs() {
    if (!prediction()) return;
    const Uuid token = id();
    const std::uint64_t generation = generation_;
    const Answer answer = *prediction();
    const std::vector<int> inputs = project().setup.features();
    const std::vector<std::string> typical = grid().defaults();
    std::vector<Row> rows;
    std::vector<int> varied;
    for (int f : inputs) {
        // Columns beyond the row or the defaults are skipped, so positions in `rows` can differ
        // from those in `inputs`; `varied` records the column behind each scored row. Inputs 0, 7
        // and 2 on a row of five leave `varied` as 0, 2.
        if (static_cast<std::size_t>(f) >= answer.row.size() || static_cast<std::size_t>(f) >= typical.size()) continue;
        rows.push_back(answer.row);
        rows.back()[static_cast<std::size_t>(f)] = typical[static_cast<std::size_t>(f)];
        varied.push_back(f);
    }
    services_.worker.score(
        std::move(rows), token, nullptr,
        onMain<Outcome<std::vector<Answer>>>([this, token, generation, answer, varied, typical](
                                                 Outcome<std::vector<Answer>> o) {
            // The effects are differences from `answer`, so its row must still be the Predict row.
            if (o.error || id() != token || generation_ != generation || answer.row != project().scenario) return;
            const std::vector<Answer>& scored = *o.value;
            struct Effect {
                int column;
                double change;
            };
            std::vector<Effect> effects;
            for (std::size_t i = 0; i < std::min(varied.size(), scored.size()); ++i) {
                // The sign tells where the default would move the prediction: 12 now and 9 with
                // the default gives -3.
                double change = scored[i].value - answer.value;
                effects.push_back({varied[i], change == 0 ? 0.0 : change});  // never "-0"
            }
            // Ordered by size whatever the sign, so -5 comes before +3; equal sizes keep the order
            // of the inputs.
            std::stable_sort(effects.begin(), effects.end(),
                             [](const Effect& a, const Effect& b) { return std::abs(a.change) > std::abs(b.change); });
            const std::vector<std::string> names = grid().names();
            std::vector<std::string> lines;
            for (std::size_t i = 0; i < std::min<std::size_t>(4, effects.size()); ++i) {
                const auto c = static_cast<std::size_t>(effects[i].column);
                const std::string& value = typical[c];
                // A column past the current names gets an empty name, and an empty default is
                // spelled out so the line does not look cut off.
                lines.push_back((c < names.size() ? names[c] : std::string()) + " \xE2\x86\x92 " +
                                (value.empty() ? std::string("empty") : value) + "   " +
                                (effects[i].change >= 0 ? "+" : "") + fmt(effects[i].change));
            }
            influences_.set(registrar_, std::move(lines));
        }));
}

}  // namespace lorvane
