#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace lorvane::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string readFile(const std::filesystem::path& path);

// Every entry of a folder by name, with its size, modification time (ns) and a
// hash of its bytes: equal states mean nothing was written, added or removed.
std::map<std::string, std::string> folderState(const std::filesystem::path& folder);

}  // namespace lorvane::test
