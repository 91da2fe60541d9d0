// The constructed weights make the network an in-context kernel smoother; these tests compare
// the network with that smoother computed directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "CheckpointWriter.hpp"
#include "Ivrel/Ivrel.hpp"
#include "Ivrel/IvrelLearner.hpp"
#include "Ivrel/Safetensors.hpp"
#include "Base/Seeded.hpp"

using namespace lorvane;
namespace ck = lorvane::checkpoint;
using nlohmann::json;

namespace {

const float missingCell = std::numeric_limits<float>::quiet_NaN();

const std::array<double, 19> knots{0, 0.002, 0.005, 0.01, 0.02, 0.035, 0.05, 0.075, 0.1, 0.15,
                                   0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1};
const char* const signs =
    "++++++++++++++++++++++++++++++++"
    "-++--++-++---+----++++-+-+---++-"
    "--++-++-+++-+-+-++++++++-+++-+++"
    "++++-+--++++-+--++++-+----+-+++-";

// The piecewise-linear ln(p + 0.005) through the knots: constant below 0, last segment above 1.
double logRamp(double p) {
    auto f = [](double k) { return std::log(k + 0.005); };
    if (p < 0) return f(0);
    for (std::size_t j = 0; j + 1 < knots.size(); ++j)
        if (p <= knots[j + 1] || j + 2 == knots.size())
            return f(knots[j]) + (f(knots[j + 1]) - f(knots[j])) / (knots[j + 1] - knots[j]) * (p - knots[j]);
    return 0;
}

using Matrix = std::vector<std::vector<double>>;  // rows of values

// A table of context and query rows (NaN = missing), targets and categorical flags.
struct Table {
    std::size_t columns = 0;
    std::vector<float> context, query;  // row-major
    std::vector<float> targets;         // class positions or standardized values
    std::vector<bool> categorical;
    std::size_t contextRows() const { return targets.size(); }
    std::size_t queryRows() const { return query.size() / columns; }
};

// The kernel smoother in closed form: missing cells take the context mean; each column v of
// the nv = min(128, 2 ceil(C/2)) virtual columns (column v mod C) gives the angle 0.5 x. The
// full kernel weighs context row i by softmax_i(8 ln(n) 0.5 cos(phi(q), phi(x_i))), phi folding
// (sign_v sin, cos) of every virtual column into 32 slots. The classifier adds 0.25 times the
// excess over the class prior of each one-column smoother (the first 94 virtual columns) and
// returns the first K probabilities of the softmax of the log ramp; the regressor returns the
// full kernel's weighted mean.
std::vector<std::vector<double>> smoother(const Table& t, bool classification, std::size_t classes) {
    std::size_t C = t.columns, n = t.contextRows(), m = t.queryRows();
    std::vector<double> means(C, 0.0);
    for (std::size_t c = 0; c < C; ++c) {
        double sum = 0;
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            float x = t.context[i * C + c];
            if (std::isfinite(x)) sum += x, ++count;
        }
        means[c] = sum / static_cast<double>(std::max<std::size_t>(count, 1));
    }
    std::size_t nv = std::min<std::size_t>(128, 2 * ((C + 1) / 2));
    auto angles = [&](const std::vector<float>& rows, std::size_t r) {
        std::vector<double> a(nv);
        for (std::size_t v = 0; v < nv; ++v) {
            float x = rows[r * C + v % C];
            a[v] = 0.5 * (std::isnan(x) ? means[v % C] : x);
        }
        return a;
    };
    Matrix ctx, qry;
    for (std::size_t i = 0; i < n; ++i) ctx.push_back(angles(t.context, i));
    for (std::size_t j = 0; j < m; ++j) qry.push_back(angles(t.query, j));

