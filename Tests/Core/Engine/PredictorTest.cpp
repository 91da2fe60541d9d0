#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "Base/Cancel.hpp"
#include "Project/Demo.hpp"
#include "FailureText.hpp"
#include "Base/Numbers.hpp"
#include "Engine/Predictor.hpp"
#include "Learners/StandardLearners.hpp"
#include "Engine/Split.hpp"
#include "StandIns.hpp"
#include "Base/Today.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// The two escaped bytes are a middle dot in UTF-8. The space after them is needed: a hex escape
// swallows every hex digit that follows, and the "b" of "boosted" is one.
const char* const treesEngine = "XGBoost \xC2\xB7 boosted trees";
const char* const ivrelEngine = "Ivrel Small \xC2\xB7 1.0.1";
// Serves as today for the demo projects, and as the newest day in the table with missing markers.
const std::int64_t sampleDay = daysFromCivil(2025, 6, 1);

// Turns a performance into a number where lower is better, whichever way its metric runs. 12 hits
// against 9 become -12 and -9, so the 12 hits cost less; an error of 3.5 stays 3.5.
double costOf(const Performance& p) { return p.higher ? -p.value() : p.value(); }

// The dated flag matters beyond the split: with a start column the predictor trains a second time
// after validation, without one it keeps the validated model. Tests that count trainings or
// training rows depend on this.
lorvane::Setup setupFor(Mode mode, bool dated) {
    lorvane::Setup s;
    s.target = outcomeColumn;
    s.mode = mode;
    s.inputs = {xColumn, kindColumn};
    if (dated) s.start = startColumn;
    s.cutoff = "2030-01-01";
    return s;
}

// "Yes" exactly when x is at least 5: a memorizer answers it perfectly.
std::string sharp(int, int x, const std::string&, Seeded&) { return x >= 5 ? "Yes" : "No"; }

// "Yes" with probability x / 10.
std::string noisy(int, int x, const std::string&, Seeded& random) { return random.draw(0, 10) < x ? "Yes" : "No"; }

// A number rising with x, plus noise.
std::string amount(int, int x, const std::string& kind, Seeded& random) {
    // For x = 3 and "Red" this is 137 plus the draw, so one step of x outweighs both the kind and
    // the noise.
    return std::to_string(100 + 10 * x + (kind == "Red" ? 7 : 0) + random.draw(0, 5));
}

// The call counters are shared pointers so that the test can still read them after the learners
// have been handed to a predictor. Leaving one null means that nothing is counted for that engine.
Learners memorizers(Memorizer trees = {}, std::optional<Memorizer> ivrel = std::nullopt,
                    std::shared_ptr<Calls> treeCalls = nullptr, std::shared_ptr<Calls> ivrelCalls = nullptr) {
    Learners learners;
    learners.trees = treesOf(trees, std::move(treeCalls));
    // Without a challenger the slot stays empty, and the trees compete with the rules alone.
    if (ivrel) learners.ivrel = ivrelOf(*ivrel, std::move(ivrelCalls));
    return learners;
}

// A learner that answers every row with the same output.
Learners constant(std::vector<double> output) {
    // The output is not checked against the number of classes here, so a test can pass one of the
    // wrong width or with a NaN to reach the predictor's own checks.
    Learners learners;
    learners.trees = [output](const FeatureRows& rows, const std::vector<double>&, const std::vector<std::string>&, bool) {
        Learner learner;
        learner.name = "Constant";
        learner.count = static_cast<int>(rows.size());
        // The output is captured by value because the learner is used long after this function has
        // returned.
        learner.evaluate = [output](const FeatureRows& input) { return LearnerOutputs(input.size(), output); };
        return learner;
    };
    return learners;
}

// Rebuilds the date range shown in a comparison, from the earliest to the latest day with an en
// dash between. The samples need not be sorted but must not be empty, since both iterators are
// dereferenced.
std::string dates(const std::vector<Sample>& samples) {
    auto [first, last] = std::minmax_element(samples.begin(), samples.end(),
                                             [](const Sample& a, const Sample& b) { return a.day < b.day; });
    return dayString(first->day) + " \xE2\x80\x93 " + dayString(last->day);
}

}  // namespace

// A full run on undated records with a capacity and a focus class. There is no second training
// here, so both reports must count exactly the training part.
TEST(Predictor, CustomersClassOutcomeWithCapacity) {
    // The pin comes before the demo is made, so that whatever depends on today's date comes out
    // the same on each run.
    TodayPin pin(sampleDay);
    auto sample = Demo::make("Customers");
    const auto& setup = sample.project.setup;
    Split split = Split::make(sample.table, setup);
    Predictor predictor(sample.table, setup, false, false, standardLearners());

    const Report& ml = *predictor.mlReport();
    const Report& rule = *predictor.ruleReport();
    // Compares addresses: the active report has to be the model report itself, not an equal copy.
    EXPECT_EQ(&predictor.report(), &ml);
    EXPECT_EQ(ml.engine, treesEngine);
    EXPECT_EQ(ml.method, "Stratified");
    EXPECT_EQ(ml.classes, (std::vector<std::string>{"No", "Yes"}));
    EXPECT_EQ(ml.positive, "Yes");
    // The focus is a position in the class list, so with {"No", "Yes"} the class "Yes" is 1.
    EXPECT_EQ(predictor.focus(), 1);
    EXPECT_EQ(ml.train, static_cast<int>(split.train.size()));
    EXPECT_EQ(ml.total, 1200);
    // Capacity 20 with a focus class: every test sample is measured.
    EXPECT_EQ(ml.tested, static_cast<int>(split.test.size()));
    EXPECT_FALSE(ml.preliminary || ml.goal || ml.usingRule || ml.ruleChanged);

    ASSERT_TRUE(ml.comparison);
    const Comparison& c = *ml.comparison;
    EXPECT_EQ(c.model, treesEngine);
    EXPECT_EQ(c.rule, predictor.rule()->name);
    EXPECT_EQ(c.dates, "No time order");
    EXPECT_EQ(c.workload, "Top 20 \xC2\xB7 whole list");
    EXPECT_EQ(c.ml.metric, "Hits");
    EXPECT_EQ(c.ml.reviewed, 20);
    EXPECT_EQ(ml.summary, c.summary());
    // Strictly lower cost is required of the model, while the rule below needs only an equal one.
    // With 12 hits each, -12 < -12 fails and -12 <= -12 holds, so a tie goes to the simpler rule.
    EXPECT_EQ(ml.reliable, costOf(c.ml) < costOf(c.simple));
    // Reads oddly but states an implication: it fails only if the model is called calibrated
    // without being reliable.
    EXPECT_EQ(ml.calibrated, ml.reliable && ml.calibrated);

    EXPECT_EQ(rule.engine, predictor.rule()->name);
    EXPECT_EQ(rule.train, static_cast<int>(split.train.size()));
    EXPECT_TRUE(rule.usingRule);
    EXPECT_FALSE(rule.calibrated || rule.ruleChanged);
    EXPECT_EQ(rule.reliable, costOf(c.simple) <= costOf(c.ml));
    EXPECT_EQ(rule.summary, ml.summary);
    // Both reports carry the same comparison, so switching between them never changes the measured
    // figures.
    EXPECT_EQ(rule.comparison, ml.comparison);
    EXPECT_EQ(rule.tested, ml.tested);
    EXPECT_EQ(rule.method, ml.method);
    EXPECT_FALSE(predictor.sale());

    auto answers = predictor.score(sample.project.candidates);
    ASSERT_EQ(answers.size(), sample.project.candidates.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // The id is the position in the list passed in, which lets a caller match answers to
        // candidates.
        EXPECT_EQ(answers[i].id, static_cast<int>(i));
        EXPECT_EQ(answers[i].row, sample.project.candidates[i]);
        // With a focus class the label is that class for every row, however small its probability;
        // the value carries the ranking.
        EXPECT_EQ(answers[i].label, "Yes");
        EXPECT_GE(answers[i].value, 0.0);
        EXPECT_LE(answers[i].value, 1.0);
        EXPECT_FALSE(answers[i].estimated || answers[i].calculated);
    }
    // The wording depends on calibration: 0.73 reads "73% for Yes" when calibrated and "0.73 score
    // for Yes" when not, so that a bare score is never shown as a percentage.
    EXPECT_EQ(answers[0].display(ml), cformat(ml.calibrated ? "%.0f%% for Yes" : "%.2f score for Yes",
                                              ml.calibrated ? answers[0].value * 100 : answers[0].value));
}

