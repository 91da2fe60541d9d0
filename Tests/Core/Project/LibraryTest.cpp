/*
 * Tests the project library on real SQLite files in temporary folders: permissions, saving and
 * deleting, damaged rows, locking between instances, and recovery after a crash. Projects go in
 * through Library::save and come back through projects(), newest save first, while separate
 * connections and plain file reads look at the same file from outside. Crash and file-limit tests
 * run in a forked child, so that kills and resource limits do not touch the test runner. The first
 * open library on a file holds the right to write, so tests close it, mostly by a block, before
 * another one has to save.
 */
#include <algorithm>
#include <chrono>
#include <optional>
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
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Database.hpp"
#include "Base/Failure.hpp"
#include "Project/Library.hpp"
#include "Project/ProjectJson.hpp"
#include "ProjectSamples.hpp"
#include "Data/Sqlite.hpp"
#include "Permissions.hpp"
#include "TempFolder.hpp"

using namespace lorvane;
using testing::HasSubstr;

namespace {

mode_t permissions(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category(), path.string());
    // The mask keeps the permission bits with set-user-id, set-group-id and sticky, and drops the
    // file type that st_mode also carries.
    return info.st_mode & 07777;
}

std::vector<std::string> names(const std::vector<Project>& projects) {
    std::vector<std::string> out;
    for (const Project& p : projects) out.push_back(p.name);
    return out;
}

// Builds a small project whose stored size grows with rows, each of them 20 cells wide. Tests save
// several of these side by side, so each must carry its own id; two with one id would replace each
// other.
Project named(std::string name, std::size_t rows = 0) {
    Project p = test::bareProject();
    p.name = std::move(name);
    for (std::size_t r = 0; r < rows; ++r) p.candidates.push_back(Row(20, "cell " + std::to_string(r)));
    return p;
}

// The message of the Failure the call throws, or "" when it does not throw one.
template <class Call>
std::string failure(Call call) {
    // Catches Failure alone: a std::system_error, say, passes through, so an empty result means no
    // exception at all.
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
        // The old value is copied, because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~Environment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    // Empty when the variable was not set, which the destructor restores by unsetting it; an empty
    // text would be a different state.
    std::optional<std::string> old_;
};

// A umask that would make every file readable by everyone, restored afterwards.
class OpenUmask {
public:
    // umask returns the mask it replaces, so one call both sets and remembers. With a mask of 0 a
    // new file gets exactly the mode its creator asks for.
    OpenUmask() : old_(::umask(0)) {}
    ~OpenUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// The stored rows as id -> edited, read behind the library's back.
std::map<std::string, double> storedRows(const std::filesystem::path& file) {
    int status = 0;
    // Opened read-only, so looking at the rows cannot alter the file under test.
    sqlite::Database db = sqlite::open(file.c_str(), SQLITE_OPEN_READONLY, status);
    auto statement = sqlite::prepare(db.get(), "SELECT id, edited FROM projects");
    if (!statement) throw std::runtime_error("cannot read the rows");
    std::map<std::string, double> rows;
    while (sqlite3_step(statement.get()) == SQLITE_ROW)
        rows[reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0))] =
            sqlite3_column_double(statement.get(), 1);
    return rows;
}

// Writes bytes as digits for an SQL x'...' literal, which spares the payload from quoting. The
// byte 0x2F becomes "2F".
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Reading each byte as unsigned keeps the shift from giving a negative index for values above
    // 127.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The page size the file's header gives (two bytes, big-endian; 1 stands for 65536).
std::size_t pageSize(const std::filesystem::path& file) {
    std::string header = test::readFile(file).substr(0, 100);
    // Bytes 0x10 0x00 give 4096. The largest size, 65536, does not fit into two bytes and is
    // stored as 1.
    std::size_t size = static_cast<unsigned char>(header.at(16)) << 8 | static_cast<unsigned char>(header.at(17));
    return size == 1 ? 65536 : size;
}

// The library as the earlier version left it: saves through a write-ahead log.
void makeLogModeLibrary(const std::filesystem::path& file, const std::vector<Project>& projects) {
    // The page size comes first, because SQLite cannot change it once the database is in log mode.
    std::string sql = "PRAGMA page_size=65536; PRAGMA journal_mode=WAL; CREATE TABLE projects(id TEXT PRIMARY KEY,"
                      "edited REAL,payload BLOB);";
    // Edit times count up from 1 in the order given, so the last project is the newest and is
    // listed first.
    double edited = 1;
    for (const Project& p : projects)
        sql += "INSERT INTO projects VALUES('" + p.id.text() + "', " + std::to_string(edited++) + ", CAST(x'" +
               hex(encodeProject(p)) + "' AS BLOB));";
    test::makeDatabase(file, sql);
}