    std::size_t labels = classification ? 10 : 1;
    Matrix y(n, std::vector<double>(labels, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        if (classification) y[i][static_cast<std::size_t>(t.targets[i])] = 1;
        else y[i][0] = t.targets[i];
    }
    // Attention-weighted mean of the labels, for query and key features given per row.
    auto attend = [&](const Matrix& q, const Matrix& k, double headScale) {
        auto unit = [](std::vector<double> v) {
            double norm = 0;
            for (double x : v) norm += x * x;
            norm = std::max(std::sqrt(norm), 1e-30);
            for (double& x : v) x /= norm;
            return v;
        };
        Matrix keys;
        for (const auto& row : k) keys.push_back(unit(row));
        Matrix out(q.size(), std::vector<double>(labels, 0.0));
        for (std::size_t j = 0; j < q.size(); ++j) {
            auto qu = unit(q[j]);
            std::vector<double> logits(n);
            for (std::size_t i = 0; i < n; ++i) {
                double dot = 0;
                for (std::size_t d = 0; d < qu.size(); ++d) dot += qu[d] * keys[i][d];
                logits[i] = 8.0 * std::log(static_cast<double>(n)) * headScale * dot;
            }
            double top = *std::max_element(logits.begin(), logits.end()), total = 0;
            for (double& l : logits) total += (l = std::exp(l - top));
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t k2 = 0; k2 < labels; ++k2) out[j][k2] += logits[i] / total * y[i][k2];
        }
        return out;
    };
    auto folded = [&](const Matrix& a) {
        Matrix out;
        for (const auto& row : a) {
            std::vector<double> f(64, 0.0);
            for (std::size_t v = 0; v < nv; ++v) {
                f[2 * (v % 32)] += (signs[v] == '+' ? 1.0 : -1.0) * std::sin(row[v]);
                f[2 * (v % 32) + 1] += std::cos(row[v]);
            }
            out.push_back(f);
        }
        return out;
    };
    auto oneColumn = [&](const Matrix& a, std::size_t v) {
        Matrix out;
        for (const auto& row : a) out.push_back({std::sin(row[v]), std::cos(row[v])});
        return out;
    };
    Matrix p = attend(folded(qry), folded(ctx), 0.5);
    if (!classification) return p;
    std::vector<double> prior(labels, 0.0);
    for (const auto& row : y)
        for (std::size_t k = 0; k < labels; ++k) prior[k] += row[k] / static_cast<double>(n);
    for (std::size_t v = 0; v < std::min<std::size_t>(nv, 94); ++v) {
        Matrix pv = attend(oneColumn(qry, v), oneColumn(ctx, v), 0.5);
        for (std::size_t j = 0; j < m; ++j)
            for (std::size_t k = 0; k < labels; ++k) p[j][k] += 0.25 * (pv[j][k] - prior[k]);
    }
    Matrix probabilities;
    for (const auto& row : p) {
        std::vector<double> z(classes);
        for (std::size_t k = 0; k < classes; ++k) z[k] = logRamp(row[k]);
        double top = *std::max_element(z.begin(), z.end()), total = 0;
        for (double& x : z) total += (x = std::exp(x - top));
        for (double& x : z) x /= total;
        probabilities.push_back(z);
    }
    return probabilities;
}

// The learner's decoding of each row's raw outputs (a standardized estimate for the regressor).
std::vector<std::vector<double>> decode(const std::vector<float>& out, bool classification, std::size_t classes) {
    std::vector<std::vector<double>> rows;
    std::size_t width = classification ? 10 : 999;
    for (std::size_t r = 0; r * width < out.size(); ++r) {
        std::span<const float> row(out.data() + r * width, width);
        if (classification) rows.push_back(decodeClasses(row, classes));
        else rows.push_back({decodeEstimate(row, 0, 1)});
    }
    return rows;
}

double uniform(Seeded& g) { return static_cast<double>(g.next() >> 40) / 16777216.0; }

