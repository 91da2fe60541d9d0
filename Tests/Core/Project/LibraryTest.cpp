/*
 * Runs the project library against real SQLite files in temporary folders and checks what ends up
 * on disk. Most tests save through one Library, then look again through a separate connection or a
 * newly opened Library, so a change held only in memory would not pass. Helpers that alter
 * process-wide state, the environment and the umask, restore it in their destructors and are
 * declared before the Library they are meant to influence. The last tests damage the file, lock
 * it, or kill a writing process.
 */
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Database.hpp"
#include "Base/Failure.hpp"
#include "Project/Library.hpp"
#include "Project/ProjectJson.hpp"
#include "ProjectSamples.hpp"
#include "Data/Sqlite.hpp"
#include "TempFolder.hpp"

using namespace lorvane;
using testing::HasSubstr;

namespace {

// Drops the file type bits and keeps the twelve mode bits, so a comparison with 0600 also fails on
// a stray setuid, setgid or sticky bit.
mode_t permissions(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category(), path.string());
    return info.st_mode & 07777;
}

// Keeps the order of the listing, so comparing the result checks the sorting as well as the
// contents.
std::vector<std::string> names(const std::vector<Project>& projects) {
    std::vector<std::string> out;
    for (const Project& p : projects) out.push_back(p.name);
    return out;
}

// Each row adds 20 equal cells, which makes the stored document as large as a test needs. Tests
// that list several of these rely on every call giving a project its own id.
Project named(std::string name, std::size_t rows = 0) {
    Project p = test::bareProject();
    p.name = std::move(name);
    for (std::size_t r = 0; r < rows; ++r) p.candidates.push_back(Row(20, "cell " + std::to_string(r)));
    return p;
}

// The message of the Failure the call throws, or "" when it does not throw one.
template <class Call>
std::string failure(Call call) {
    // Only Failure is caught. Another exception type passes through and fails the calling test
    // instead of looking like success.
    try {
        call();
    } catch (const Failure& f) {
        return f.errorDescription();
    }
    return "";
}

// Sets an environment variable for one test and puts the old value back.
class Environment {
public:
    Environment(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may be
        // invalid once the variable changes.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was unset is removed again, not left empty, since code can tell the two
    // states apart.
    ~Environment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A umask that would make every file readable by everyone, restored afterwards.
class OpenUmask {
public:
    // umask installs the new mask and returns the previous one, so one call both saves and opens
    // it. With a mask of 0, restrictive modes can come only from the library itself.
    OpenUmask() : old_(::umask(0)) {}
    ~OpenUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// The stored rows as id -> edited, read behind the library's back.
std::map<std::string, double> storedRows(const std::filesystem::path& file) {
    int status = 0;
    sqlite::Database db = sqlite::open(file.c_str(), SQLITE_OPEN_READONLY, status);
    auto statement = sqlite::prepare(db.get(), "SELECT id, edited FROM projects");
    if (!statement) throw std::runtime_error("cannot read the rows");
    std::map<std::string, double> rows;
    // SQLite reuses the column text on the next step; the map key is a std::string, so the id is
    // copied in time.
    while (sqlite3_step(statement.get()) == SQLITE_ROW)
        rows[reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0))] =
            sqlite3_column_double(statement.get(), 1);
    return rows;
}

}  // namespace

