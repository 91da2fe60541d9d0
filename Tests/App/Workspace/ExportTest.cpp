// Exporting the visible ranking.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <limits>
#include <string>

#include "Harness.hpp"

using namespace lorvane;
using namespace lorvane::test;

namespace {

constexpr const char* refused = "Choose a different file to keep your source intact.";

// A file project with two open candidates, scored by the number in their first cell.
struct Exporting : Harness {
    std::filesystem::path source = fakes.folder / "deals.csv";

    // Rows 1 and 2 have an outcome and serve as past records; rows 3 and 0.25 leave it empty and
    // become the two candidates. The long advance lets training and ranking finish, so ranked() is
    // filled when the constructor returns.
    Exporting() {
        writeFile(source, "ID,Score,Kind,Outcome\n1,5,Red,Yes\n2,7,Blue,No\n3,2,=SUM(A1),\n0.25,1,Blue,\n");
        ws->load(source, false, std::nullopt, std::nullopt);
        advance(2000);
    }
    std::vector<std::string> folder() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(fakes.folder.path())) names.push_back(e.path().filename());
        // directory_iterator gives no fixed order, so the names are sorted to compare with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST(Export, WritesTheVisibleRanking) {
    Exporting h;
    ASSERT_EQ(h.ws->ranked().size(), 2u);
    // Edits a copy of the ranking so that the export meets an estimate and a NaN. The estimate is
    // written as 3.0, the NaN as nan, and an absent value as an empty cell.
    h.ws->setRanked([&] {
        auto ranked = h.ws->ranked();
        ranked[0].estimated = 3;
        ranked[1].calculated = std::numeric_limits<double>::quiet_NaN();
        return ranked;
    }());
    auto target = h.fakes.folder / "out.csv";
    h.fakes.dialogs.saveAnswer = target;
    h.ws->exportRanking();
    EXPECT_EQ(h.fakes.dialogs.saveAsked, (std::vector<std::string>{"deals Ranking.csv"}));
    EXPECT_FALSE(h.ws->message());
    // The cell =SUM(A1) gains a leading apostrophe, so that a spreadsheet shows it as text instead
    // of running it. CRLF stands between lines, with none after the last.
    EXPECT_EQ(readFile(target),
              "\"ID\",\"Score\",\"Kind\",\"Outcome\",\"Class\",\"Score / estimate\",\"Conditional estimate\","
              "\"Calculated\",\"Engine\"\r\n"
              "\"3\",\"2\",\"'=SUM(A1)\",\"\",\"Yes\",\"3.0\",\"3.0\",\"\",\"Full\"\r\n"
              "\"0.25\",\"1\",\"Blue\",\"\",\"Yes\",\"0.25\",\"\",\"nan\",\"Full\"");
    // Nothing is left beside it.
    EXPECT_EQ(h.folder(), (std::vector<std::string>{"deals.csv", "lorvane.sqlite", "out.csv"}));

    // Every answer filtered out: the header alone, over the earlier file.
    h.ws->setSearch("nothing matches this");
    h.ws->exportRanking();
    EXPECT_EQ(readFile(target),
              "\"ID\",\"Score\",\"Kind\",\"Outcome\",\"Class\",\"Score / estimate\",\"Conditional estimate\","
              "\"Calculated\",\"Engine\"");
}

TEST(Export, NeverOverTheSourcesOrTheLibrary) {
    Exporting h;
    auto candidates = h.fakes.folder / "candidates.csv";
    writeFile(candidates, "ID,Score,Kind\n9,1,Red\n");
    h.ws->load(candidates, true, std::nullopt, std::nullopt);
    h.advance(2000);
    ASSERT_TRUE(h.ws->project().candidateSource);
    auto link = h.fakes.folder / "link.csv";
    std::filesystem::create_symlink(h.source, link);
    const std::string sourceText = readFile(h.source);
    // link.csv and ./deals.csv reach the source under another path, so comparing path strings
    // would not be enough. The three suffixes are those SQLite gives its side files, which it may
    // read back as part of the database.
    for (const std::filesystem::path& target :
         {h.source, candidates, link, h.fakes.libraryFile, std::filesystem::path(h.fakes.libraryFile.string() + "-wal"),
          std::filesystem::path(h.fakes.libraryFile.string() + "-shm"),
          std::filesystem::path(h.fakes.libraryFile.string() + "-journal"),
          h.fakes.folder / "." / "deals.csv"}) {
        // Cleared on each pass, or the refusal left by the previous target would satisfy the
        // check.
        h.ws->setMessage(std::nullopt);
        h.fakes.dialogs.saveAnswer = target;
        h.ws->exportRanking();
        EXPECT_EQ(h.ws->message(), refused) << target;
    }
    EXPECT_EQ(readFile(h.source), sourceText);
    EXPECT_EQ(Library(h.fakes.libraryFile).projects().size(), 1u);
    for (const char* log : {"-wal", "-shm", "-journal"})  // none made under a log's name
        EXPECT_FALSE(std::filesystem::exists(h.fakes.libraryFile.string() + log)) << log;
}

TEST(Export, DoesNothingWithoutAFinalRankingOrAFile) {
    Exporting h;
    h.fakes.dialogs.saveAnswer = std::nullopt;  // the panel is cancelled
    h.ws->exportRanking();
    EXPECT_FALSE(h.ws->message());
    // The cancelled panel counts as one question. The count staying at 1 below shows that an empty
    // or preliminary ranking stops the export before the panel opens.
    EXPECT_EQ(h.fakes.dialogs.saveAsked.size(), 1u);
    h.ws->setRanked({});
    h.ws->exportRanking();
    EXPECT_EQ(h.fakes.dialogs.saveAsked.size(), 1u);

    // Only the quick model's report: nothing.
    std::vector<Row> rows;
    for (int i = 0; i < 3001; ++i) rows.push_back({std::to_string(i), "1", "Red", i ? "Yes" : ""});
    Grid large = smallTable(rows);
    // Requests now wait for step(), which lets the test stop while the report is still
    // preliminary. ranked() is not empty by then, so a lack of rows cannot be what stops the
    // export.
    h.fakes.worker.automatic = false;
    h.ws->activate(large, projectFor(large));
    h.advance(350);
    h.fakes.worker.step();
    h.settle();
    h.fakes.worker.step();
    h.settle();
    ASSERT_TRUE(h.ws->report()->preliminary);
    ASSERT_FALSE(h.ws->ranked().empty());
    h.ws->exportRanking();
    EXPECT_EQ(h.fakes.dialogs.saveAsked.size(), 1u);
}

// A write that fails part way leaves the earlier file as it was, and no temporary file.
TEST(Export, AFailedWriteKeepsTheEarlierFile) {
    Exporting h;
    auto target = h.fakes.folder / "out.csv";
    writeFile(target, "old");
    h.fakes.dialogs.saveAnswer = target;
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Passing the size limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with EFBIG instead, and that error's text becomes the message.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;  // bytes: less than the export
    setrlimit(RLIMIT_FSIZE, &small);
    h.ws->exportRanking();
    // Limit and signal handling apply to the whole process, so both are restored before the
    // checks, whose own output may go to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(h.ws->message(), "File too large.");
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(h.folder(), (std::vector<std::string>{"deals.csv", "lorvane.sqlite", "out.csv"}));

    // A folder that is not there.
    h.ws->setMessage(std::nullopt);
    h.fakes.dialogs.saveAnswer = h.fakes.folder / "missing" / "out.csv";
    h.ws->exportRanking();
    EXPECT_EQ(h.ws->message(), "No such file or directory.");
}