// Standardized-looking numbers in [-4, 4] and category codes from 4 levels, with missing cells;
// the class follows a smooth rule of the first and last columns, and every class occurs.
Table draw(std::uint64_t seed, std::size_t columns, std::vector<std::size_t> categoricalColumns, std::size_t classes,
           std::size_t contextRows, std::size_t queryRows, double missing = 0.1) {
    Seeded g{seed};
    Table t;
    t.columns = columns;
    t.categorical.assign(columns, false);
    for (auto c : categoricalColumns) t.categorical[c] = true;
    auto row = [&](std::vector<float>& out) {
        std::vector<double> filled;
        for (std::size_t c = 0; c < columns; ++c) {
            double v = t.categorical[c] ? (std::floor(uniform(g) * 4) - 1.5) * 0.875
                                        : std::clamp((uniform(g) + uniform(g) + uniform(g) - 1.5) * 2.0, -4.0, 4.0);
            filled.push_back(v);
            out.push_back(uniform(g) < missing ? missingCell : static_cast<float>(v));
        }
        return filled;
    };
    std::vector<double> score;
    for (std::size_t i = 0; i < contextRows; ++i) {
        auto f = row(t.context);
        score.push_back(std::sin(f[0]) + 0.5 * f[columns - 1] + 0.3 * (uniform(g) - 0.5));
    }
    for (std::size_t j = 0; j < queryRows; ++j) row(t.query);
    for (std::size_t i = 0; i < contextRows; ++i) {
        if (classes == 0) {
            t.targets.push_back(static_cast<float>(score[i]));
        } else {
            double position = std::floor((score[i] + 1.5) / 3.0 * static_cast<double>(classes));
            t.targets.push_back(static_cast<float>(std::clamp(position, 0.0, double(classes - 1))));
        }
    }
    for (std::size_t k = 0; k < classes; ++k) t.targets[k] = static_cast<float>(k);
    if (classes == 0) {  // standardize
        double mean = 0, var = 0;
        for (float y : t.targets) mean += y;
        mean /= static_cast<double>(contextRows);
        for (float y : t.targets) var += (y - mean) * (y - mean);
        double sd = std::sqrt(var / static_cast<double>(contextRows - 1));
        for (float& y : t.targets) y = static_cast<float>((y - mean) / sd);
    }
    return t;
}

// Rebuilding 13 million weights takes a moment, so each model is made once per program; fit
// replaces everything an earlier fit left.
Ivrel& model(bool classification, ck::Storage storage = ck::Storage::f32) {
    static std::map<std::pair<bool, ck::Storage>, Ivrel> made;
    auto key = std::pair{classification, storage};
    auto it = made.find(key);
    if (it == made.end())
        it = made.emplace(key, Ivrel(readSafetensors(ck::bytes(ck::constructed(classification), storage)), classification, 4))
                 .first;
    return it->second;
}

std::vector<float> run(bool classification, const Table& t, ck::Storage storage = ck::Storage::f32) {
    Ivrel& net = model(classification, storage);
    net.fit(t.context, t.targets, t.categorical);
    return net.predict(t.query);
}

void expectClose(const std::vector<std::vector<double>>& actual, const std::vector<std::vector<double>>& expected,
                 double tolerance, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t r = 0; r < actual.size(); ++r) {
        ASSERT_EQ(actual[r].size(), expected[r].size()) << what;
        for (std::size_t k = 0; k < actual[r].size(); ++k)
            EXPECT_NEAR(actual[r][k], expected[r][k], tolerance * std::max(1.0, std::fabs(expected[r][k])))
                << what << ", row " << r << ", output " << k;
    }
}

struct Case {
    std::size_t columns;
    std::vector<std::size_t> categorical;
    std::size_t classes;  // 0: a number target
    std::size_t contextRows;
};

const Case cases[] = {
    {1, {}, 2, 120}, {2, {1}, 3, 100}, {13, {2, 9}, 10, 120}, {45, {}, 2, 60}, {100, {7, 50, 99}, 3, 60},
};

}  // namespace

TEST(IvrelConstructed, ClassifierIsTheKernelSmoother) {
    for (const auto& c : cases) {
        SCOPED_TRACE("columns " + std::to_string(c.columns));
        Table t = draw(100 + c.columns, c.columns, c.categorical, c.classes, c.contextRows, 10);
        std::vector<float> out = run(true, t);
        expectClose(decode(out, true, c.classes), smoother(t, true, c.classes), 1e-4, "probabilities");
        // Logits past the class count stay at the ramp's floor, ln 0.005.
        for (std::size_t r = 0; r < t.queryRows(); ++r)
            for (std::size_t k = c.classes; k < 10; ++k) EXPECT_NEAR(out[r * 10 + k], std::log(0.005), 1e-3);
    }
}