TEST(Library, AGivenFileIsCreatedOwnerOnlyWithTheTable) {
    test::TempFolder folder;
    OpenUmask umask;
    auto file = folder / "projects.db";
    {
        // The scope closes the library before the folder is counted: the single entry expected
        // below means no journal or other side file may remain.
        Library library(file);
        EXPECT_TRUE(library.projects().empty());
    }
    EXPECT_EQ(permissions(file), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    test::TestDatabase(file).exec("SELECT id, edited, payload FROM projects");

    ::chmod(file.c_str(), 0644);
    // The mode was loosened to 0644 just before, so this shows that opening an existing file
    // tightens it again, not only creating one.
    Library again(file);
    EXPECT_EQ(permissions(file), 0600u);
}

TEST(Library, TheDefaultLocationIsTheDataFolder) {
    // A data folder that is null, empty or relative is ignored and the path under the home folder
    // is used; only an absolute one counts.
    EXPECT_EQ(Library::defaultFolder("/data", "/home/u"), "/data/Lorvane");
    EXPECT_EQ(Library::defaultFolder(nullptr, "/home/u"), "/home/u/.local/share/Lorvane");
    EXPECT_EQ(Library::defaultFolder("", "/home/u"), "/home/u/.local/share/Lorvane");
    EXPECT_EQ(Library::defaultFolder("relative/data", "/home/u"), "/home/u/.local/share/Lorvane");

    test::TempFolder folder;
    OpenUmask umask;
    {
        // Neither "xdg" nor "data" exists yet, so the library has to create the whole chain, and
        // the checks below want even the outermost new folder closed to others.
        Environment data("XDG_DATA_HOME", (folder / "xdg" / "data").string());
        Library library;
        library.save(named("kept"));
    }
    auto home = folder / "xdg" / "data" / "Lorvane";
    EXPECT_EQ(permissions(folder / "xdg"), 0700u);
    EXPECT_EQ(permissions(home), 0700u);
    EXPECT_EQ(permissions(home / "lorvane.sqlite"), 0600u);
    // Opening the same file by its explicit path proves that the default constructor wrote there.
    EXPECT_EQ(names(Library(home / "lorvane.sqlite").projects()), std::vector<std::string>{"kept"});

    Environment data("XDG_DATA_HOME", "");
    // HOME must point into the temporary folder here, otherwise the fallback would create a
    // library in the real home folder.
    Environment user("HOME", folder.path().string());
    Library library;
    EXPECT_TRUE(std::filesystem::exists(folder / ".local/share/Lorvane/lorvane.sqlite"));
}

TEST(Library, OpeningFailuresAreReported) {
    test::TempFolder folder;
    // An explicitly given file does not get its parent folder created, unlike the default
    // location.
    EXPECT_EQ(failure([&] { Library(folder / "missing" / "x.sqlite"); }), "Cannot open local project library.");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    // SQLite opens files lazily and would notice bad content only on first use, so this expects
    // the constructor itself to touch the file and report the error.
    test::writeFile(folder / "notes.sqlite", std::string(8192, 'x'));
    EXPECT_EQ(failure([&] { Library(folder / "notes.sqlite"); }), "Cannot open local project library.");

    // A folder that cannot be made passes the file system's error on.
    test::writeFile(folder / "plain", "x");
    Environment data("XDG_DATA_HOME", (folder / "plain").string());
    EXPECT_THROW(Library(), std::system_error);
}

TEST(Library, SavesReplacesAndDeletesByIdentity) {
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    Library library(file);
    Project a = named("a");
    Project b = test::fullProject();
    library.save(a);
    library.save(b);
    // Listings run from the latest save to the earliest, so b comes before a.
    EXPECT_EQ(library.projects(), (std::vector<Project>{b, a}));
    auto before = storedRows(file);

    // The id stays the same while the name changes, so saving must replace the row, move it to the
    // front and leave b's time untouched.
    a.name = "a again";
    library.save(a);
    EXPECT_EQ(library.projects(), (std::vector<Project>{a, b}));
    auto after = storedRows(file);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_GT(after.at(a.id.text()), before.at(a.id.text()));
    EXPECT_EQ(after.at(b.id.text()), before.at(b.id.text()));
    // The edited column holds seconds since the Unix epoch; a minute of tolerance absorbs a slow
    // machine.
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(after.at(a.id.text()), now, 60);

    // With true as second argument save deletes by id. An id that has no row changes nothing, and
    // so does deleting the same project twice.
    library.save(named("never saved"), true);
    EXPECT_EQ(storedRows(file), after);
    library.save(b, true);
    EXPECT_EQ(library.projects(), std::vector<Project>{a});
    library.save(b, true);
    EXPECT_EQ(library.projects(), std::vector<Project>{a});
}

TEST(Library, ANonFiniteNumberIsRefusedAndTheEarlierRowKept) {
    test::TempFolder folder;
    Library library(folder / "l.sqlite");
    Project project = test::fullProject();
    library.save(project);

    Project broken = project;
    broken.name = "changed";
    broken.history[0].score = std::nan("");
    EXPECT_THAT(failure([&] { library.save(broken); }), HasSubstr("\"history[0].score\" is not a finite number"));
    // The first bad number is repaired so that the next refusal can come only from the infinite
    // value in previous.
    broken.history[0].score = 1;
    broken.previous["C1"] = -HUGE_VAL;
    EXPECT_THAT(failure([&] { library.save(broken); }), HasSubstr("\"previous.C1\""));

    EXPECT_EQ(library.projects(), std::vector<Project>{project});
    EXPECT_EQ(Library(folder / "l.sqlite").projects(), std::vector<Project>{project});
}

TEST(Library, OneUnreadableDocumentFailsTheListing) {
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    Library library(file);
    library.save(named("fine"));
    // Starting from a valid document and erasing one key makes the missing setup the sole reason
    // for the failure.
    nlohmann::json document = nlohmann::json::parse(encodeProject(named("broken")));
    document.erase("setup");
    std::string text = document.dump();
    // The edited time of 1 places this row last in a newest-first listing, so the good row before
    // it must not be returned alone.
    test::TestDatabase(file).exec("INSERT INTO projects VALUES('0', 1, CAST('" + text + "' AS BLOB))");
    EXPECT_THAT(failure([&] { library.projects(); }), HasSubstr("\"setup\" is missing"));

    test::TestDatabase(file).exec("UPDATE projects SET payload = NULL WHERE id = '0'");
    EXPECT_THAT(failure([&] { library.projects(); }), HasSubstr("unreadable"));
    test::TestDatabase(file).exec("DELETE FROM projects WHERE id = '0'");
    EXPECT_EQ(names(library.projects()), std::vector<std::string>{"fine"});
}

TEST(Library, AListingLeavesTheFileFreeForWriting) {
    // The listing reads inside one transaction; once it returns or fails, another
    // connection writes at once (without a busy wait) and our saves reach the file.
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    Library library(file);
    library.save(named("first", 40));
    library.save(named("second", 40));
    EXPECT_EQ(names(library.projects()), (std::vector<std::string>{"second", "first"}));
    // An empty object lacks the required keys, so the next listing fails while reading, and the
    // DELETE after it needs the write lock to be free again.
    test::TestDatabase(file).exec("INSERT INTO projects VALUES('0', 1, CAST('{}' AS BLOB))");
    EXPECT_THAT(failure([&] { library.projects(); }), HasSubstr("unreadable"));
    test::TestDatabase(file).exec("DELETE FROM projects WHERE id = '0'");
    Project third = named("third");
    library.save(third);
    // The separate connection sees only committed data, so a save caught inside a transaction left
    // open would be missing here.
    EXPECT_EQ(storedRows(file).count(third.id.text()), 1u);
    EXPECT_EQ(names(Library(file).projects()), (std::vector<std::string>{"third", "second", "first"}));
}

TEST(Library, AStepErrorFailsTheListingInsteadOfCuttingItShort) {
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    {
        Library library(file);
        for (int i = 0; i < 12; ++i) library.save(named("p" + std::to_string(i), 30));
    }
    // Overwrite every page after the table's root and its index's root.
    auto size = std::filesystem::file_size(file);
    // Makes sure there are enough pages behind the first three for the damage to hit table data.
    ASSERT_GT(size, 10 * 4096u);
    {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        // Offset 3 * 4096 = 12288 is the start of page 4. The schema page and both roots stay
        // intact, so opening still succeeds and the error first appears while stepping through
        // rows.
        out.seekp(3 * 4096);
        std::string garbage(size - 3 * 4096, '\xAA');
        out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    Library library(file);
    EXPECT_EQ(failure([&] { library.projects(); }), "Cannot load projects.");
}

TEST(Library, WaitsForAnotherInstanceInsteadOfFailing) {
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    Library library(file);
    test::TestDatabase other(file);
    // BEGIN IMMEDIATE takes the write lock at once, so the save below meets a locked database
    // until the thread commits 150 ms later.
    other.exec("BEGIN IMMEDIATE; INSERT INTO projects VALUES('X', 0, CAST('{}' AS BLOB))");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // The row is removed in the same transaction that added it, so its unreadable payload
        // never becomes visible to the listing.
        other.exec("DELETE FROM projects WHERE id = 'X'; COMMIT");
    });
    EXPECT_EQ(failure([&] { library.save(named("waited")); }), "");
    release.join();
    EXPECT_EQ(names(library.projects()), std::vector<std::string>{"waited"});
}