// A full run in goal mode on dated records, where two things are added: the second training on all
// usable records and a model for the amount.
TEST(Predictor, SneakersGoalByDateRefitsAndLearnsTheAmount) {
    TodayPin pin(sampleDay);
    auto sample = Demo::make("Sneakers");
    const auto& setup = sample.project.setup;
    Split split = Split::make(sample.table, setup);
    Predictor predictor(sample.table, setup, false, false, standardLearners());

    const Report& ml = *predictor.mlReport();
    EXPECT_EQ(ml.method, "Chronological");
    EXPECT_TRUE(ml.goal);
    EXPECT_EQ(ml.positive, "Yes");
    // Refitted on every usable record; the rule rebuilt on all of them too.
    EXPECT_EQ(ml.train, static_cast<int>(split.all.size()));
    EXPECT_EQ(predictor.ruleReport()->train, static_cast<int>(split.all.size()));
    ASSERT_TRUE(ml.comparison);
    // The comparison covers the test part only, even though the reported model is trained on all
    // records, so its dates come from the test samples.
    EXPECT_EQ(ml.comparison->dates, dates(split.test));
    EXPECT_EQ(ml.comparison->workload, "Top 5 \xC2\xB7 month");
    EXPECT_EQ(ml.tested, static_cast<int>(split.test.size()));

    ASSERT_TRUE(predictor.sale());
    auto answers = predictor.score(sample.project.candidates);
    ASSERT_FALSE(answers.empty());
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer.estimated);
        // The estimate goes into the target cell of a copy, because the answer must keep the row
        // as it was given. Running the setup's own calculation on that copy has to give the same
        // result as the answer's calculated value.
        Row copy = answer.row;
        copy[static_cast<std::size_t>(setup.target)] = doubleText(*answer.estimated);
        EXPECT_EQ(answer.calculated, setup.computed(copy));
        EXPECT_EQ(answer.label, "Yes");
    }
    // Goal answers show the score alone.
    EXPECT_EQ(answers[0].display(ml), ml.calibrated ? cformat("%.0f%%", answers[0].value * 100)
                                                    : cformat("%.2f score", answers[0].value));
}

// A quick run trains the trees and stops there: nothing is tested, compared or calibrated, and no
// rule is built. The setup asks for the rule on purpose, to show that the request has no effect
// while there is no rule report.
TEST(Predictor, QuickRunStopsAfterTheTrees) {
    TodayPin pin(sampleDay);
    auto sample = Demo::make("Customers");
    // A copy rather than a reference, since the decision is changed on the next line.
    auto setup = sample.project.setup;
    setup.decision->useRule = true;
    Split split = Split::make(sample.table, setup);

    Predictor quick(sample.table, setup, true, false, standardLearners());
    const Report& report = quick.report();
    EXPECT_TRUE(report.preliminary);
    EXPECT_EQ(report.tested, 0);
    EXPECT_FALSE(report.comparison);
    EXPECT_EQ(report.summary, "");
    EXPECT_FALSE(report.reliable || report.calibrated || report.usingRule);
    // Quick training reads at most the first 3000 training samples, so a smaller training part is
    // used whole.
    EXPECT_EQ(report.train, static_cast<int>(std::min<std::size_t>(3000, split.train.size())));
    EXPECT_FALSE(quick.rule() || quick.ruleReport() || quick.sale());
    // No rule report to switch to: the model report stays active.
    EXPECT_EQ(&quick.chooseRule(true), &*quick.mlReport());

    Predictor full(sample.table, setup, false, false, standardLearners());
    // With a rule report present, the same setup makes the rule active from the start.
    EXPECT_TRUE(full.report().usingRule);
    EXPECT_EQ(&full.report(), &*full.ruleReport());
    // The choice can be flipped after training in both directions; each call returns the report
    // that is now active.
    EXPECT_FALSE(full.chooseRule(false).usingRule);
    EXPECT_TRUE(full.chooseRule(true).usingRule);
}

// Number outcomes have no classes, so nothing can be a focus or be calibrated. The metric follows
// the decision: an average error over all records without a capacity, the total of the selected
// records with one.
TEST(Predictor, NumberOutcomeWithAndWithoutCapacity) {
    Grid table = trainingTable(300, amount);
    auto setup = setupFor(Mode::value, false);
    Predictor all(table, setup, false, false, standardLearners());
    const Report& report = all.report();
    EXPECT_TRUE(report.classes.empty());
    EXPECT_EQ(report.positive, "");
    EXPECT_EQ(report.method, "Random");
    EXPECT_FALSE(report.calibrated);
    ASSERT_TRUE(report.comparison);
    EXPECT_EQ(report.comparison->ml.metric, "Mean absolute error");
    EXPECT_EQ(report.comparison->workload, "All records");
    auto answers = all.score({table.row(0).strings(), table.row(1).strings()});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].label, "");
    EXPECT_EQ(answers[0].display(report), fmt(answers[0].value));
    // The tolerance is only a little wider than one step of x, which moves the amount by 10, so a
    // model that ignored x would miss it for most values.
    EXPECT_NEAR(answers[0].value, *number(table.cell(0, outcomeColumn)), 15);

    Decision decision;
    decision.capacity = 5;
    setup.decision = decision;
    Predictor top(table, setup, false, false, standardLearners());
    EXPECT_EQ(top.report().comparison->ml.metric, "Total selected");
    EXPECT_EQ(top.report().comparison->workload, "Top 5 \xC2\xB7 whole list");
    // Picking the top 5 is a matter of ranking the whole list, so the full test part is measured.
    EXPECT_EQ(top.report().tested, static_cast<int>(Split::make(table, setup).test.size()));
}

