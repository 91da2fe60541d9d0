#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "Project/Project.hpp"
#include "Data/Sqlite.hpp"

namespace lorvane {

// The project library: one SQLite file with one JSON document per project.
// Owns its connection for its whole life; every operation prepares and
// finalizes its own statement and commits on its own.
class Library {
public:
    // Opens or creates the library at `file`, or at the default location (the
    // folder is created owner-only). The file is created owner-only from the start.
    // Throws Failure "Cannot open local project library." or the file system's error.
    explicit Library(const std::optional<std::filesystem::path>& file = std::nullopt);

    // Every stored project, most recently written first. One unreadable document
    // or a failed step fails the whole listing.
    std::vector<Project> projects() const;

    // Writes the project, replacing its earlier row, or removes its row. A failed
    // write leaves the earlier row as it was.
    void save(const Project& project, bool remove = false);

    // "Lorvane" in the XDG data folder: $XDG_DATA_HOME when absolute, else
    // $HOME/.local/share (the arguments are those variables, null when unset).
    static std::filesystem::path defaultFolder(const char* dataHome, const char* home);

private:
    sqlite::Database db_;
};

}  // namespace lorvane
