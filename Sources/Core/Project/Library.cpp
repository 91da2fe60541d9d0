#include "Project/Library.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Failure.hpp"
#include "Base/Threads.hpp"
#include "Base/Workers.hpp"
#include "Project/ProjectJson.hpp"

namespace lorvane {

namespace {

constexpr const char* cannotOpen = "Cannot open local project library.";
constexpr const char* cannotLoad = "Cannot load projects.";
constexpr const char* cannotSave = "Project could not be saved. Check available disk space.";

// Long enough for a second running instance to finish its statement.
constexpr int busyMilliseconds = 5000;

[[noreturn]] void systemError(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

std::filesystem::path homeFolder(const char* home) {
    if (home && *home) return home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    throw Failure(cannotOpen);
}

// Creates the folder and its missing parents, owner-only; an existing folder is fine.
void makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0) continue;
        int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(partial.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) continue;
            error = ENOTDIR;
        }
        systemError(error, partial);
    }
}

// Creates the file owner-only before the database engine sees it (the engine would
// create it readable by everyone) and keeps an existing file owner-only too.
void prepareFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) throw Failure(cannotOpen);
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
        error = errno;
    ::close(fd);
    if (error) systemError(error, file);
}

// Saves commit through a write-ahead log synced at every commit: as durable as the rollback
// journal with one sync of the disk per save instead of two, and a listing never holds a save
// back. A new file gets 64 KiB pages, so a project of some megabytes is a few dozen pages to
// read, free and write rather than hundreds. An older file keeps its page size; a file whose
// log cannot be used (another instance reading it in the old mode) keeps its rollback journal.
void useLog(sqlite3* db) {
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    // The log is copied into the file once it holds 16 MiB: often enough to keep it small,
    // rarely enough that few saves wait for the copy.
    sqlite::Statement size = sqlite::prepare(db, "PRAGMA page_size");
    if (size && sqlite3_step(size.get()) == SQLITE_ROW) {
        int pageSize = std::max(sqlite3_column_int(size.get(), 0), 512);
        sqlite3_wal_autocheckpoint(db, (16 << 20) / pageSize);
    }
}

// Copies the log into the file and empties it, so that a deleted project's pages, already
// cleared in the log, are cleared in the file too and no older copy of them stays in the log.
// Skipped without waiting while another instance reads: its next copy clears them.
void clearLog(sqlite3* db) {
    sqlite3_busy_timeout(db, 0);
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db, busyMilliseconds);
}

double secondsSince1970() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::filesystem::path Library::defaultFolder(const char* dataHome, const char* home) {
    std::filesystem::path base;
    if (dataHome && *dataHome && std::filesystem::path(dataHome).is_absolute())
        base = dataHome;
    else
        base = homeFolder(home) / ".local" / "share";
    return base / "Lorvane";
}

Library::Library(const std::optional<std::filesystem::path>& file) {
    std::filesystem::path location;
    if (file) {
        location = *file;
    } else {
        std::filesystem::path folder = defaultFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
        makeFolders(folder);
        location = folder / "lorvane.sqlite";
    }
    prepareFile(location);
    int status = SQLITE_OK;
    sqlite::Database db = sqlite::open(location.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, status);
    if (status != SQLITE_OK || !db || sqlite3_db_readonly(db.get(), "main") != 0) throw Failure(cannotOpen);
    sqlite3_busy_timeout(db.get(), busyMilliseconds);
    sqlite3_exec(db.get(), "PRAGMA page_size=65536", nullptr, nullptr, nullptr);  // only a new file takes it
    if (sqlite3_exec(db.get(),
                     "PRAGMA secure_delete=ON; CREATE TABLE IF NOT EXISTS projects(id TEXT PRIMARY KEY,edited "
                     "REAL,payload BLOB)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        throw Failure(cannotOpen);
    useLog(db.get());
    db_ = std::move(db);
}

namespace {

struct CloseBlob {
    void operator()(sqlite3_blob* blob) const noexcept { sqlite3_blob_close(blob); }
};
using Blob = std::unique_ptr<sqlite3_blob, CloseBlob>;

// Keeps one read transaction open, so that the order and the documents read
// afterwards come from the same state of the file.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db) : db_(db) {
        if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) throw Failure(cannotLoad);
    }
    // Left open, the transaction would hold every later save back from the file.
    ~ReadTransaction() {
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* db_;
};

// Reads the payloads of rows one after another into a buffer with room for the
// parser to read past the end.
class PayloadReader {
public:
    explicit PayloadReader(sqlite3* db) : db_(db) {}

    // False when the row cannot be read.
    bool read(sqlite3_int64 row, std::string& payload, std::size_t& size) {
        sqlite3_blob* raw = blob_.get();
        int status = raw ? sqlite3_blob_reopen(raw, row) : sqlite3_blob_open(db_, "main", "projects", "payload", row, 0, &raw);
        if (!blob_) blob_.reset(raw);
        if (status == SQLITE_OK) {
            size = static_cast<std::size_t>(sqlite3_blob_bytes(raw));
            fit(payload, size);
            if (sqlite3_blob_read(raw, payload.data(), static_cast<int>(size), 0) == SQLITE_OK) return true;
        }
        // A handle that failed stays unusable. NULL or a number, which this library
        // never writes, cannot be opened as a blob: read as SQLite gives its bytes.
        blob_.reset();
        return readValue(row, payload, size);
    }

private:
    static void fit(std::string& payload, std::size_t size) {
        payload.resize(size + json::padding);
        std::memset(payload.data() + size, 0, json::padding);
    }

    bool readValue(sqlite3_int64 row, std::string& payload, std::size_t& size) {
        sqlite::Statement statement = sqlite::prepare(db_, "SELECT payload FROM projects WHERE rowid=?1");
        if (!statement || sqlite3_bind_int64(statement.get(), 1, row) != SQLITE_OK ||
            sqlite3_step(statement.get()) != SQLITE_ROW)
            return false;
        const void* bytes = sqlite3_column_blob(statement.get(), 0);
        size = bytes ? static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 0)) : 0;
        fit(payload, size);
        if (size) std::memcpy(payload.data(), bytes, size);
        return true;
    }

    sqlite3* db_;
    Blob blob_;
};

}  // namespace