// Each case must fail inside the constructor with exactly this text. The cases cover the setup,
// the outcomes, the training itself and what the trained model returns.
TEST(Predictor, ErrorMessages) {
    Grid classes = trainingTable(300, sharp);
    struct Case {
        const char* name;
        Grid table;
        lorvane::Setup setup;
        Learners learners;
        std::string message;
    };
    // Applies one change to a fresh valid setup, so that a case differs from a working run in that
    // point alone.
    auto setupWith = [](auto change) {
        auto s = setupFor(Mode::category, false);
        change(s);
        return s;
    };
    Learners failingTrees;
    failingTrees.trees = [](const FeatureRows&, const std::vector<double>&, const std::vector<std::string>&, bool) -> Learner {
        throw Failure("Trainer refused");
    };
    Learners brokenModel = constant({0.5, 0.5});
    // The capture copies the old trainer before the assignment replaces it, so the new one does
    // not call itself. Training succeeds and the error comes only when the model is evaluated,
    // which is a later step than in the case above.
    brokenModel.trees = [inner = brokenModel.trees](const FeatureRows& r, const std::vector<double>& t,
                                                    const std::vector<std::string>& c, bool q) {
        Learner learner = inner(r, t, c, q);
        learner.evaluate = [](const FeatureRows&) -> LearnerOutputs { throw Failure("Model broke"); };
        return learner;
    };
    std::vector<Case> cases = {
        {"no inputs", classes, setupWith([](auto& s) { s.inputs.clear(); }), memorizers(), "Select inputs to begin."},
        {"missing class", classes, setupWith([](auto& s) { s.positive = "Maybe"; }), memorizers(),
         "Requested category is absent from training. Check the target or ranking class."},
        {"51 classes", trainingTable(612, [](int i, int, const std::string&, Seeded&) { return "c" + std::to_string(i % 51); }),
         setupFor(Mode::category, false), memorizers(),
         "More than 50 categories. Choose a numerical target or fewer classes."},
        // Distinct texts, one number.
        {"equal numbers", trainingTable(300, [](int i, int, const std::string&, Seeded&) { return i % 2 ? "5" : "5.0"; }),
         setupFor(Mode::value, false), memorizers(), "Too few distinct outcomes in the sample."},
        {"huge number", trainingTable(300, [](int i, int x, const std::string&, Seeded&) {
             return i % 10 == 7 ? std::string("1e30") : std::to_string(x);
         }), setupFor(Mode::value, false), memorizers(), "Too few distinct outcomes in the sample."},
        {"trees fail", classes, setupFor(Mode::category, false), failingTrees, "Trainer refused"},
        {"model evaluation fails", classes, setupFor(Mode::category, false), brokenModel, "Model broke"},
        {"wrong width", classes, setupFor(Mode::category, false), constant({1.0}), "Cannot read model output."},
        {"nonfinite output", classes, setupFor(Mode::category, false),
         constant({std::numeric_limits<double>::quiet_NaN(), 1.0}), "Nonfinite prediction"},
    };
    for (auto& c : cases) {
        // The case name is added to the output because the loop would otherwise not tell which
        // case failed.
        EXPECT_EQ(failureText([&] { Predictor(c.table, c.setup, false, false, c.learners); }), c.message) << c.name;
    }

    // 50 classes train.
    Grid fifty = trainingTable(600, [](int i, int, const std::string&, Seeded&) { return "c" + std::to_string(i % 50); });
    // 600 records over 50 classes give 12 each, the same as 612 over 51 in the failing case, so
    // the number of classes is the only difference that counts.
    Predictor trained(fifty, setupFor(Mode::category, false), true, false, memorizers());
    EXPECT_EQ(trained.report().classes.size(), 50u);
}

// A quick run sees only the first 3000 training samples, while the classes come from the whole
// training part. A class that first appears later has no example to learn from, and the run is
// refused instead of training a model that could never answer it.
TEST(Predictor, QuickRunNeedsEveryClassInItsFirstRows) {
    // One "Rare" record: a class of at most 3 records lands wholly in training.
    Grid table = trainingTable(15000, [](int i, int x, const std::string&, Seeded&) {
        return i == 13000 ? std::string("Rare") : x >= 5 ? std::string("Yes") : std::string("No");
    });
    auto setup = setupFor(Mode::category, false);
    Split split = Split::make(table, setup);
    auto rare = std::find_if(split.train.begin(), split.train.end(), [](const Sample& s) { return s.label == "Rare"; });
    ASSERT_NE(rare, split.train.end());
    // The test depends on where the split puts the single "Rare" record. Were it among the first
    // 3000 samples, the quick run would succeed and the check below would fail for the wrong
    // reason.
    ASSERT_GE(rare - split.train.begin(), 3000);
    EXPECT_EQ(failureText([&] { Predictor(table, setup, true, false, memorizers()); }),
              "Too few distinct outcomes in the sample.");
    // The same table trains in a compact run that is not quick, with "Rare" as its third class.
    Predictor full(table, setup, false, true, memorizers());
    EXPECT_EQ(full.report().classes.size(), 3u);
}

// No focus and a focus on the first class must stay distinct: "No" is at position 0, which is a
// set value and not an empty one.
TEST(Predictor, PositiveLabelAndFocus) {
    Grid table = trainingTable(300, sharp);
    auto setup = setupFor(Mode::category, false);
    Predictor unfocused(table, setup, true, false, memorizers());
    EXPECT_FALSE(unfocused.focus());
    EXPECT_EQ(unfocused.report().positive, "");
    setup.positive = "No";
    Predictor focused(table, setup, true, false, memorizers());
    EXPECT_EQ(focused.focus(), 0);
    EXPECT_EQ(focused.report().positive, "No");
}

// The token is not passed to the predictor; it is found through the scope that is alive while the
// constructor runs. Cancellation must come out as its own exception type, not as a failure with a
// message.
TEST(Predictor, CancelledRuns) {
    Grid table = trainingTable(300, sharp);
    auto setup = setupFor(Mode::category, true);
    auto token = std::make_shared<CancelToken>();
    CancelScope scope(token);
    token->cancel();
    EXPECT_THROW(Predictor(table, setup, false, false, memorizers()), Cancelled);

    // Cancelled while the trees train, which do not check: the check after validation stops it.
    auto late = std::make_shared<CancelToken>();
    CancelScope inner(late);
    Learners learners = memorizers();
    // The old trainer is copied into the capture first and then called, so the trees finish
    // normally after the token is cancelled.
    learners.trees = [trees = learners.trees, late](const FeatureRows& r, const std::vector<double>& t,
                                                    const std::vector<std::string>& c, bool q) {
        late->cancel();
        return trees(r, t, c, q);
    };
    EXPECT_THROW(Predictor(table, setup, false, false, learners), Cancelled);
}

