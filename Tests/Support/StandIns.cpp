/*
 * Provides learners that answer by lookup and a generated table to train them on. Memorizer
 * tallies the targets per distinct row and overall, then hands those tallies to an evaluate
 * closure. treesOf and ivrelOf wrap it in the two factory signatures, noting training sizes in a
 * shared Calls and, through counted, the size of each evaluated batch.
 */
#include "StandIns.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Base/Numbers.hpp"

namespace lorvane::test {

namespace {

std::string keyOf(const std::vector<float>& row) {
    // The key is the raw bytes of the floats, so equality is bitwise: 0.0 and -0.0 are different
    // rows.
    std::string key(row.size() * sizeof(float), '\0');
    if (!row.empty()) std::memcpy(key.data(), row.data(), key.size());
    return key;
}

struct Tally {
    std::vector<double> sums;  // per class counts, or the value sum
    double n = 0;
};

}  // namespace

Learner Memorizer::operator()(const FeatureRows& rows, const std::vector<double>& targets,
                              const std::vector<std::string>& classes) const {
    const std::size_t k = classes.size();
    // Shared ownership lets the closure, and each copy of it, use the tallies after this call
    // returns.
    auto table = std::make_shared<std::unordered_map<std::string, Tally>>();
    auto overall = std::make_shared<Tally>();
    overall->sums.assign(std::max<std::size_t>(k, 1), 0);
    // The learner pairs rows and targets by position; extra targets are unused.
    for (std::size_t i = 0; i < rows.size() && i < targets.size(); ++i) {
        Tally& t = (*table)[keyOf(rows[i])];
        if (t.sums.empty()) t.sums.assign(std::max<std::size_t>(k, 1), 0);
        for (Tally* each : {&t, overall.get()}) {
            // With classes, a target is a class index and must lie in 0 to k - 1; without, it is
            // summed for a mean.
            if (k) each->sums[static_cast<std::size_t>(targets[i])] += 1;
            else each->sums[0] += targets[i];
            each->n += 1;
        }
    }
    // A copy, because the closure may outlive this Memorizer.
    Memorizer self = *this;
    Learner learner;
    learner.name = name;
    learner.count = static_cast<int>(rows.size());
    learner.evaluate = [self, k, table, overall](const FeatureRows& input) {
        LearnerOutputs out;
        for (const auto& row : input) {
            auto found = table->find(keyOf(row));
            const Tally& t = found == table->end() ? *overall : found->second;
            if (!k) {
                // The lower bound of 1 avoids dividing by zero when nothing was learned; the
                // answer is then 0.
                out.push_back({t.sums[0] / std::max(t.n, 1.0)});
                continue;
            }
            std::vector<double> p(k);
            for (std::size_t c = 0; c < k; ++c) p[c] = t.sums[c] / std::max(t.n, 1.0);
            if (self.confidence || self.inverted) {
                // Ties go to the first class.
                std::size_t best = static_cast<std::size_t>(std::max_element(p.begin(), p.end()) - p.begin());
                if (self.inverted) best = static_cast<std::size_t>(std::min_element(p.begin(), p.end()) - p.begin());
                double c = self.confidence.value_or(0.9);
                // With three classes and confidence 0.8, the chosen class gets 0.8 and the other
                // two 0.1 each. A single class gets 1, which also avoids a division by zero.
                std::fill(p.begin(), p.end(), k > 1 ? (1 - c) / static_cast<double>(k - 1) : 1.0);
                p[best] = k > 1 ? c : 1.0;
            }
            out.push_back(std::move(p));
        }
        return out;
    };
    return learner;
}

namespace {

// Without a Calls the learner passes through unwrapped.
Learner counted(Learner learner, const std::shared_ptr<Calls>& calls) {
    if (!calls) return learner;
    auto inner = learner.evaluate;
    learner.evaluate = [inner, calls](const FeatureRows& rows) {
        calls->batches.push_back(rows.size());
        return inner(rows);
    };
    return learner;
}

}  // namespace

Learners::Trees treesOf(Memorizer memorizer, std::shared_ptr<Calls> calls) {
    return [memorizer, calls](const FeatureRows& rows, const std::vector<double>& targets,
                              const std::vector<std::string>& classes, bool) {
        if (calls) {
            ++calls->count;
            calls->rows.push_back(rows.size());
            calls->targets.push_back(targets.size());
        }
        return counted(memorizer(rows, targets, classes), calls);
    };
}

Learners::Ivrel ivrelOf(Memorizer memorizer, std::shared_ptr<Calls> calls) {
    return [memorizer, calls](const FeatureRows& rows, const std::vector<double>& targets,
                              const std::vector<std::string>& classes, const std::vector<bool>&) {
        if (calls) {
            ++calls->count;
            calls->rows.push_back(rows.size());
            calls->targets.push_back(targets.size());
        }
        return counted(memorizer(rows, targets, classes), calls);
    };
}

Grid trainingTable(int rows,
                   const std::function<std::string(int i, int x, const std::string& kind, Seeded& random)>& outcome,
                   int perDay) {
    static const char* const kinds[] = {"Red", "Green", "Blue"};
    const std::int64_t base = daysFromCivil(2024, 1, 1);
    Seeded random;
    std::vector<std::vector<std::string>> cells{{"ID", "x", "Kind", "Start", "Outcome"}};
    cells.reserve(static_cast<std::size_t>(rows) + 1);
    for (int i = 0; i < rows; ++i) {
        // x, then kind, then whatever `outcome` draws come from one stream, so an outcome that
        // draws changes the later rows.
        int x = static_cast<int>(random.draw(0, 10));
        std::string kind = kinds[random.draw(0, 3)];
        std::string result = outcome(i, x, kind, random);
        // Whole division: with perDay 5, rows 0 to 4 start on 2024-01-01 and row 5 on 2024-01-02.
        cells.push_back({cformat("R-%05d", i), std::to_string(x), kind, dayString(base + i / std::max(perDay, 1)),
                         std::move(result)});
    }
    return Grid::make(cells);
}

}  // namespace lorvane::test