// Runs `body` in a forked child and returns how the child ended (as waitpid reports).
// The child ends with status 0 unless a check in it failed.
template <class Body>
int inChild(Body body) {
    pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) {
        // Nothing may leave this block: an exception would go on unwinding in a second copy of the
        // test runner. For the same reason the child ends with _exit, which runs no destructors or
        // exit handlers.
        try {
            body();
        } catch (...) {
            ADD_FAILURE() << "the child threw";
        }
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The raw status is returned, so the caller can tell an exit from a death by signal with the
    // WIF macros.
    return status;
}

void limitFileSize(rlim_t bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes. The hard one stays as read, so a later call may raise the limit
    // again.
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::system_error(errno, std::generic_category(), "setrlimit");
}

// The files in the folder by name with their bytes.
std::map<std::string, std::string> contents(const std::filesystem::path& folder) {
    // Reads whole files into memory, so that a later comparison covers each byte and not just
    // names and sizes.
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out[entry.path().filename().string()] = test::readFile(entry.path());
    return out;
}

}  // namespace

TEST(Library, AGivenFileIsCreatedOwnerOnlyWithTheTable) {
    test::TempFolder folder;
    // With nothing masked out, the 0600 checked below must come from the library itself.
    OpenUmask umask;
    auto file = folder / "projects.db";
    {
        Library library(file);
        library.save(named("a"));
        EXPECT_EQ(library.projects().size(), 1u);
        // No log stays beside the file between saves, to take the user's room.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
        // This project has a new id and was never stored; deleting it must leave no extra file
        // behind either.
        library.save(named("a"), true);
    }
    EXPECT_EQ(permissions(file), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    test::TestDatabase(file).exec("SELECT id, edited, payload FROM projects");

    ::chmod(file.c_str(), 0644);
    // Opening a file whose mode was loosened to 0644 tightens it again.
    Library again(file);
    EXPECT_EQ(permissions(file), 0600u);
}

TEST(Library, TheDefaultLocationIsTheDataFolder) {
    // The data folder wins only when it is an absolute path; null, empty and relative values all
    // fall back to the home folder.
    EXPECT_EQ(Library::defaultFolder("/data", "/home/u"), "/data/Lorvane");
    EXPECT_EQ(Library::defaultFolder(nullptr, "/home/u"), "/home/u/.local/share/Lorvane");
    EXPECT_EQ(Library::defaultFolder("", "/home/u"), "/home/u/.local/share/Lorvane");
    EXPECT_EQ(Library::defaultFolder("relative/data", "/home/u"), "/home/u/.local/share/Lorvane");

    test::TempFolder folder;
    OpenUmask umask;
    {
        // The block closes the library and restores the variable before the file is opened again
        // by its path.
        Environment data("XDG_DATA_HOME", (folder / "xdg" / "data").string());
        Library library;
        library.save(named("kept"));
    }
    auto home = folder / "xdg" / "data" / "Lorvane";
    // The folder above the data folder did not exist either, and it is made just as private.
    EXPECT_EQ(permissions(folder / "xdg"), 0700u);
    EXPECT_EQ(permissions(home), 0700u);
    EXPECT_EQ(permissions(home / "lorvane.sqlite"), 0600u);
    EXPECT_EQ(names(Library(home / "lorvane.sqlite").projects()), std::vector<std::string>{"kept"});

    // An empty XDG_DATA_HOME counts as unset, so the library must appear below HOME.
    Environment data("XDG_DATA_HOME", "");
    Environment user("HOME", folder.path().string());
    Library library;
    EXPECT_TRUE(std::filesystem::exists(folder / ".local/share/Lorvane/lorvane.sqlite"));
}

TEST(Library, OpeningFailuresAreReported) {
    test::TempFolder folder;
    // For a file named by the caller the library does not create the folder, as the next line
    // confirms.
    EXPECT_EQ(failure([&] { Library(folder / "missing" / "x.sqlite"); }), "Cannot open local project library.");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    // Long enough to be a database, but without SQLite's header.
    test::writeFile(folder / "notes.sqlite", std::string(8192, 'x'));
    EXPECT_EQ(failure([&] { Library(folder / "notes.sqlite"); }), "Cannot open local project library.");

    // A folder that cannot be made passes the file system's error on.
    test::writeFile(folder / "plain", "x");
    // The data folder is a regular file here, so no folder can be made inside it.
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
    // The last saved comes first, which the order of the two saves decides.
    EXPECT_EQ(library.projects(), (std::vector<Project>{b, a}));
    auto before = storedRows(file);

    // The id stays the same, so this save replaces the row. It also makes the project the newest,
    // and the order turns round.
    a.name = "a again";
    library.save(a);
    EXPECT_EQ(library.projects(), (std::vector<Project>{a, b}));
    auto after = storedRows(file);
    ASSERT_EQ(after.size(), 2u);
    // Only the saved project gets a new edit time; the other row is left alone.
    EXPECT_GT(after.at(a.id.text()), before.at(a.id.text()));
    EXPECT_EQ(after.at(b.id.text()), before.at(b.id.text()));
    // Edit times are seconds since 1970 with a fraction, so the stored one must lie within a
    // minute of the clock.
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(after.at(a.id.text()), now, 60);

    library.save(named("never saved"), true);
    EXPECT_EQ(storedRows(file), after);
    library.save(b, true);
    EXPECT_EQ(library.projects(), std::vector<Project>{a});
    // Deleting what is already gone is no error and changes nothing.
    library.save(b, true);
    EXPECT_EQ(library.projects(), std::vector<Project>{a});
}

TEST(Library, ADeletedProjectLeavesNoCopyInTheFileOrItsLog) {
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    Library library(file);
    // A distinctive text that serves as name and cells, so a plain byte search finds whatever copy
    // is left.
    const std::string secret = "Confidential margin 7431";
    Project kept = named("kept", 200);
    Project gone = named(secret, 200);
    gone.candidates.push_back(Row(20, secret));
    library.save(kept);
    library.save(gone);
    gone.candidates.push_back(Row(20, "edited"));
    library.save(gone);  // an older copy of it in the log as well
    // Looks through the database and both kinds of log SQLite may keep beside it.
    auto holdsSecret = [&] {
        for (const char* suffix : {"", "-wal", "-journal"}) {
            std::filesystem::path path = file.string() + suffix;
            if (std::filesystem::exists(path) && test::readFile(path).find(secret) != std::string::npos) return true;
        }
        return false;
    };
    // Shows first that the search finds the text while it is stored; otherwise finding nothing
    // later would prove nothing.
    ASSERT_TRUE(holdsSecret());
    // SQLite normally leaves a deleted row's bytes in freed pages, so the delete has to do more
    // than drop the row.
    library.save(gone, true);
    EXPECT_FALSE(holdsSecret());  // while the library is still open
    EXPECT_EQ(library.projects(), std::vector<Project>{kept});
}

// A library written before saves went through the log: small pages and a rollback journal.
TEST(Library, AnOlderLibraryFileOpensAndKeepsItsProjects) {
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    Project old = test::fullProject();
    // The payload goes in as hexadecimal, so quotes in the document cannot end the SQL text.
    test::makeDatabase(file, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; CREATE TABLE projects(id TEXT "
                             "PRIMARY KEY,edited REAL,payload BLOB); INSERT INTO projects VALUES('" +
                                 old.id.text() + "', 1, CAST(x'" + hex(encodeProject(old)) + "' AS BLOB))");
    Project added = named("added", 300);
    {
        Library library(file);
        EXPECT_EQ(library.projects(), std::vector<Project>{old});
        library.save(added);
    }
    // Saving into the file must not rebuild it with another page size.
    EXPECT_EQ(pageSize(file), 4096u);
    // The old row carries edit time 1, so the project saved just now comes first.
    EXPECT_EQ(Library(file).projects(), (std::vector<Project>{added, old}));
}

TEST(Library, ANonFiniteNumberIsRefusedAndTheEarlierRowKept) {
    test::TempFolder folder;
    Library library(folder / "l.sqlite");
    Project project = test::fullProject();
    library.save(project);

    Project broken = project;
    broken.name = "changed";
    // The other fields stay valid, so the message can only come from this score.
    broken.history[0].score = std::nan("");
    EXPECT_THAT(failure([&] { library.save(broken); }), HasSubstr("\"history[0].score\" is not a finite number"));
    // The score is made finite again so that the next refusal comes from the infinite value in
    // previous.
    broken.history[0].score = 1;
    broken.previous["C1"] = -HUGE_VAL;
    EXPECT_THAT(failure([&] { library.save(broken); }), HasSubstr("\"previous.C1\""));

    // Checked through the open library and through a new one, so the earlier row is intact in the
    // file and not only in memory.
    EXPECT_EQ(library.projects(), std::vector<Project>{project});
    EXPECT_EQ(Library(folder / "l.sqlite").projects(), std::vector<Project>{project});
}

TEST(Library, OneUnreadableDocumentFailsTheListing) {
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    Library library(file);
    library.save(named("fine"));
    nlohmann::json document = nlohmann::json::parse(encodeProject(named("broken")));
    // Still valid JSON, but without a key that a project needs.
    document.erase("setup");
    std::string text = document.dump();
    // The JSON stands between single quotes, so the sample must not contain an apostrophe. The
    // edit time 1 puts the row last.
    test::TestDatabase(file).exec("INSERT INTO projects VALUES('0', 1, CAST('" + text + "' AS BLOB))");
    EXPECT_THAT(failure([&] { library.projects(); }), HasSubstr("\"setup\" is missing"));

    // A payload of NULL is a different case from a broken document and has its own message.
    test::TestDatabase(file).exec("UPDATE projects SET payload = NULL WHERE id = '0'");
    EXPECT_THAT(failure([&] { library.projects(); }), HasSubstr("unreadable"));
    // With the bad row gone the listing works again on the same connection, so a failed listing
    // leaves no lasting state.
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
    // An empty object parses but is no project, so the listing fails after its transaction has
    // begun, which is the path that must still release the file.
    test::TestDatabase(file).exec("INSERT INTO projects VALUES('0', 1, CAST('{}' AS BLOB))");
    EXPECT_THAT(failure([&] { library.projects(); }), HasSubstr("unreadable"));
    test::TestDatabase(file).exec("DELETE FROM projects WHERE id = '0'");
    Project third = named("third");
    library.save(third);
    // Read over a separate connection, which sees the row only if the save was really committed to
    // the file.
    EXPECT_EQ(storedRows(file).count(third.id.text()), 1u);
    EXPECT_EQ(names(Library(file).projects()), (std::vector<std::string>{"third", "second", "first"}));
}

TEST(Library, AStepErrorFailsTheListingInsteadOfCuttingItShort) {
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    {
        Library library(file);
        // Each project holds 400 rows of 20 cells, 8000 in all, so the twelve together fill many
        // pages even when pages are large.
        for (int i = 0; i < 12; ++i) library.save(named("p" + std::to_string(i), 400));
    }
    // Overwrite every page after the table's root and its index's root.
    auto size = std::filesystem::file_size(file);
    const std::size_t page = pageSize(file);
    // Makes sure that enough pages follow the three that are spared.
    ASSERT_GT(size, 10 * page);
    {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        // The first three pages stay as they are, so the file still opens and the damage is met
        // only while the rows are read.
        out.seekp(static_cast<std::streamoff>(3 * page));
        std::string garbage(size - 3 * page, '\xAA');
        out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    Library library(file);
    // A loop that took an error for the end of the rows would return a short list here; the whole
    // call has to fail.
    EXPECT_EQ(failure([&] { library.projects(); }), "Cannot load projects.");
}

TEST(Library, WaitsForAnotherInstanceInsteadOfFailing) {
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    Library library(file);
    test::TestDatabase other(file);
    // BEGIN IMMEDIATE takes the write lock at once, and the open transaction keeps it until the
    // other thread commits.
    other.exec("BEGIN IMMEDIATE; INSERT INTO projects VALUES('X', 0, CAST('{}' AS BLOB))");
    // Gives the lock back after 150 ms, by which time the save below should be waiting for it.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        other.exec("DELETE FROM projects WHERE id = 'X'; COMMIT");
    });
    // A refusal would come back as text and not as an exception, so join is still reached;
    // destroying a thread that was not joined would end the process.
    EXPECT_EQ(failure([&] { library.save(named("waited")); }), "");
    release.join();
    // X was inserted and deleted within one transaction, so it never becomes visible.
    EXPECT_EQ(names(library.projects()), std::vector<std::string>{"waited"});
}

TEST(Library, SurvivesAProcessKilledWhileSaving) {
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    std::vector<Project> projects;
    // The library is closed before the first fork, since a SQLite connection must not be carried
    // into a child process.
    for (int i = 0; i < 6; ++i) projects.push_back(named("p" + std::to_string(i), 600));
    {
        Library library(file);
        for (const Project& p : projects) library.save(p);
    }
    std::set<Uuid> ids;
    for (const Project& p : projects) ids.insert(p.id);

    for (int round = 0; round < 8; ++round) {
        // The pipe lets the child report its first finished save, so that no kill comes before the
        // saving has started.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves this block: the loop has no end, and an error ends the process
        // with status 2 or 3.
        if (child == 0) {
            ::close(ready[0]);
            try {
                Library library(file);
                for (long n = 0;; ++n) {
                    Project p = projects[static_cast<std::size_t>(n) % projects.size()];
                    p.name = "saved " + std::to_string(n);
                    // The length changes from save to save, so documents grow and shrink: n = 1
                    // gives 537 rows and n = 11 gives 507. The fill row is used only past the 600
                    // rows a project already has.
                    p.candidates.resize(500 + static_cast<std::size_t>(n * 37 % 400), Row(20, "changed"));
                    library.save(p);
                    // Sent once, after the first save has returned, which is what the parent waits
                    // for.
                    if (n == 0 && ::write(ready[1], "x", 1) != 1) ::_exit(2);
                }
            } catch (...) {
                ::_exit(3);
            }
        }
        ::close(ready[1]);
        // The parent has closed its own write end, so a child that dies early makes read return 0
        // instead of blocking for ever.
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the saving child stopped early";
        ::close(ready[0]);
        // The wait grows from 1 ms in round 0 to 17.1 ms in round 7, so the kills land at
        // different points of the saving.
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + 2300 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child must have died by the signal; an exit of its own would mean that its saving
        // had failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

        // Opening the file is what recovers it. The temporary library is gone again before the
        // next round's child wants to write.
        std::vector<Project> listed = Library(file).projects();
        std::set<Uuid> found;
        for (const Project& p : listed) found.insert(p.id);
        // The child only replaces projects, so the count and the ids must stay as they were. The
        // count also catches duplicates, which a set would hide.
        EXPECT_EQ(listed.size(), projects.size()) << "round " << round;
        EXPECT_EQ(found, ids) << "round " << round;
    }
    // A journal of the file's own is rolled back, never taken for another file's.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_THAT(entry.path().filename().string(), testing::Not(HasSubstr(".stale")));
}

TEST(Library, ASecondInstanceReadsAndTheFirstKeepsWriting) {
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    Project a = named("a"), b = named("b");
    // Held in an optional so that the test can close it at a chosen point and keep the second
    // instance open.
    std::optional<Library> first(std::in_place, file);
    first->save(a);
    Library second(file);
    EXPECT_EQ(first->access(), LibraryAccess::write);
    EXPECT_EQ(first->refusal(), "");
    EXPECT_EQ(second.access(), LibraryAccess::inUse);
    // An instance that may not write still lists what is stored.
    EXPECT_EQ(names(second.projects()), std::vector<std::string>{"a"});

    // Its saves are refused out loud, and the first window's saves reach the file.
    EXPECT_EQ(second.refusal(),
              "This project library is open in another Lorvane window. Changes made here will not be saved.");
    Project changed = a;
    changed.name = "changed in the second window";
    // The refusal is a Failure with the same text that refusal() shows, for a save and for a
    // delete alike.
    EXPECT_EQ(failure([&] { second.save(changed); }), second.refusal());
    EXPECT_EQ(failure([&] { second.save(a, true); }), second.refusal());
    first->save(b);
    // The second instance reads the file anew for each listing, so it sees what the first saved
    // after both were open.
    EXPECT_EQ(names(second.projects()), (std::vector<std::string>{"b", "a"}));

    // Once the first is closed, the next to open writes.
    first.reset();
    // The right to write passes to the next library opened, although the second one is still there
    // as a reader.
    Library third(file);
    EXPECT_EQ(third.access(), LibraryAccess::write);
    third.save(changed);
    // The change has the id of the first project, so it replaces "a" and moves to the front.
    EXPECT_EQ(names(second.projects()), (std::vector<std::string>{"changed in the second window", "b"}));
}

TEST(Library, AFolderThatTakesNoNewFilesStillListsEveryProject) {
    const std::vector<Project> stored = {named("older"), test::fullProject()};
    for (bool logMode : {false, true}) {
        SCOPED_TRACE(logMode ? "a file the earlier version left in log mode" : "a file of this version");
        test::TempFolder folder;
        auto file = folder / "lorvane.sqlite";
        if (logMode) {
            makeLogModeLibrary(file, stored);
        } else {
            Library library(file);
            for (const Project& p : stored) library.save(p);
        }
        // Taken before the mode changes and compared at the end: reading must leave nothing behind
        // and alter nothing.
        const auto before = test::folderState(folder.path());
        // Mode 0500 lets the folder be listed and entered, but no file can be created, so SQLite
        // can put no log or journal there.
        ASSERT_EQ(::chmod(folder.path().c_str(), 0500), 0);
        {
            test::PermissionsBind bind;
            // Permission bits may not bind a privileged process, so the test first tries to create
            // a file; if that works, the mode proves nothing here.
            int probe = ::open((folder / "probe").c_str(), O_CREAT | O_WRONLY, 0600);
            if (probe >= 0) {
                ::close(probe);
                ::chmod(folder.path().c_str(), 0700);
                GTEST_SKIP() << "this process creates files in a folder of mode 0500 whatever its capabilities";
            }
            Library library(file);
            EXPECT_EQ(library.access(), LibraryAccess::readOnly);
            // The second project was stored later and so comes first, in both kinds of file.
            EXPECT_EQ(library.projects(), (std::vector<Project>{stored[1], stored[0]}));
            EXPECT_EQ(library.refusal(), "The project library is read-only. Changes will not be saved.");
            EXPECT_EQ(failure([&] { library.save(named("new")); }), library.refusal());
            EXPECT_EQ(failure([&] { library.save(stored[0], true); }), library.refusal());
            // A file that does not exist cannot be created here, so reading alone is no way out
            // and opening fails.
            EXPECT_EQ(failure([&] { Library(folder / "missing.sqlite"); }), "Cannot open local project library.");
        }
        ::chmod(folder.path().c_str(), 0700);
        // The mode is put back first, so the two states differ only if the library touched
        // something.
        EXPECT_EQ(test::folderState(folder.path()), before);
    }
}

// A backup copied over the library after a crash left a log beside it: the log belongs to
// the file as it was, and applying it to the backup damages it.
TEST(Library, ALogLeftBesideARestoredFileIsSetAsideNotApplied) {
    const std::vector<Project> saved = {named("p0", 300), named("p1", 300)};
    // The three ways a run may end: killed when no save is under way, killed in the middle of
    // writing, or gone after a commit that still sits in a write-ahead log.
    enum class Crash { betweenSaves, duringASave, ofALogModeRun };
    for (Crash crash : {Crash::betweenSaves, Crash::duringASave, Crash::ofALogModeRun}) {
        for (bool restored : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(crash)) + (restored ? " restored" : " as left"));
            test::TempFolder folder;
            auto file = folder / "lorvane.sqlite";
            {
                Library library(file);
                for (const Project& p : saved) library.save(p);
            }
            // Read after the library is closed, so these bytes are a complete database with p0 and
            // p1.
            const std::string backup = test::readFile(file);
            std::vector<Project> later = {named("p2", 300), named("p3", 1200)};
            // A copy of p0 with the same id, so saving it replaces the stored p0 and does not add
            // a fourth project.
            later.push_back(saved[0]);
            later.back().name = "p0 changed";
            int status = inChild([&] {
                if (crash == Crash::ofALogModeRun) {  // another program's log, its transaction committed
                    // Leaving through _exit skips the destructor of db. A regular close would copy
                    // the log into the file and remove it.
                    test::TestDatabase db(file);
                    db.exec("PRAGMA journal_mode=WAL; UPDATE projects SET edited = edited + 1");
                    ::_exit(0);
                }
                Library library(file);
                library.save(later[0]);
                library.save(later[2]);
                if (crash == Crash::betweenSaves) ::kill(::getpid(), SIGKILL);
                // Killed by the file-size limit while the larger project is being written.
                std::size_t largest = 0;
                for (const char* suffix : {"", "-wal", "-journal"}) {
                    std::error_code none;
                    // For a file that does not exist, file_size sets the error and returns the
                    // largest number; multiplying by !none turns that into 0.
                    largest = std::max<std::size_t>(largest, std::filesystem::file_size(file.string() + suffix, none) *
                                                                 !none);
                }
                // The signal for passing the file-size limit would normally dump core, and a core
                // file in the folder would count as something left behind.
                rlimit noCore{0, 0};
                ::setrlimit(RLIMIT_CORE, &noCore);
                // Leaves 65536 bytes above the largest file. p3 has 1200 rows of 20 cells, 24000
                // in all, at six or more characters each, so writing it must pass the limit and
                // the signal ends the child.
                limitFileSize(largest + 65536);
                library.save(later[1]);
            });
            // The log mode run leaves through _exit, while the other two must have died by a
            // signal.
            ASSERT_TRUE(crash == Crash::ofALogModeRun ? WIFEXITED(status) : WIFSIGNALED(status)) << status;
            const auto left = contents(folder.path());
            // A run killed between two saves may leave a single file, so more are demanded only in
            // the other cases.
            if (crash != Crash::betweenSaves) {
                ASSERT_GT(left.size(), 1u) << "the crash left no log";
            }
            if (restored) test::writeFile(file, backup);

            std::vector<Project> listed;
            EXPECT_EQ(failure([&] { listed = Library(file).projects(); }), "");
            // The backup as it was, or the crashed run's last completed save.
            const bool kept = restored || crash == Crash::ofALogModeRun;
            const std::vector<std::string> expected =
                kept ? std::vector<std::string>{"p1", "p0"} : std::vector<std::string>{"p0 changed", "p2", "p1"};
            // Without the backup, p2 was saved first and the changed p0 after it, so p0 leads and
            // the untouched p1 comes last. p3 was cut off and must not appear.
            EXPECT_EQ(names(listed), expected);

            // A log beside the backup is kept under another name, unchanged; the file's own
            // logs are applied.
            const auto now = contents(folder.path());
            for (const auto& [name, bytes] : left) {
                // The main file is expected to change, and without a restore there is nothing to
                // set aside.
                if (name == "lorvane.sqlite" || !restored) continue;
                ASSERT_EQ(now.count(name + ".stale"), 1u) << name;
                EXPECT_EQ(now.at(name + ".stale"), bytes) << name;
            }
            if (!restored) {
                for (const auto& [name, bytes] : now) EXPECT_THAT(name, testing::Not(HasSubstr(".stale")));
            }
        }
    }
}

