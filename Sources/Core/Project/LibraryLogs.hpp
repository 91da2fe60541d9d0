#pragma once
#include <filesystem>
#include <vector>

namespace lorvane {

// The logs a crashed run can leave beside a library file: a rollback journal and a
// write-ahead log with its index. SQLite applies whichever it finds, also to a file
// that was copied over the one the log was written for (a backup put back), and so
// damages it. Nothing here opens the database.

// The logs beside `file` that were not written against the file as it stands (or that
// nothing in it needs), in the order to set them aside: applying them could only damage
// it. A write-ahead log beside a file in the log's mode is left to the caller, who can
// read through it: its content says nothing of the file it was written for.
std::vector<std::filesystem::path> foreignLogs(const std::filesystem::path& file);

// Whether the file's header puts it in write-ahead log mode.
bool inLogMode(const std::filesystem::path& file);

// Moves a log out of SQLite's way under a name of its own beside it, keeping its bytes.
// Throws std::system_error when it cannot be renamed.
void setAside(const std::filesystem::path& log);

}  // namespace lorvane
