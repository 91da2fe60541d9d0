// The assistant against the tests' fake servers on 127.0.0.1, headless: what an answer without
// end costs in memory and on the main thread, a 4 MB explanation shown in the Ask sheet, a
// proposal that repeats a column 10,000 times (and one at the cap of distinct columns)
// reviewed in Configure, and closing the sheet while a server floods the answer's head.
// `longest_ms` is the longest stretch the main thread spent in one turn of its event loop.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "Assistant/FakeChatServer.hpp"
#include "Assistant/IntelligenceView.hpp"
#include "Assistant/StreamingServer.hpp"
#include "Base/Failure.hpp"
#include "BenchmarkMain.hpp"
#include "PeakMemory.hpp"
#include "Kit/ViewTest.hpp"
#include "Main/PageViews.hpp"
#include "Panels/Sheet.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// Reads the CPU clock of the calling thread alone, so time it spends blocked and work done on
// other threads do not count. Seconds and nanoseconds are joined into one figure: 2 s and 500,000
// ns give 2000.5.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

using bench::peakMegabytes;
using bench::resetPeak;

// Runs the event loop until `done` holds (at most a minute), keeping the longest turn.
struct Turns {
    // Carries over from one call of `until` to the next on the same object, so a wait that should
    // not count runs on a temporary `Turns()`.
    double longest = 0;
    // Returns in the same way when `done` holds and when the minute is over, so a caller that
    // needs to know must test its condition again. The minute is checked between turns only; one
    // long turn can overrun it.
    void until(const std::function<bool()>& done) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < 60000) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            longest = std::max(longest, static_cast<double>(turn.nsecsElapsed()) / 1e6);
        }
    }
};

// The window's sheet over a workspace on virtual time, its assistant pointed at `address`.
struct AskWindow {
    Views views;
    QWidget window;
    // Built last, from the bridge and the window declared above it. Members are destroyed in
    // reverse order, so `window` goes while `views` still lives; keep this order.
    Sheet* sheet = new Sheet(views.bridge, makeContent, &window);

    // The address travels through an environment variable. It is set after `views` and `sheet`
    // have been built, so only code that reads the variable later sees it.
    AskWindow(const Grid& table, const std::string& address) {
        ::setenv("LORVANE_ASSISTANT_URL", address.c_str(), 1);
        window.resize(1120, 760);
        window.show();
        views.app().activate(table, projectFor(table));
        views.advance(1000);
    }
    // The variable belongs to the whole process: without this the address would outlive its
    // server, and two of these windows cannot hold different addresses at once.
    ~AskWindow() { ::unsetenv("LORVANE_ASSISTANT_URL"); }

    // Switches to the Ask panel and runs the event loop until the view has finished checking its
    // server. The panel's content must be an IntelligenceView: the cast gives null for any other
    // type, and the wait uses the result at once.
    IntelligenceView* open() {
        views.app().setPanel(Panel::ask);
        views.settle();
        auto* view = qobject_cast<IntelligenceView*>(sheet->panels()->content());
        Turns().until([&] { return view->availability() != Availability::checking; });
        return view;
    }
};

// Makes a header and three rows, with `costs` extra columns after the four fixed ones. With 2 the
// header ends in "Cost 0" and "Cost 1", and the second data row holds 7 to 12.
Grid table(int costs) {
    std::vector<std::vector<std::string>> cells{{"ID", "Score", "Listed", "Sold"}};
    for (int i = 0; i < costs; ++i) cells[0].push_back("Cost " + std::to_string(i));
    for (int r = 0; r < 3; ++r) {
        cells.emplace_back();
        for (std::size_t c = 0; c < cells[0].size(); ++c) cells.back().push_back(std::to_string(r * 7 + c));
    }
    return Grid::make(cells);
}