// Each file stays within a limit that holds the library and one save's journal: a log that
// kept growing would fail every save from some point on.
TEST(Library, ASmallFileSystemKeepsTakingSavesAndRecoversFromAFullOne) {
    test::TempFolder folder;
    auto file = folder / "lorvane.sqlite";
    // The limit holds for the whole process, so it is set in a child and cannot hinder later
    // tests.
    int status = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        Project project = named("v0", 3000);
        std::uintmax_t size = 0;
        {
            Library library(file);
            library.save(project);
            // Measured with the project stored, so the limits below follow from the real size of
            // the file.
            size = std::filesystem::file_size(file);
            // Each of the twelve saves rewrites the same large project, so a log that was only
            // ever added to would pass three times the size before the last one.
            limitFileSize(3 * size);
            for (int n = 1; n <= 12; ++n) {
                project.name = "v" + std::to_string(n);
                EXPECT_EQ(failure([&] { library.save(project); }), "") << "save " << n;
            }
            // Full: one save fails with the message, and the next succeeds once there is room.
            limitFileSize(size / 4);
            project.name = "not saved";
            // The limit is now a quarter of the file, so writing the pages of this project runs
            // into it.
            EXPECT_EQ(failure([&] { library.save(project); }),
                      "Project could not be saved. Check available disk space.");
            limitFileSize(3 * size);
            project.name = "saved after room was made";
            EXPECT_EQ(failure([&] { library.save(project); }), "");
        }
        Library again(file);
        // Opened after a regular close: the refused name is absent, and the save made after it is
        // the one that stayed.
        EXPECT_EQ(names(again.projects()), std::vector<std::string>{"saved after room was made"});
        project.name = "after a restart";
        EXPECT_EQ(failure([&] { again.save(project); }), "");
    });
    // Expectations that fail in the child do not reach this process directly; they make its exit
    // status 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The same after the earlier version, whose saves went through a lasting log: an older copy