TEST(IvrelConstructed, RegressorOutputsAreAllTheKernelMean) {
    for (const auto& c : cases) {
        SCOPED_TRACE("columns " + std::to_string(c.columns));
        Table t = draw(200 + c.columns, c.columns, c.categorical, 0, c.contextRows, 10);
        std::vector<float> out = run(false, t);
        auto expected = smoother(t, false, 0);
        ASSERT_EQ(out.size(), 999 * t.queryRows());
        for (std::size_t r = 0; r < t.queryRows(); ++r) {
            auto [lo, hi] = std::minmax_element(out.begin() + long(r * 999), out.begin() + long((r + 1) * 999));
            EXPECT_NEAR(*lo, expected[r][0], 1e-4 * std::max(1.0, std::fabs(expected[r][0]))) << "row " << r;
            EXPECT_NEAR(*hi, expected[r][0], 1e-4 * std::max(1.0, std::fabs(expected[r][0]))) << "row " << r;
        }
    }
}

// The smoother above against the reference's closed form, on the constructed learner vectors.
TEST(IvrelConstructed, SmootherIsTheReferenceClosedForm) {
    for (const char* name : {"constructed-learner-classifier", "constructed-learner-regressor"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(LORVANE_TEST_DATA) + "/ivrel/" + name + ".json");
        json v = json::parse(in);
        bool classification = v["model"] == "classifier";
        Table t;
        t.columns = v["columns"];
        for (const auto& x : v["context"]["values"]) t.context.push_back(x.is_null() ? missingCell : x.get<float>());
        for (const auto& x : v["query"]["values"]) t.query.push_back(x.is_null() ? missingCell : x.get<float>());
        for (const auto& x : v["categorical"]) t.categorical.push_back(x.get<bool>());
        double mean = v["mean"], spread = v["std"];
        for (const auto& x : v["context"]["targets"])
            t.targets.push_back(static_cast<float>(classification ? x.get<double>() : (x.get<double>() - mean) / spread));
        auto closed = smoother(t, classification, v["classes"].size());
        ASSERT_EQ(closed.size(), v["closed_form"].size());
        for (std::size_t r = 0; r < closed.size(); ++r) {
            const json& form = v["closed_form"][r];
            for (std::size_t k = 0; k < closed[r].size(); ++k) {
                double want = classification ? form[k].get<double>() : form.get<double>();
                double have = classification ? closed[r][k] : mean + spread * closed[r][k];
                EXPECT_NEAR(have, want, 1e-6 * std::max(classification ? 1.0 : spread, std::fabs(want))) << "row " << r;
            }
        }
    }
}

TEST(IvrelConstructed, OutputsStayFiniteForColumnCountsAroundEveryLayoutEdge) {
    // Edges: odd counts wrap, 32 slots of the full kernel, 64 readout pairs, 94 one-column heads.
    Ivrel& net = model(true);
    for (std::size_t columns : {1, 2, 3, 31, 32, 33, 63, 64, 65, 94, 95}) {
        Table t = draw(300 + columns, columns, {columns / 2}, 2, 12, 3, 0.3);
        net.fit(t.context, t.targets, t.categorical);
        std::vector<float> out = net.predict(t.query);
        ASSERT_EQ(out.size(), 30u);
        for (float x : out) ASSERT_TRUE(std::isfinite(x)) << columns << " columns";
        // A logit is the ramp of a probability-like score: never below the floor.
        for (float x : out) ASSERT_GE(x, std::log(0.005) - 1e-3) << columns << " columns";
    }
}

// What users get: the float16 files move the outputs by a few thousandths at most.
TEST(IvrelConstructed, Float16FilesStayCloseToTheSmoother) {
    Table classes = draw(7, 13, {2}, 3, 200, 16);
    expectClose(decode(run(true, classes, ck::Storage::f16), true, 3), smoother(classes, true, 3), 5e-3,
                "float16 classifier");
    Table numbers = draw(8, 13, {2}, 0, 200, 16);
    expectClose(decode(run(false, numbers, ck::Storage::f16), false, 0), smoother(numbers, false, 0),
                5e-3, "float16 regressor");
}
