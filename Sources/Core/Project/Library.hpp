#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "Base/Files.hpp"
#include "Project/Project.hpp"
#include "Data/Sqlite.hpp"

namespace lorvane {

// Whether saves through a library reach its file.
enum class LibraryAccess {
    write,     // this instance is the file's one writer
    readOnly,  // the folder takes no new files, or the file refuses writing
    inUse,     // another instance (another window) writes the file
};

// The project library: one SQLite file with one JSON document per project.
// Owns its connection for its whole life; every operation prepares and
// finalizes its own statement and commits on its own.
class Library {
public:
    // Opens or creates the library at `file`, or at the default location (the
    // folder is created owner-only). The file is created owner-only from the start.
    // One instance at a time writes a file, by a lock held while it is open; any other
    // opens it read-only, as does a folder that takes no new files. The writer first sets
    // aside the logs of a crashed run that do not belong to the file (a backup put back).
    // Throws Failure "Cannot open local project library." or the file system's error.
    explicit Library(const std::optional<std::filesystem::path>& file = std::nullopt);

    LibraryAccess access() const noexcept { return access_; }
    // Why this instance refuses saves, for a window to say once at its start; "" for the writer.
    std::string refusal() const;

    // Every stored project, most recently written first. One unreadable document
    // or a failed step fails the whole listing.
    std::vector<Project> projects() const;

    // Writes the project, replacing its earlier row, or removes its row. A failed
    // write leaves the earlier row as it was; a read-only library refuses with refusal().
    void save(const Project& project, bool remove = false);

    // "Lorvane" in the XDG data folder: $XDG_DATA_HOME when absolute, else
    // $HOME/.local/share (the arguments are those variables, null when unset).
    static std::filesystem::path defaultFolder(const char* dataHome, const char* home);

private:
    FileHandle lock_;  // closed after the connection: closing any handle of the file drops SQLite's locks
    sqlite::Database db_;
    LibraryAccess access_ = LibraryAccess::write;
};

}  // namespace lorvane