TEST(Library, SurvivesAProcessKilledWhileSaving) {
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    std::vector<Project> projects;
    for (int i = 0; i < 6; ++i) projects.push_back(named("p" + std::to_string(i), 600));
    {
        Library library(file);
        for (const Project& p : projects) library.save(p);
    }
    std::set<Uuid> ids;
    for (const Project& p : projects) ids.insert(p.id);

    for (int round = 0; round < 8; ++round) {
        // The child sends one byte through this pipe after its first complete save, so the kill
        // falls into a running series of saves and not into start-up.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The child leaves only through _exit or the signal, so it never returns into the test
            // runner or runs the parent's cleanup.
            try {
                Library library(file);
                for (long n = 0;; ++n) {
                    Project p = projects[static_cast<std::size_t>(n) % projects.size()];
                    p.name = "saved " + std::to_string(n);
                    // The row count varies from 500 to 899, for example 537 for n = 1 and 611 for
                    // n = 3, so replacements keep growing and shrinking the stored document.
                    p.candidates.resize(500 + static_cast<std::size_t>(n * 37 % 400), Row(20, "changed"));
                    library.save(p);
                    if (n == 0 && ::write(ready[1], "x", 1) != 1) ::_exit(2);
                }
            } catch (...) {
                ::_exit(3);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own write end, so a child that dies early makes read return 0
        // instead of blocking forever.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the saving child stopped early";
        ::close(ready[0]);
        // The delay grows from 1 ms in round 0 to 17.1 ms in round 7, so the kills hit different
        // moments of a save.
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + 2300 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that exited by itself with code 2 or 3 fails here, since only a kill makes the
        // round meaningful.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

        std::vector<Project> listed = Library(file).projects();
        std::set<Uuid> found;
        for (const Project& p : listed) found.insert(p.id);
        // The count catches a duplicate that the set would hide, and the set catches a wrong or
        // lost id.
        EXPECT_EQ(listed.size(), projects.size()) << "round " << round;
        EXPECT_EQ(found, ids) << "round " << round;
    }
}