// The challenger competes with the trees on validation, first by cost and then by loss. It is
// optional, so its failures only take it out of the race, while the same failures in the trees end
// the run.
TEST(Predictor, IvrelChallenger) {
    Grid table = trainingTable(400, sharp);
    auto setup = setupFor(Mode::category, false);
    setup.positive = "Yes";
    Memorizer mild{"Trees", 0.6};
    Memorizer ivrel{ivrelEngine, 0.9};

    // Same cost (both perfect), lower loss: the challenger takes over.
    Predictor wins(table, setup, false, false, memorizers(mild, ivrel));
    // The winner's name has to reach the learner, the report and the comparison alike.
    EXPECT_EQ(wins.learner().name, ivrelEngine);
    EXPECT_EQ(wins.report().engine, ivrelEngine);
    EXPECT_EQ(wins.report().comparison->model, ivrelEngine);

    // Same cost and same loss: the trees stay.
    Memorizer twin{ivrelEngine, 0.6};
    EXPECT_EQ(Predictor(table, setup, false, false, memorizers(mild, twin)).learner().name, "Trees");
    // Worse: the trees stay.
    Memorizer poor{ivrelEngine, 0.9, true};
    EXPECT_EQ(Predictor(table, setup, false, false, memorizers(mild, poor)).learner().name, "Trees");

    // Refusals and model errors are dropped; a cancellation is not.
    Learners refusing = memorizers(mild);
    // The refusal is thrown while training. Its message is lost on purpose: the run goes on with
    // the trees and still builds the rule report.
    refusing.ivrel = [](const FeatureRows&, const std::vector<double>&, const std::vector<std::string>&,
                        const std::vector<bool>&) -> Learner { throw Failure("Use the compact engine for this table."); };
    Predictor refused(table, setup, false, false, refusing);
    EXPECT_EQ(refused.learner().name, "Trees");
    EXPECT_TRUE(refused.ruleReport());

    Learners failing = memorizers(mild, ivrel);
    failing.ivrel = [inner = failing.ivrel](const FeatureRows& r, const std::vector<double>& t,
                                            const std::vector<std::string>& c, const std::vector<bool>& m) {
        Learner learner = inner(r, t, c, m);
        // Here the challenger trains but cannot be evaluated, so it has to be dropped at the later
        // validation step as well.
        learner.evaluate = [](const FeatureRows&) -> LearnerOutputs { throw Failure("Nonfinite prediction"); };
        return learner;
    };
    EXPECT_EQ(Predictor(table, setup, false, false, failing).learner().name, "Trees");

    Learners cancelling = memorizers(mild);
    // Cancelled must pass through the code that drops a failing challenger. If it were swallowed
    // there, a cancelled run would carry on with the trees.
    cancelling.ivrel = [](const FeatureRows&, const std::vector<double>&, const std::vector<std::string>&,
                          const std::vector<bool>&) -> Learner { throw Cancelled(); };
    EXPECT_THROW(Predictor(table, setup, false, false, cancelling), Cancelled);

    // The challenger is given the trees' rows and targets and the categorical slots.
    auto calls = std::make_shared<Calls>();
    Learners seen = memorizers(mild);
    std::vector<bool> mask;
    // The mask is captured by reference so that the test can read it after the run; it is declared
    // before the predictor and outlives it.
    seen.ivrel = [&mask, calls](const FeatureRows& r, const std::vector<double>& t, const std::vector<std::string>& c,
                                const std::vector<bool>& m) {
        mask = m;
        ++calls->count;
        calls->rows.push_back(r.size());
        calls->targets.push_back(t.size());
        return Memorizer{ivrelEngine, 0.9}(r, t, c);
    };
    Predictor checked(table, setup, false, false, seen);
    EXPECT_EQ(mask, checked.map().mask);
    // One entry means one training: without dates there is no refit, and the challenger gets the
    // complete training part.
    EXPECT_EQ(calls->rows, (std::vector<std::size_t>{static_cast<std::size_t>(Split::make(table, setup).train.size())}));

    // Compact runs never ask the challenger.
    auto compactCalls = std::make_shared<Calls>();
    // The fourth argument makes the run compact. The challenger offered here would win, as it did
    // above, so the trees can only stay if it is never trained.
    Predictor compact(table, setup, false, true, memorizers(mild, ivrel, nullptr, compactCalls));
    EXPECT_EQ(compactCalls->count, 0);
    EXPECT_EQ(compact.learner().name, "Trees");
}

// Above 8192 validation samples the challenger is not even trained, which the call counter shows.
// The name alone would not tell a skipped challenger from a beaten one.
TEST(Predictor, IvrelIsSkippedOverLargeValidation) {
    // Capacity with a focus class: validation is every validation sample (more than 8192).
    Grid table = trainingTable(46000, sharp);
    auto setup = setupFor(Mode::category, false);
    setup.positive = "Yes";
    Decision decision;
    decision.capacity = 5;
    setup.decision = decision;
    // Guards the table size: with a validation part of 8192 or fewer the test would no longer
    // reach the limit.
    ASSERT_GT(Split::make(table, setup).validation.size(), 8192u);
    auto calls = std::make_shared<Calls>();
    Predictor predictor(table, setup, false, false,
                        memorizers(Memorizer{"Trees", 0.6}, Memorizer{ivrelEngine, 0.9}, nullptr, calls));
    EXPECT_EQ(calls->count, 0);
    EXPECT_EQ(predictor.learner().name, "Trees");
}

// With dates a winning challenger is trained twice, first on the training part and then on the
// refit samples. The second time it gets more targets than rows, so row i belongs to target i and
// the targets past the last row are left over.
TEST(Predictor, IvrelRefitPairsRowsWithTargetsByPosition) {
    Grid table = trainingTable(3000, sharp);
    auto setup = setupFor(Mode::category, true);
    setup.positive = "Yes";
    auto calls = std::make_shared<Calls>();
    Predictor refitted(table, setup, false, false,
                       memorizers(Memorizer{"Trees", 0.6}, Memorizer{ivrelEngine, 0.9}, nullptr, calls));
    // Stops the test here on any other count, since the lines below read the second entry of each
    // list.
    ASSERT_EQ(calls->count, 2);
    // The refit encodes at most 2048 rows but hands over every refit target.
    EXPECT_EQ(calls->rows[1], 2048u);
    EXPECT_EQ(calls->targets[1], 3000u);
    EXPECT_EQ(refitted.learner().name, ivrelEngine);
    // The report counts the rows actually learned from, 2048, and not the 3000 targets handed
    // over.
    EXPECT_EQ(refitted.report().train, 2048);

    // A refused refit keeps the validated challenger.
    Learners learners = memorizers(Memorizer{"Trees", 0.6});
    // Shared because the lambda is copied as the learners are passed around; a plain captured
    // number would be counted separately in each copy.
    auto count = std::make_shared<int>(0);
    learners.ivrel = [count](const FeatureRows& r, const std::vector<double>& t, const std::vector<std::string>& c,
                             const std::vector<bool>&) {
        // The first call trains the model that wins validation, the second is the refit and is
        // refused.
        if (++*count > 1) throw Failure("Use the compact engine for this table.");
        return Memorizer{ivrelEngine, 0.9}(r, t, c);
    };
    Predictor kept(table, setup, false, false, learners);
    EXPECT_EQ(*count, 2);
    EXPECT_EQ(kept.learner().name, ivrelEngine);
    // The count goes back to the training part, because the model in use is the one from before
    // the refused refit.
    EXPECT_EQ(kept.report().train, static_cast<int>(Split::make(table, setup).train.size()));
}

