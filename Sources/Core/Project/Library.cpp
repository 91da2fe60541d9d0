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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Failure.hpp"
#include "Base/Threads.hpp"
#include "Base/Workers.hpp"
#include "Project/LibraryLogs.hpp"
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

// Whether the folder takes new files: SQLite needs room for a journal beside the file
// even to read a file in log mode. Permissions alone do not say (an administrator
// writes anyway; an immutable folder or a read-only mount refuses even the owner), so
// an unnamed file is made and dropped at once. A full disk still takes files: saves
// then fail one by one and succeed again once there is room.
bool takesNewFiles(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    int error = errno;
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)  // no unnamed files here: ask instead
        error = ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
    return error != EACCES && error != EPERM && error != EROFS;
}

bool refusesWriting(int error) { return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY; }

// Creates the file owner-only before the database engine sees it (the engine would
// create it readable by everyone) and keeps an existing file owner-only too. A file
// that refuses writing is opened for reading and `access` says so.
FileHandle prepareFile(const std::filesystem::path& file, LibraryAccess& access) {
    if (access == LibraryAccess::write) {
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) {
            FileHandle handle(fd);
            struct stat info {};
            int error = 0;
            if (::fstat(fd, &info) != 0)
                error = errno;
            else if ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
                error = errno;
            if (error) systemError(error, file);
            return handle;
        }
        if (!refusesWriting(errno)) throw Failure(cannotOpen);
        access = LibraryAccess::readOnly;
    }
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw Failure(cannotOpen);  // nothing to read, and no room to begin
    return FileHandle(fd);
}

// The lock that makes one instance the file's writer, held on the file itself so that
// it needs no file beside it. Kept apart from SQLite's own locks (another kind of lock).
// A file system without locks leaves every instance a writer, as before.
bool lockForWriting(const FileHandle& file) {
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) return true;
    return errno != EWOULDBLOCK;
}

bool present(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A file in log mode beside its log, from the time saves went through the log: whether
// the file reads soundly through that log. A log left beside a file copied over the one
// it was written for breaks the file's structure.
bool readsThroughItsLog(const std::filesystem::path& file) {
    int status = SQLITE_OK;
    sqlite::Database db = sqlite::open(file.c_str(), SQLITE_OPEN_READONLY, status);
    if (status != SQLITE_OK || !db) return false;
    sqlite::Statement check = sqlite::prepare(db.get(), "PRAGMA quick_check(1)");
    if (!check || sqlite3_step(check.get()) != SQLITE_ROW) return false;
    const unsigned char* verdict = sqlite3_column_text(check.get(), 0);
    return verdict && std::strcmp(reinterpret_cast<const char*>(verdict), "ok") == 0;
}

// The logs to keep away from SQLite, set aside by a writer and passed over by a reader.
std::vector<std::filesystem::path> logsNotToApply(const std::filesystem::path& file) {
    std::vector<std::filesystem::path> logs = foreignLogs(file);
    const std::filesystem::path log = file.string() + "-wal", index = file.string() + "-shm";
    if (logs.empty() && inLogMode(file) && present(log) && !readsThroughItsLog(file)) {
        logs.push_back(log);
        if (present(index)) logs.push_back(index);
    }
    return logs;
}

// Saves commit through a rollback journal synced at every commit: durable, and nothing is
// left beside the file between saves, so no log holds the user's room (a full disk fails
// one save, and the next succeeds once there is room) and a folder that takes no new
// files can still be read. A transaction's pages reach the file only at its commit (no
// spilling), first page first, which is what tells a journal of this file from another's.
// A file left in log mode by an older version is brought back to the journal here; while
// another program keeps it in log mode, each save is followed by clearLog.
void useJournal(sqlite3* db) {
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA cache_spill=OFF", nullptr, nullptr, nullptr);
}

// Copies a log into the file and empties it, so that neither the room it takes nor an
// older copy of a project's pages stays beside the file. Nothing to do in rollback mode.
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
    const std::filesystem::path folder = location.has_parent_path() ? location.parent_path() : ".";
    LibraryAccess access = takesNewFiles(folder) ? LibraryAccess::write : LibraryAccess::readOnly;
    FileHandle handle = prepareFile(location, access);
    const bool writer = lockForWriting(handle);
    if (!writer && access == LibraryAccess::write) access = LibraryAccess::inUse;

    // Only the writer judges the logs: another instance's are live.
    bool passOverLogs = false;
    if (writer) {
        std::vector<std::filesystem::path> logs = logsNotToApply(location);
        if (access == LibraryAccess::write)
            for (const std::filesystem::path& log : logs) setAside(log);
        passOverLogs = !logs.empty();
    }

    int status = SQLITE_OK;
    sqlite::Database db;
    if (access == LibraryAccess::write) {
        db = sqlite::open(location.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, status);
        if (status != SQLITE_OK || !db || sqlite3_db_readonly(db.get(), "main") != 0) throw Failure(cannotOpen);
    } else {
        // A file in log mode needs an index beside it to be read, which a folder that takes
        // no new files cannot hold: read such a file, or one beside logs it must not apply,
        // as it stands.
        const bool asItStands = passOverLogs || (access == LibraryAccess::readOnly && inLogMode(location) &&
                                                 !(present(location.string() + "-wal") &&
                                                   present(location.string() + "-shm")));
        std::string name = location.string();
        int flags = SQLITE_OPEN_READONLY;
        if (asItStands) {
            name = sqlite::uriPath(std::filesystem::absolute(location).string()) + "?immutable=1";
            flags |= SQLITE_OPEN_URI;
        }
        db = sqlite::open(name.c_str(), flags, status);
        if (status != SQLITE_OK || !db) throw Failure(cannotOpen);
    }
    sqlite3_busy_timeout(db.get(), busyMilliseconds);
    if (access == LibraryAccess::write) {
        sqlite3_exec(db.get(), "PRAGMA page_size=65536", nullptr, nullptr, nullptr);  // only a new file takes it
        useJournal(db.get());
    }
    if (sqlite3_exec(db.get(),
                     "PRAGMA secure_delete=ON; CREATE TABLE IF NOT EXISTS projects(id TEXT PRIMARY KEY,edited "
                     "REAL,payload BLOB)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        throw Failure(cannotOpen);
    lock_ = std::move(handle);
    db_ = std::move(db);
    access_ = access;
}

std::string Library::refusal() const {
    switch (access_) {
        case LibraryAccess::write: return "";
        case LibraryAccess::readOnly: return "The project library is read-only. Changes will not be saved.";
        case LibraryAccess::inUse:
            return "This project library is open in another Lorvane window. Changes made here will not be saved.";
    }
    return "";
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
    if (access_ != LibraryAccess::write) throw Failure(refusal());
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
    const bool done = bound == SQLITE_OK && sqlite3_step(s) == SQLITE_DONE;
    statement.reset();
    clearLog(db_.get());  // also after a failure: a log cut short gives its room back
    if (!done) throw Failure(cannotSave);
}

}  // namespace lorvane
