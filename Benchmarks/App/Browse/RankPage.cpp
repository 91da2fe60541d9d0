// The Rank page with 100,000 ranked candidates, drawn headless: the time from the ranking's
// end (the workspace publishes `ranked`) to a drawn list, and one page of scrolling. A frame
// of scrolling should stay under 16 ms; the slowest one is reported as `worst_ms`.
#include <benchmark/benchmark.h>

#include <QListView>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <memory>

#include "BenchmarkMain.hpp"
#include "Browse/RankView.hpp"
#include "Harness.hpp"
#include "Kit/ViewTest.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

constexpr int candidateCount = 100000;

// A workspace whose project holds 100,000 candidates, ranked once, on the Rank page.
struct RankedPage {
    Harness h{true};
    Bridge bridge{*h.ws};
    SearchFocus focus;
    // Declared after the workspace, bridge and focus it uses, so it is destroyed before them.
    std::unique_ptr<RankView> view;
    std::vector<Answer> answers;

    RankedPage() {
        viewApplication();
        std::vector<Row> past;
        // Row 3 becomes "3", "3", "Red", "No" and row 100 becomes "100", "3", "Blue", "Yes", so
        // both outcomes occur in the training rows.
        for (int i = 0; i < 2000; ++i)
            past.push_back({std::to_string(i), std::to_string(i % 97), i % 2 ? "Red" : "Blue", i % 3 ? "Yes" : "No"});
        const Grid grid = smallTable(past);
        Project project = projectFor(grid);
        project.page = Page::rank;
        // The last cell, the outcome, stays empty. Candidate 90 is "C-90", "1", "Green", and
        // "Green" never occurs in the past rows.
        for (int i = 0; i < candidateCount; ++i)
            project.candidates.push_back(
                {"C-" + std::to_string(i), std::to_string(i % 89), i % 3 ? "Red" : "Green", ""});
        // Has to be in place before `activate`, which leads to the training that calls it.
        h.fakes.worker.train = [](const Grid&, const lorvane::Setup&, bool, bool) {
            ScriptedWorker::Model model;
            model.report = ScriptedWorker::reportNamed("Trees", false);
            model.report.calibrated = true;
            model.score = [](const std::vector<Row>& rows) {
                std::vector<Answer> scored = ScriptedWorker::firstCell(rows);
                // Scatters the scores so that rows do not arrive in ranked order: index 1 gets
                // 0.919 and index 2 gets 0.838. 7919 shares no factor with 1000, so the values
                // repeat only after 1000 rows, and the index starts again with each call.
                for (std::size_t i = 0; i < scored.size(); ++i) scored[i].value = static_cast<double>((i * 7919) % 1000) / 1000;
                return scored;
            };
            return model;
        };
        h.ws->activate(grid, std::move(project));
        h.advance(5000);
        // Kept as the source from which each iteration of the drawing benchmark publishes a new
        // copy.
        answers = h.ws->ranked();
        view = std::make_unique<RankView>(bridge, focus);
        view->resize(1100, 760);
        view->show();
        processQueued();
    }
};

RankedPage& page() {
    // Built on the first call and then shared by both benchmarks. They call this before their
    // loops, so the costly set-up is not timed.
    static RankedPage made;
    return made;
}

void BM_RankPageDrawAfterRanking(benchmark::State& state) {
    RankedPage& p = page();
    // Without a full ranking the loop would time a shorter list, so the run is reported as an
    // error instead.
    if (p.answers.size() != static_cast<std::size_t>(candidateCount)) {
        state.SkipWithError("the ranking did not finish");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // `setRanked` is handed its own vector, and copying 100,000 answers must not count as
        // drawing.
        std::vector<Answer> fresh = p.answers;
        state.ResumeTiming();
        p.h.ws->setRanked(std::move(fresh));
        // Delivers what the publication queued before the repaint, which then draws synchronously
        // within the timed part.
        processQueued();
        p.view->list()->viewport()->repaint();
    }
    state.counters["rows"] = static_cast<double>(p.view->model()->rowCount());
}
BENCHMARK(BM_RankPageDrawAfterRanking)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RankPageScrollOnePage(benchmark::State& state) {
    RankedPage& p = page();
    QScrollBar* bar = p.view->list()->verticalScrollBar();
    bar->setValue(0);
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int next = bar->value() + bar->pageStep();
        // Goes back to the top rather than stopping at the end, where nothing would move. With a
        // maximum of 1000 and a step of 300 the positions are 300, 600, 900, then 0.
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        p.view->list()->viewport()->repaint();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, ms);
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_RankPageScrollOnePage)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

LORVANE_BENCHMARK_MAIN()
