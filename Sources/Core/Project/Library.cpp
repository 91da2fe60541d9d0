#include "Project/Library.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Failure.hpp"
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

// Decodes stored documents on several threads and appends them in order; the
// error of the first document (in order) that does not decode is thrown.
void decodeInOrder(const std::vector<std::string>& payloads, Workers& workers, std::vector<Project>& list) {
    std::vector<std::optional<Project>> decoded(payloads.size());
    std::vector<std::exception_ptr> errors(payloads.size());
    workers.parallelFor(static_cast<std::int64_t>(payloads.size()), [&](std::int64_t begin, std::int64_t end) {
        for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i) {
            try {
                decoded[i] = decodeProject(payloads[i]);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    });
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        if (errors[i]) std::rethrow_exception(errors[i]);
        list.push_back(std::move(*decoded[i]));
    }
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
    if (sqlite3_exec(db.get(),
                     "PRAGMA secure_delete=ON; CREATE TABLE IF NOT EXISTS projects(id TEXT PRIMARY KEY,edited "
                     "REAL,payload BLOB)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        throw Failure(cannotOpen);
    db_ = std::move(db);
}

std::vector<Project> Library::projects() const {
    sqlite::Statement statement = sqlite::prepare(db_.get(), "SELECT payload FROM projects ORDER BY edited DESC");
    if (!statement) throw Failure(cannotLoad);
    // Decoding dominates a listing; a few documents at a time go to the helpers,
    // so memory holds only those beside the decoded projects.
    std::optional<Workers> pool;
    try {
        pool.emplace(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
    } catch (const std::system_error&) {
        pool.emplace(1);  // no threads to be had: decode on this one
    }
    Workers& workers = *pool;
    const std::size_t batch = 2 * static_cast<std::size_t>(workers.size());
    std::vector<Project> list;
    std::vector<std::string> payloads;
    for (;;) {
        int status = sqlite3_step(statement.get());
        if (status == SQLITE_ROW) {
            const void* bytes = sqlite3_column_blob(statement.get(), 0);
            auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 0));
            payloads.emplace_back(bytes ? static_cast<const char*>(bytes) : "", bytes ? size : 0);
            if (payloads.size() < batch) continue;
        }
        decodeInOrder(payloads, workers, list);  // an unreadable earlier document is reported first
        payloads.clear();
        if (status == SQLITE_DONE) return list;
        // Busy, corrupt or unreadable: a partial list would look like lost projects.
        if (status != SQLITE_ROW) throw Failure(cannotLoad);
    }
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
}

}  // namespace lorvane