// in log mode put back beside the log a crashed run wrote over a later state of the file.
TEST(Library, AnEarlierVersionsLogBesideARestoredFileIsSetAsideNotApplied) {
    test::TempFolder folder;
    auto file = folder / "lorvane.sqlite";
    // p0 gets edit time 1 and p1 gets 2; the deletes below pick the projects by these numbers.
    makeLogModeLibrary(file, {named("p0", 300), named("p1", 300)});
    const std::string backup = test::readFile(file);
    // Adds project n under a new id with edit time n + 1, so p2 gets 3 and stays clear of the two
    // already stored.
    auto insert = [&](test::TestDatabase& db, int n) {
        db.exec("INSERT INTO projects VALUES('" + Uuid::random().text() + "', " + std::to_string(n + 1) +
                ", CAST(x'" + hex(encodeProject(named("p" + std::to_string(n), 600))) + "' AS BLOB))");
    };
    {
        test::TestDatabase db(file);  // saves copied into the file when it closes
        insert(db, 2);
        insert(db, 3);
        // Removes p0, so the file moves on from the backup before the log of the crashed run
        // begins.
        db.exec("DELETE FROM projects WHERE edited = 1");
    }
    int status = inChild([&] {
        test::TestDatabase db(file);
        // Without automatic checkpoints the child's changes stay in the log, however large it
        // grows.
        db.exec("PRAGMA wal_autocheckpoint=0");
        insert(db, 4);
        // Removes p1 as well. The log now describes a state with neither project of the backup, so
        // applying it would show in the listing.
        db.exec("DELETE FROM projects WHERE edited = 2");
        insert(db, 5);
        ::_exit(0);  // killed: the log stays, its saves not yet copied into the file
    });
    ASSERT_TRUE(WIFEXITED(status));
    const auto left = contents(folder.path());
    ASSERT_EQ(left.count("lorvane.sqlite-wal"), 1u);
    // The main file goes back to p0 and p1 while the log of the later state stays beside it.
    test::writeFile(file, backup);

    std::vector<Project> listed;
    EXPECT_EQ(failure([&] { listed = Library(file).projects(); }), "");
    EXPECT_EQ(names(listed), (std::vector<std::string>{"p1", "p0"}));
    const auto now = contents(folder.path());
    ASSERT_EQ(now.count("lorvane.sqlite-wal.stale"), 1u);
    // Compared byte for byte: the log is renamed, not emptied or rewritten.
    EXPECT_EQ(now.at("lorvane.sqlite-wal.stale"), left.at("lorvane.sqlite-wal"));
}

