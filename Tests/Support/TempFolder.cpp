/*
 * Creates and removes unique folders for tests, reads and writes whole files as bytes, and
 * summarises a folder's direct entries so that two moments can be compared.
 */
#include "TempFolder.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace lorvane::test {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lorvane-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the buffer must be writable and holds the
    // final path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;  // one buffered copy: a character iterator crawls in sanitizer builds
    out << in.rdbuf();
    return std::move(out).str();
}

std::map<std::string, std::string> folderState(const std::filesystem::path& folder) {
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat info {};
        // lstat describes a link itself, not its target, so a dangling link is still listed.
        if (::lstat(entry.path().c_str(), &info) != 0) throw std::system_error(errno, std::generic_category());
        std::string text = "size " + std::to_string(info.st_size) + ", modified " + std::to_string(info.st_mtim.tv_sec) +
                           "." + std::to_string(info.st_mtim.tv_nsec);
        // Only regular files have their bytes read; folders, links and pipes are told by size and
        // time.
        if (S_ISREG(info.st_mode)) text += ", hash " + std::to_string(std::hash<std::string>{}(readFile(entry.path())));
        state[entry.path().filename().string()] = text;
    }
    return state;
}

}  // namespace lorvane::test
