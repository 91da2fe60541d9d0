/*
 * Turns a file path into a string that can be stored and back again, checking both times that the
 * path exists at that moment.
 */
#include "Data/Bookmark.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "Base/Failure.hpp"

namespace lorvane {

namespace {

constexpr std::string_view prefix = "LVB1:";

void requireFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category(), path.string());
}

}  // namespace

Bookmark makeBookmark(const std::filesystem::path& path) {
    // Made absolute so that it resolves from any working directory: ./a.csv in /data is stored as
    // LVB1:/data/a.csv.
    std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
    requireFile(absolute);
    return std::string(prefix) + absolute.native();
}

std::filesystem::path resolveBookmark(std::string_view bytes) {
    if (!bytes.starts_with(prefix)) throw Failure("The saved file reference is damaged.");
    bytes.remove_prefix(prefix.size());
    // A NUL would end the C string given to stat early, so the check would look at a different
    // path from the one returned.
    if (bytes.empty() || bytes.front() != '/' || bytes.find('\0') != std::string_view::npos)
        throw Failure("The saved file reference is damaged.");
    std::filesystem::path path{std::string(bytes)};
    requireFile(path);
    return path;
}

// Nothing to start or stop on this platform: every readable file is accessible.
SourceAccess::SourceAccess(const std::filesystem::path&) : granted_(true) {}

SourceAccess::~SourceAccess() = default;

}  // namespace lorvane