// The refit trains the winner's engine again, known by its kind: a name is only shown.
TEST(Predictor, RefitGoesBackToTheEngineThatWon) {
    Grid table = trainingTable(3000, sharp);
    auto setup = setupFor(Mode::category, true);
    setup.positive = "Yes";
    struct Case {
        const char* what;
        Memorizer trees, challenger;
        // The winner is trained twice, for validation and for the refit, and the loser once. A
        // refit that picked its engine by name would shift these counts in both cases.
        int treeTrainings, challengerTrainings;
        const char* winner;
    } cases[] = {
        {"a challenger named like the trees", {"Trees", 0.6}, {"XGBoost", 0.9}, 1, 2, "XGBoost"},
        {"trees named like the challenger", {"Ivrel Trees", 0.9}, {"Other", 0.6}, 2, 1, "Ivrel Trees"},
    };
    for (const auto& c : cases) {
        auto treeCalls = std::make_shared<Calls>(), challengerCalls = std::make_shared<Calls>();
        Predictor predictor(table, setup, false, false, memorizers(c.trees, c.challenger, treeCalls, challengerCalls));
        EXPECT_EQ(treeCalls->count, c.treeTrainings) << c.what;
        EXPECT_EQ(challengerCalls->count, c.challengerTrainings) << c.what;
        EXPECT_EQ(predictor.learner().name, c.winner) << c.what;
        // The expected kind is derived from the counts: whoever was trained twice is the winner.
        EXPECT_EQ(predictor.learner().kind, c.challengerTrainings == 2 ? Learner::Kind::ivrel : Learner::Kind::trees)
            << c.what;
    }
}

// Without dates the model and the rule keep to the training part. With dates both are built again
// on all 6000 records, except that a compact run stops at 5000.
TEST(Predictor, RefitOnlyWithDates) {
    Grid table = trainingTable(6000, noisy, 40);
    auto undated = setupFor(Mode::category, false);
    Split plain = Split::make(table, undated);
    Predictor once(table, undated, false, false, memorizers());
    EXPECT_EQ(once.report().train, static_cast<int>(plain.train.size()));
    EXPECT_EQ(once.ruleReport()->train, static_cast<int>(plain.train.size()));

    auto dated = setupFor(Mode::category, true);
    Predictor full(table, dated, false, false, memorizers());
    EXPECT_EQ(full.report().train, 6000);
    EXPECT_EQ(full.ruleReport()->train, 6000);
    Predictor compact(table, dated, false, true, memorizers());
    EXPECT_EQ(compact.report().train, 5000);

    // The seeded shuffle picks the same refit samples every time.
    std::vector<Row> rows;
    for (std::size_t r = 0; r < 50; ++r) rows.push_back(table.row(r).strings());
    Predictor again(table, dated, false, true, memorizers());
    // The labels are noisy, so a different choice of 5000 records would most likely shift some
    // rates, and the answers would no longer be equal.
    EXPECT_EQ(again.score(rows), compact.score(rows));
}

// The refit samples include the test part and so a class the validated model has never seen. The
// refit is then given up as a whole, and the classes, the model and its training count stay as
// they were validated.
TEST(Predictor, RefitAbandonedForAClassOutsideTraining) {
    // "Late" occurs only in the last days: the test part.
    Grid table = trainingTable(600, [](int i, int x, const std::string&, Seeded&) {
        return i >= 596 ? std::string("Late") : x >= 5 ? std::string("Yes") : std::string("No");
    });
    auto setup = setupFor(Mode::category, true);
    Split split = Split::make(table, setup);
    Predictor predictor(table, setup, false, false, memorizers());
    EXPECT_EQ(predictor.report().classes, (std::vector<std::string>{"No", "Yes"}));
    EXPECT_EQ(predictor.report().train, static_cast<int>(split.train.size()));
}

// A rule name in the setup overrides the choice by performance. A name that matches no rule falls
// back to the best one, and the rule report says that the rule has changed.
TEST(Predictor, RuleChoicePinnedByName) {
    TodayPin pin(sampleDay);
    auto sample = Demo::make("Customers");
    auto setup = sample.project.setup;
    Learners learners = memorizers();
    Predictor best(sample.table, setup, false, false, learners);
    const std::string chosen = best.rule()->name;
    // The pinned name must differ from the free choice, otherwise the pinned run would prove
    // nothing.
    ASSERT_NE(chosen, "Overall rate");

    setup.decision->ruleName = "Overall rate";
    Predictor pinned(sample.table, setup, false, false, learners);
    EXPECT_EQ(pinned.rule()->name, "Overall rate");
    EXPECT_EQ(pinned.ruleReport()->engine, "Overall rate");
    EXPECT_EQ(pinned.report().comparison->rule, "Overall rate");
    EXPECT_FALSE(pinned.ruleReport()->ruleChanged);

    setup.decision->ruleName = "A rule that is gone";
    Predictor gone(sample.table, setup, false, false, learners);
    EXPECT_EQ(gone.rule()->name, chosen);
    EXPECT_TRUE(gone.ruleReport()->ruleChanged);
    // The flag concerns the rule alone, so the model report does not carry it.
    EXPECT_FALSE(gone.mlReport()->ruleChanged);
}

// Each pair is a cost and a loss, and the result is the position of the winner. The order of
// candidates matters: on a full tie the earlier one stays, which is how the trees keep their place
// against an equal challenger.
TEST(Predictor, BestCandidate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using Measured = std::vector<std::pair<double, double>>;
    EXPECT_EQ(bestCandidate({{3, 1}, {2, 5}, {2, 4}}), 2u);   // lower cost, then lower loss
    EXPECT_EQ(bestCandidate({{2, 1}, {2, 1}}), 0u);           // a full tie keeps the earlier
    EXPECT_EQ(bestCandidate({{nan, 0}, {nan, 0}}), 0u);       // the first stays whatever its cost
    // 5 < NaN is false, so a plain comparison would leave the NaN in front for good. A NaN cost
    // must therefore not count as the best cost so far.
    EXPECT_EQ(bestCandidate({{nan, 0}, {5, 9}}), 1u);         // a number beats the NaN first
    EXPECT_EQ(bestCandidate({{5, 9}, {nan, 0}}), 0u);         // NaN never takes the choice
    // Two infinite costs are equal, so the loss decides, and 3 is below infinity.
    EXPECT_EQ(bestCandidate({{inf, inf}, {inf, 3}}), 1u);
    EXPECT_EQ(bestCandidate(Measured{{1, nan}, {1, 0}}), 0u); // a NaN loss still sets the best cost
}

// The outcome is random with known odds. A model that answers with the observed rates matches them
// and beats the rule, so it earns both marks; the rule report is not called calibrated even then.
TEST(Predictor, CalibratedOnlyWhenProbabilitiesMatchAndTheModelWins) {
    Grid table = trainingTable(4000, noisy);
    auto setup = setupFor(Mode::category, false);
    Predictor rates(table, setup, false, false, memorizers());
    EXPECT_TRUE(rates.report().reliable);
    EXPECT_TRUE(rates.report().calibrated);
    EXPECT_FALSE(rates.ruleReport()->calibrated);

    // Sure of every answer while often wrong: not calibrated.
    Predictor sure(table, setup, false, false, memorizers(Memorizer{"Trees", 1.0}));
    EXPECT_FALSE(sure.report().calibrated);
}

