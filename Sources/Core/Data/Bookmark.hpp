#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace lorvane {

// A saved reference to a source file the user chose: a short version prefix and
// the file's absolute path as raw bytes, held in a string as projects store it.
// Sources are only ever read through it.
using Bookmark = std::string;

// Fails with the platform's error (std::system_error) when the file is not there.
Bookmark makeBookmark(const std::filesystem::path& path);

// The file a bookmark refers to. Throws std::system_error when the file is gone,
// and a Failure when the bytes are not a bookmark of ours.
std::filesystem::path resolveBookmark(std::string_view bookmark);

// Access to a source for the time of one read. Nothing has to be granted on this
// platform, but the guard keeps the start/stop pairing in every code path.
class SourceAccess {
public:
    explicit SourceAccess(const std::filesystem::path& path);
    ~SourceAccess();
    SourceAccess(const SourceAccess&) = delete;
    SourceAccess& operator=(const SourceAccess&) = delete;

    bool granted() const noexcept { return granted_; }

private:
    bool granted_ = false;
};

}  // namespace lorvane