// Many documents decoded on several threads: the order of the listing, every project as it
// was saved, and of several broken documents the first in that order is the one reported.
TEST(Library, AParallelListingKeepsTheOrderTheProjectsAndTheFirstProblem) {
    test::TempFolder folder;
    auto file = folder / "l.sqlite";
    Library library(file);
    std::vector<Project> saved;
    for (int i = 0; i < 48; ++i) {
        // Sizes go round through 0, 30, 60, 90 and 120 rows, so documents take unequal time to
        // decode and threads may finish out of order.
        saved.push_back(named("p" + std::to_string(i), static_cast<std::size_t>(i % 5) * 30));
        library.save(saved.back());
    }
    {
        test::TestDatabase db(file);
        for (int i = 0; i < 48; ++i)  // distinct edit times, newest last saved
            db.exec("UPDATE projects SET edited = " + std::to_string(i) + " WHERE id = '" + saved[i].id.text() + "'");
    }
    const std::vector<Project> listed = library.projects();
    ASSERT_EQ(listed.size(), saved.size());
    // The newest comes first, so listed[0] must equal saved[47] and listed[47] must equal
    // saved[0].
    for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i], saved[saved.size() - 1 - i]) << i;

    nlohmann::json document = nlohmann::json::parse(encodeProject(named("broken")));
    document.erase("setup");
    const std::string noSetup = "CAST('" + document.dump() + "' AS BLOB)";
    {
        test::TestDatabase db(file);
        // An edit time of 30.5 places this row between the projects with 31 and 30, well ahead of
        // the row with 10.5. Its message must win, whichever thread finishes first.
        db.exec("INSERT INTO projects VALUES('a', 30.5, " + noSetup + ")");
        db.exec("INSERT INTO projects VALUES('b', 10.5, NULL)");
    }
    EXPECT_THAT(failure([&] { library.projects(); }), HasSubstr("\"setup\" is missing"));
    {
        test::TestDatabase db(file);
        // At 40.5 the NULL payload now comes before the document without a setup, so the reported
        // problem has to change with it.
        db.exec("UPDATE projects SET edited = 40.5 WHERE id = 'b'");
    }
    EXPECT_THAT(failure([&] { library.projects(); }), HasSubstr("unreadable"));
}