TEST(Calibration, Bins) {
    auto calibrated = [](std::vector<std::tuple<double, int, int>> groups) {
        Calibration c;
        // A group (p, n, hits) adds n samples predicted at p, the first hits of which came true.
        // (0.3, 100, 30) is thus predicted at 0.3 and observed at 30 / 100, a gap of zero.
        for (auto [p, n, hits] : groups)
            for (int i = 0; i < n; ++i) c.add(p, i < hits);
        return c.calibrated();
    };
    EXPECT_TRUE(calibrated({{0.3, 100, 30}, {0.7, 100, 70}}));
    EXPECT_FALSE(calibrated({{0.3, 100, 45}, {0.7, 100, 55}}));  // gap 0.15
    // The observed rate is exactly 0.9, so the gap is not the reason: a single filled bin is too
    // little to judge by.
    EXPECT_FALSE(calibrated({{0.9, 200, 180}}));                 // one bin only
    EXPECT_FALSE(calibrated({{0.0, 50, 0}, {1.0, 49, 49}}));     // 99 samples
    EXPECT_TRUE(calibrated({{0.0, 50, 0}, {1.0, 50, 50}}));      // 1.0 is in the last bin
    EXPECT_TRUE(calibrated({{0.0, 50, 0}, {0.2, 50, 10}}));      // 0.2 is in the second bin
    // 95 + 9 = 104 samples are enough in total, and 2 / 9 is about 0.22 against 0.2. Only the size
    // of the second bin makes this fail, as it leaves one filled bin.
    EXPECT_FALSE(calibrated({{0.0, 95, 0}, {0.2, 9, 2}}));       // a bin of 9 is not filled
}