void BM_EndlessAnswer(benchmark::State& state) {
    viewApplication();
    double sent = 0, peak = 0, main = 0, longest = 0;
    std::string outcome;
    for (auto _ : state) {
        // The head gives no length and announces that the connection will close, so under HTTP
        // only that close marks the end of the body. The cast comes before the shift because 16 <<
        // 30, or 17,179,869,184, does not fit in an int.
        StreamingServer flood("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::string(65536, 'x'),
                              std::size_t{16} << 30);
        ServerConfig config;
        config.address = flood.address();
        Assistant assistant(config);
        // Empty until the callback runs, which is how the wait below tells "nothing yet" from an
        // outcome that holds an error.
        std::optional<Outcome<std::string>> answer;
        resetPeak();
        const double before = threadMilliseconds();
        Turns turns;
        assistant.attribute("Color", "A blue shoe", [&](Outcome<std::string> got) { answer = std::move(got); });
        turns.until([&] { return answer.has_value(); });
        // This figure, like `sent` and `outcome`, is that of the last iteration, while `peak` and
        // `longest` keep the worst of all.
        main = threadMilliseconds() - before;
        peak = std::max(peak, peakMegabytes());
        sent = static_cast<double>(flood.sent()) / 1e6;
        longest = std::max(longest, turns.longest);
        outcome = answer && answer->error ? describe(answer->error) : "an answer";
    }
    state.counters["sent_MB"] = sent;
    state.counters["peak_MB"] = peak;
    state.counters["main_ms"] = main;
    state.counters["longest_ms"] = longest;
    state.SetLabel(outcome);
}
// Wall time is used because much of the work happens off the main thread, whose CPU time would
// miss it.
BENCHMARK(BM_EndlessAnswer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LongExplanationShown(benchmark::State& state) {
    viewApplication();
    FakeChatServer server;
    server.reply = std::string(4'000'000, 'z');
    AskWindow ask(table(0), server.address());
    IntelligenceView* view = ask.open();
    double longest = 0;
    for (auto _ : state) {
        Turns turns;
        view->explainButton()->click();
        // Relies on the click having made the view busy by the time it returns; otherwise the wait
        // would end at once.
        turns.until([&] { return !view->busy(); });
        // Paints at once instead of queueing a paint event, so drawing falls within the
        // iteration's time. It comes after the last turn, so `longest_ms` leaves it out.
        ask.window.repaint();
        longest = std::max(longest, turns.longest);
    }
    state.counters["shown_characters"] = static_cast<double>(view->explanationText()->text().size());
    state.counters["longest_ms"] = longest;
}
BENCHMARK(BM_LongExplanationShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// "Review in Configure" for a proposal that subtracts `names`, until the setup panel shows it.
void review(benchmark::State& state, int columns, const std::vector<std::string>& names) {
    viewApplication();
    FakeChatServer server;
    // The reply is itself JSON text, and its target, start and end name fixed columns of `table`.
    server.reply = nlohmann::json{{"target", "Score"}, {"future", nlohmann::json::array()}, {"subtract", names},
                                  {"start", "Listed"}, {"end", "Sold"}, {"days", 60}, {"threshold", 25}}
                       .dump();
    double longest = 0, terms = 0;
    std::string outcome;
    for (auto _ : state) {
        state.PauseTiming();
        AskWindow ask(table(columns), server.address());
        IntelligenceView* view = ask.open();
        view->questionField()->setPlainText(QStringLiteral("Which items could earn 25 in 60 days?"));
        view->suggestButton()->click();
        // A temporary keeps the turns spent on the suggestion out of `longest_ms`.
        Turns().until([&] { return !view->busy(); });
        outcome = view->proposed() ? "proposed" : view->explanation();
        state.ResumeTiming();
        // Must stay below ResumeTiming: the next iteration pauses the timer again, which the
        // library allows only while it runs.
        if (!view->proposed()) continue;
        Turns turns;
        view->reviewButton()->click();
        // Fetches the panel on every check, since the review replaces it, and tests for null
        // before asking its kind.
        turns.until([&] { return ask.sheet->panels() && ask.sheet->panels()->kind() == Panel::setup &&
                                 !ask.views.app().suggested(); });
        ask.views.settle();
        ask.window.repaint();
        longest = std::max(longest, turns.longest);
        terms = static_cast<double>(ask.sheet->panels()->state().config.terms.size());
    }
    state.counters["terms"] = terms;
    state.counters["longest_ms"] = longest;
    state.SetLabel(outcome);
}

void BM_ReviewTenThousandRepeats(benchmark::State& state) {
    // The table has the single cost column "Cost 0", so the names are 10,000 mentions of one real
    // column.
    review(state, 1, std::vector<std::string>(10000, "Cost 0"));
}
BENCHMARK(BM_ReviewTenThousandRepeats)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReviewAtTheCap(benchmark::State& state) {
    std::vector<std::string> names;
    // The names run from "Cost 0" up to the cap less one, and the table gets equally many cost
    // columns, so each name matches a column of its own.
    for (std::size_t i = 0; i < maxProposedTerms; ++i) names.push_back("Cost " + std::to_string(i));
    review(state, static_cast<int>(maxProposedTerms), names);
}
BENCHMARK(BM_ReviewAtTheCap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CloseDuringHeaderFlood(benchmark::State& state) {
    viewApplication();
    std::string lines;
    // Each line is 9 + 1000 + 2 = 1011 bytes, so a block is 64,704. The server's opening text has
    // no blank line and neither has the block, so however often it is repeated, the client is
    // still reading headers.
    for (int i = 0; i < 64; ++i) lines += "X-Flood: " + std::string(1000, 'h') + "\r\n";
    double close = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StreamingServer flood("HTTP/1.1 200 OK\r\n", lines, std::size_t{64} << 20);
        AskWindow ask(table(0), flood.address());
        IntelligenceView* view = ask.open();
        view->explainButton()->click();
        // Closing is timed only after the server has begun to send.
        Turns().until([&] { return flood.sent() > 0; });
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        ask.sheet->panels()->closeButton()->click();
        ask.views.settle();
        // Keeps the slowest close, from the click until the views have settled.
        close = std::max(close, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["close_ms"] = close;
}
BENCHMARK(BM_CloseDuringHeaderFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

LORVANE_BENCHMARK_MAIN()