std::vector<Project> Library::projects() const {
    // Sorting the payloads themselves would copy every document through SQLite's
    // sorter (seconds for a large library): the order comes from the small
    // columns, and each document is read by its row afterwards.
    sqlite::Statement order = sqlite::prepare(db_.get(), "SELECT rowid FROM projects ORDER BY edited DESC");
    if (!order) throw Failure(cannotLoad);
    ReadTransaction transaction(db_.get());
    std::vector<sqlite3_int64> rows;
    int status;
    while ((status = sqlite3_step(order.get())) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(order.get(), 0));
    // Busy, corrupt or unreadable: a partial list would look like lost projects.
    if (status != SQLITE_DONE) throw Failure(cannotLoad);
    order.reset();

    // Decoding takes most of the time: every core of the budget takes part.
    std::optional<Workers> pool;
    try {
        pool.emplace(threadsFor(static_cast<std::int64_t>(rows.size()), 1));
    } catch (const std::system_error&) {
        pool.emplace(1);  // no threads to be had: decode on this one
    }
    // Whichever thread is free reads the next document (one at a time, so the
    // connection is never used by two threads at once) and decodes it: reading
    // overlaps decoding, and memory holds one document per thread beside the projects.
    struct Slot {
        std::optional<Project> project;
        std::exception_ptr error;
        bool unread = false;
    };
    std::vector<Slot> slots(rows.size());
    std::mutex mutex;
    PayloadReader reader(db_.get());
    std::size_t next = 0;
    std::size_t needed = rows.size();  // no document after an unreadable one matters
    auto work = [&](std::int64_t, std::int64_t) {
        json::Reader parser;
        std::string payload;
        for (;;) {
            std::size_t index = 0, size = 0;
            {
                std::lock_guard lock(mutex);
                if (next >= needed) return;
                index = next++;
                if (!reader.read(rows[index], payload, size)) {
                    slots[index].unread = true;
                    needed = std::min(needed, index + 1);
                    return;
                }
            }
            try {
                slots[index].project = decodeProject(std::string_view(payload.data(), size), parser, json::padding);
            } catch (...) {
                slots[index].error = std::current_exception();
                std::lock_guard lock(mutex);
                needed = std::min(needed, index + 1);
            }
        }
    };
    pool->parallelFor(pool->size(), work);

    std::vector<Project> list;
    list.reserve(slots.size());
    for (Slot& slot : slots) {  // the first problem in the order of the listing
        if (slot.error) std::rethrow_exception(slot.error);
        if (slot.unread) throw Failure(cannotLoad);
        list.push_back(std::move(*slot.project));
    }
    return list;
}

void Library::save(const Project& project, bool remove) {
    sqlite::Statement statement =
        sqlite::prepare(db_.get(), remove ? "DELETE FROM projects WHERE id=?1"
                                          : "INSERT OR REPLACE INTO projects VALUES(?1,?2,?3)");
    if (!statement) throw Failure("Library unavailable.");
    sqlite3_stmt* s = statement.get();
    std::string id = project.id.text();
    int bound = sqlite3_bind_text(s, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    if (!remove) {
        std::string payload = encodeProject(project);  // a non-finite number stops here, before any write
        if (bound == SQLITE_OK) bound = sqlite3_bind_double(s, 2, secondsSince1970());
        if (bound == SQLITE_OK)
            bound = sqlite3_bind_blob64(s, 3, payload.data(), payload.size(), SQLITE_TRANSIENT);
    }
    // An unbound parameter would be written as NULL over the earlier row.
    if (bound != SQLITE_OK || sqlite3_step(s) != SQLITE_DONE) throw Failure(cannotSave);
    if (remove) {
        statement.reset();
        clearLog(db_.get());
    }
}

}  // namespace lorvane