// Each sample's index records its original position, so the results show both which samples were
// kept and in what order. The days are 5, 3, 9, 3, 1 and 7.
TEST(Predictor, Subsets) {
    std::vector<Sample> samples;
    for (int i = 0; i < 6; ++i) {
        Sample s;
        s.index = static_cast<std::size_t>(i);
        s.day = std::vector<int>{5, 3, 9, 3, 1, 7}[static_cast<std::size_t>(i)];
        samples.push_back(s);
    }
    auto order = [](const std::vector<Sample>& list) {
        std::vector<std::size_t> out;
        for (const auto& s : list) out.push_back(s.index);
        return out;
    };
    // Without dates the first samples are taken as they come.
    EXPECT_EQ(order(subset(samples, 3, false, false)), (std::vector<std::size_t>{0, 1, 2}));
    // The newest 3, oldest first; equal days keep their order.
    EXPECT_EQ(order(subset(samples, 3, false, true)), (std::vector<std::size_t>{0, 5, 2}));
    // Only index 4, on day 1, is dropped. Indexes 1 and 3 share day 3 and stay in that order,
    // which an unstable sort would not guarantee.
    EXPECT_EQ(order(subset(samples, 5, false, true)), (std::vector<std::size_t>{1, 3, 0, 5, 2}));
    // A limit above the size is not an error: all six come back, sorted by day.
    EXPECT_EQ(order(subset(samples, 10, false, true)), (std::vector<std::size_t>{4, 1, 3, 0, 5, 2}));
    // With the third argument true, neither the limit of 2 nor the dates apply, and the list comes
    // back unchanged.
    EXPECT_EQ(order(subset(samples, 2, true, true)), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
}

// Without a decision the test part is cut to 2048 samples. With a capacity the whole part counts,
// as the earlier tests with a decision show.
TEST(Predictor, TestSubsetIsCappedUnlessTheDecisionApplies) {
    Grid table = trainingTable(12000, sharp);
    auto setup = setupFor(Mode::category, false);
    ASSERT_GT(Split::make(table, setup).test.size(), 2048u);
    EXPECT_EQ(Predictor(table, setup, false, false, memorizers()).report().tested, 2048);
}

// Rows are evaluated 128 at a time: 300 rows make 128 + 128 + 44. Ids and labels have to run on
// across the batches, so the first row of the second batch has id 128 and not 0.
TEST(Predictor, ScoringInBatches) {
    Grid table = trainingTable(300, sharp);
    auto setup = setupFor(Mode::category, false);
    auto calls = std::make_shared<Calls>();
    Predictor predictor(table, setup, false, false, memorizers({}, std::nullopt, calls));
    std::vector<Row> rows;
    for (std::size_t r = 0; r < 300; ++r) rows.push_back(table.row(r).strings());
    // Training has already evaluated the model for validation and testing; without the clearing
    // those batches would be counted too.
    calls->batches.clear();
    auto answers = predictor.score(rows);
    EXPECT_EQ(calls->batches, (std::vector<std::size_t>{128, 128, 44}));
    ASSERT_EQ(answers.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(answers[static_cast<std::size_t>(i)].id, i);
        EXPECT_EQ(answers[static_cast<std::size_t>(i)].label, table.cell(static_cast<std::size_t>(i), outcomeColumn));
    }
    EXPECT_TRUE(predictor.score(std::vector<Row>{}).empty());
}

// Shows what an answer's label and value mean with and without a focus class. The fixed outputs
// make the table irrelevant beyond supplying the three classes.
TEST(Predictor, AnswerClassAndValue) {
    Grid table = trainingTable(300, [](int i, int, const std::string&, Seeded&) {
        return std::vector<std::string>{"A", "B", "C"}[static_cast<std::size_t>(i % 3)];
    });
    auto setup = setupFor(Mode::category, false);
    Row row = table.row(0).strings();
    // Without a focus class: the first of the largest.
    Predictor tie(table, setup, true, false, constant({0.4, 0.4, 0.2}));
    auto answer = tie.score({row}).at(0);
    EXPECT_EQ(answer.label, "A");
    EXPECT_DOUBLE_EQ(answer.value, 0.4);
    // With a focus class: its probability, even when another class is likelier.
    setup.positive = "C";
    Predictor focus(table, setup, true, false, constant({0.4, 0.4, 0.2}));
    answer = focus.score({row}).at(0);
    EXPECT_EQ(answer.label, "C");
    EXPECT_DOUBLE_EQ(answer.value, 0.2);
}

// An answer names the inputs that the model could not take as familiar, in column order. Four
// cells are spoiled, each in a different way, and Region is left as it was so that it must not be
// named.
TEST(Predictor, UnusualInputs) {
    TodayPin pin(sampleDay);
    auto sample = Demo::make("Customers");
    Predictor predictor(sample.table, sample.project.setup, true, false, memorizers());
    // ID, Orders, Spent, Days inactive, Channel, Region, Returned
    Row familiar = sample.project.candidates.at(0);
    // The unchanged candidate has to give no names first, otherwise the names below could not be
    // put down to the changed cells.
    EXPECT_TRUE(predictor.score({familiar}).at(0).unusual.empty());
    Row odd = familiar;
    odd[1] = "";                // empty
    odd[2] = "1000000";         // above the column's high
    odd[3] = "soon";            // not a number
    odd[4] = "Carrier pigeon";  // not among the fitted categories
    EXPECT_EQ(predictor.score({odd}).at(0).unusual,
              (std::vector<std::string>{"Orders", "Spent", "Days inactive", "Channel"}));
}

TEST(Predictor, MissingMarkersInNumberAndDateInputsAreMissing) {
    // "x" and "Start" spell missing values as a statistics tool exports them.
    std::vector<std::vector<std::string>> cells{{"x", "Start", "Outcome"}};
    for (int i = 0; i < 200; ++i) {
        // Records 3, 10, 17 and so on lose both cells at once, so the encoded number and date must
        // be missing in the same rows.
        bool missing = i % 7 == 3;
        cells.push_back({missing ? "NA" : std::to_string(i % 10), missing ? "NULL" : dayString(sampleDay - i),
                         std::to_string(100 + 10 * (i % 10))});
    }
    Grid table = Grid::make(cells);
    // The markers must not turn the columns into categories; if they did, "NA" would be a value
    // like any other.
    ASSERT_EQ(table.columns[0].kind, Kind::number);
    ASSERT_EQ(table.columns[1].kind, Kind::date);
    lorvane::Setup setup;
    setup.target = 2;
    setup.mode = Mode::value;
    setup.inputs = {0, 1};
    setup.cutoff = "2030-01-01";

    auto seen = std::make_shared<FeatureRows>();
    Learners learners;
    learners.trees = [seen](const FeatureRows& rows, const std::vector<double>& targets,
                            const std::vector<std::string>& classes, bool) {
        seen->insert(seen->end(), rows.begin(), rows.end());
        return Memorizer{}(rows, targets, classes);
    };
    Predictor predictor(table, setup, true, false, learners);
    ASSERT_EQ(predictor.map().slots(), 4u);  // x, then the date's day, month and weekday
    std::size_t missing = 0;
    for (const auto& row : *seen) {
        // A marker leaves the number and the date missing together, and nothing else is.
        EXPECT_EQ(std::isnan(row[0]), std::isnan(row[1]));
        EXPECT_EQ(std::isnan(row[1]), std::isnan(row[3]));
        missing += std::isnan(row[0]);
        // Encoded values that are present lie between -4 and 4, for the number and the date parts
        // alike.
        for (float v : row) EXPECT_TRUE(std::isnan(v) || (v >= -4 && v <= 4));
    }
    // Both sorts of row must have occurred, or the comparisons in the loop would have held without
    // testing anything.
    EXPECT_GT(missing, 0u);
    EXPECT_LT(missing, seen->size());

    Row row{"NA", "NULL", ""};
    for (float v : predictor.map().vector(RowView(row))) EXPECT_TRUE(std::isnan(v));
    // A marker is a missing input, named like an empty cell, in the date column as well.
    EXPECT_EQ(predictor.score({row}).at(0).unusual, (std::vector<std::string>{"x", "Start"}));
    // Record 3 has markers in the table, so no record carries this day. It still lies between days
    // that occur, and a date need not have been seen to be familiar.
    Row filled{"3", dayString(sampleDay - 3), ""};
    EXPECT_TRUE(predictor.score({filled}).at(0).unusual.empty());
}

// Notes follow the report that is active. The rule "x" reads an existing estimate from that column
// and, if the cell is empty, answers with an overall figure, which the note must say. With the
// model active the same empty cell gives no note.
TEST(Predictor, FallbackNoteOfTheReferenceRule) {
    Grid table = trainingTable(300, amount);
    auto setup = setupFor(Mode::value, false);
    Decision decision;
    decision.reference = xColumn;  // the existing estimate
    decision.ruleName = "x";
    decision.useRule = true;
    setup.decision = decision;
    Predictor predictor(table, setup, false, false, memorizers());
    ASSERT_EQ(predictor.rule()->name, "x");
    ASSERT_TRUE(predictor.report().usingRule);
    // The row comes from the table, so its other inputs are familiar and the x cell alone can
    // cause a note.
    Row row = table.row(0).strings();
    row[xColumn] = "";
    EXPECT_EQ(predictor.score({row}).at(0).unusual, (std::vector<std::string>{"x (using overall fallback)"}));
    row[xColumn] = "7";
    EXPECT_TRUE(predictor.score({row}).at(0).unusual.empty());
    row[xColumn] = "";
    predictor.chooseRule(false);
    EXPECT_TRUE(predictor.score({row}).at(0).unusual.empty());
}

// The model passes every check during training because its rows are complete. The check has to be
// repeated on each scoring, or the NaN would reach the caller as an answer.
TEST(Predictor, NonfiniteScoresNeverLeave) {
    Grid table = trainingTable(300, amount);
    auto setup = setupFor(Mode::value, false);
    Learners learners;
    // Fine on the complete training rows, NaN for a row with a missing input.
    learners.trees = [](const FeatureRows& rows, const std::vector<double>&, const std::vector<std::string>&, bool) {
        Learner learner;
        learner.name = "Gappy";
        learner.count = static_cast<int>(rows.size());
        learner.evaluate = [](const FeatureRows& input) {
            LearnerOutputs out;
            // Slot 0 is x, the first input of the setup; an empty cell is encoded there as NaN.
            for (const auto& row : input) out.push_back({std::isnan(row[0]) ? std::nan("") : 100.0});
            return out;
        };
        return learner;
    };
    Predictor predictor(table, setup, false, false, learners);
    Row row = table.row(0).strings();
    EXPECT_EQ(predictor.score({row}).at(0).value, 100.0);
    row[xColumn] = "";
    EXPECT_EQ(failureText([&] { predictor.score({row}); }), "Nonfinite prediction");
}

// The answer stays the same while the report changes the text: calibration chooses between a
// percentage and a score, a goal drops the class, and without a focus class the label is put in
// front.
TEST(Answer, Display) {
    Report report;
    report.classes = {"No", "Yes"};
    report.positive = "Yes";
    Answer answer;
    answer.value = 0.734;
    answer.label = "Yes";
    struct Case {
        bool calibrated, goal;
        std::string positive, expected;
    };
    for (const auto& c : std::vector<Case>{{true, false, "Yes", "73% for Yes"},
                                           {false, false, "Yes", "0.73 score for Yes"},
                                           {true, true, "Yes", "73%"},
                                           {false, true, "Yes", "0.73 score"},
                                           {false, false, "", "Yes \xC2\xB7 0.73 score"}}) {
        report.calibrated = c.calibrated;
        report.goal = c.goal;
        report.positive = c.positive;
        EXPECT_EQ(answer.display(report), c.expected);
    }
    // A report without classes is one for a number outcome, so the value is printed as a number
    // and the label, still "Yes" here, is ignored.
    Report number;
    answer.value = 1234.567;
    EXPECT_EQ(answer.display(number), fmt(1234.567));
    answer.value = 2.0;
    // A whole number is shown without decimals.
    EXPECT_EQ(answer.display(number), "2");
}

namespace {

// Goal table: 0 Start, 1 End, 2 Price, 3 x, 4 Kind. One record a day; `within`
// records sell 10 days after the start, `late` ones 45 days after, the rest never.
Grid goalTable(int within, int late) {
    const std::int64_t base = daysFromCivil(2023, 1, 1);
    std::vector<std::vector<std::string>> cells{{"Start", "End", "Price", "x", "Kind"}};
    for (int i = 0; i < 240; ++i) {
        std::string end, price;
        // With within = 20 these are records 0, 10 and so on to 190, ten priced 150 and ten priced
        // 80. 240 records leave room for 24 such sales at most, and the late ones end in 5, so the
        // two groups never meet.
        if (i % 10 == 0 && i / 10 < within) {
            end = dayString(base + i + 10);
            price = std::to_string(i % 20 == 0 ? 150 : 80);
        } else if (i % 10 == 5 && i / 10 < late) {
            // 45 days is past the horizon of 30 in the setup below, whereas the 10 days above are
            // inside it.
            end = dayString(base + i + 45);
            price = "150";
        }
        // Records that never sell keep an empty end and an empty price.
        cells.push_back({dayString(base + i), end, price, std::to_string(i % 7), i % 3 ? "Red" : "Blue"});
    }
    return Grid::make(cells);
}

// The column numbers follow the header written by goalTable, so a change in the order there has to
// be repeated here.
lorvane::Setup goalSetup() {
    lorvane::Setup s;
    s.mode = Mode::goal;
    s.start = 0;
    s.end = 1;
    s.target = 2;
    s.horizon = 30;
    s.threshold = 100;
    s.cutoff = "2030-01-01";
    s.inputs = {3, 4};
    s.positive = "No";  // goal mode ranks by "Yes" whatever this says
    return s;
}

}  // namespace

// The amount model needs 20 sales within the horizon: 20 give one, 19 do not. The five late sales
// are there in both tables and would lift 19 over the limit if they were counted.
TEST(Predictor, GoalAmountModelNeedsTwentyPositives) {
    auto setup = goalSetup();
    // The table is a temporary that is gone after this line, so the scoring below works only if
    // the predictor keeps its own copy of what it needs.
    Predictor twenty(goalTable(20, 5), setup, false, false, memorizers());
    EXPECT_EQ(twenty.report().positive, "Yes");
    EXPECT_EQ(twenty.focus(), 1);
    ASSERT_TRUE(twenty.sale());
    EXPECT_EQ(twenty.sale()->count, 20);  // late sales are not positives
    Row row{"2023-05-01", "", "", "3", "Red"};
    auto answer = twenty.score({row}).at(0);
    ASSERT_TRUE(answer.estimated);
    EXPECT_EQ(answer.calculated, *answer.estimated);  // no terms: the amount itself
    EXPECT_EQ(answer.row, row);

    Predictor nineteen(goalTable(19, 5), setup, false, false, memorizers());
    EXPECT_FALSE(nineteen.sale());
    auto plain = nineteen.score({row}).at(0);
    EXPECT_FALSE(plain.estimated || plain.calculated);

    // Terms that use every input leave the amount nothing to learn from.
    auto terms = setup;
    // The only input is also the column used by the term, so nothing is left for the amount model
    // even with 20 sales.
    terms.inputs = {3};
    terms.terms = {Formula{"+", 3, 0}};
    EXPECT_FALSE(Predictor(goalTable(20, 5), terms, false, false, memorizers()).sale());

    // A target column that is not numeric never gets an amount model.
    Grid categoryPrice = goalTable(20, 5);
    // Only the kind is changed and the cells still hold numbers, so it is the column's kind that
    // decides.
    categoryPrice.columns[2].kind = Kind::category;
    EXPECT_FALSE(Predictor(categoryPrice, setup, false, false, memorizers()).sale());
}

// Model and rule perform exactly alike here, and the tie has to go to the rule: the model is
// neither reliable nor calibrated, and the rule is reliable.
TEST(Predictor, ARuleAsGoodAsTheModel) {
    // The model answers every row with the training rates, exactly as the overall rate does.
    Learners learners;
    learners.trees = [](const FeatureRows& rows, const std::vector<double>& targets,
                        const std::vector<std::string>& classes, bool) {
        std::vector<double> rates(classes.size(), 0.0);
        // The targets are class positions stored as doubles, so they can index the counts. With 3
        // targets of 1 among 10, the rates become 0.7 and 0.3.
        for (double t : targets) rates[static_cast<std::size_t>(t)] += 1;
        for (double& r : rates) r /= static_cast<double>(targets.size());
        Learner learner;
        learner.name = "Rates";
        learner.count = static_cast<int>(rows.size());
        learner.evaluate = [rates](const FeatureRows& input) { return LearnerOutputs(input.size(), rates); };
        return learner;
    };
    Grid table = trainingTable(300, noisy);
    auto setup = setupFor(Mode::category, false);
    setup.inputs = {xColumn};
    Predictor predictor(table, setup, false, false, learners);
    ASSERT_EQ(predictor.rule()->name, "Overall rate");
    EXPECT_EQ(predictor.report().comparison->ml, predictor.report().comparison->simple);
    EXPECT_FALSE(predictor.mlReport()->reliable);
    EXPECT_FALSE(predictor.mlReport()->calibrated);
    EXPECT_TRUE(predictor.ruleReport()->reliable);
}

TEST(Predictor, WellCalibratedButNoBetterThanTheRuleIsNotCalibrated) {
    // Kind alone decides the odds; the model and the rate by kind pick the same classes.
    Grid table = trainingTable(3000, [](int, int, const std::string& kind, Seeded& random) {
        // The odds are 9 in 10 for "Red", 1 in 10 for "Blue" and 7 in 10 otherwise, all far enough
        // from one half for both sides to settle on the same class for a kind.
        int odds = kind == "Red" ? 9 : kind == "Blue" ? 1 : 7;
        return std::string(random.draw(0, 10) < odds ? "Yes" : "No");
    });
    auto setup = setupFor(Mode::category, false);
    setup.inputs = {kindColumn};
    Predictor predictor(table, setup, false, false, memorizers());
    ASSERT_EQ(predictor.rule()->name, "Rate by Kind");
    // Equal picks mean equal cost, so the model is not reliable. Its rates do match the outcomes,
    // which shows that calibration alone is not enough for the mark.
    EXPECT_FALSE(predictor.report().reliable);
    EXPECT_FALSE(predictor.report().calibrated);
}

// 1.7e308 fits in a double, but the sum of two does not, so a plain total over five selected
// records would become infinite.
TEST(Predictor, HugeTestOutcomesKeepTheReportFinite) {
    // The last days hold outcomes near the largest double: the test part only.
    Grid table = trainingTable(600, [](int i, int x, const std::string& kind, Seeded& random) {
        return i >= 570 ? std::string("1.7e308") : amount(i, x, kind, random);
    });
    auto setup = setupFor(Mode::value, true);
    Decision decision;
    decision.capacity = 5;
    setup.decision = decision;
    Split split = Split::make(table, setup);
    // If such an outcome fell into the training part, the run would test training on huge numbers
    // and not the measuring of them.
    ASSERT_TRUE(std::none_of(split.train.begin(), split.train.end(), [](const Sample& s) { return s.label == "1.7e308"; }));
    Predictor predictor(table, setup, false, false, memorizers());
    const Comparison& c = *predictor.report().comparison;
    // Both sides are checked, since the rule is totalled over the same outcomes as the model.
    for (const Performance* p : {&c.ml, &c.simple}) {
        for (const auto& [key, total] : p->totals) EXPECT_TRUE(std::isfinite(total)) << key;
        EXPECT_TRUE(std::isfinite(p->value()));
    }
    // Those outcomes are no refit targets either: the model stays the one trained on the training part.
    EXPECT_EQ(predictor.report().train, static_cast<int>(split.train.size()));
}
