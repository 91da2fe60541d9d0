#include "Project/LibraryLogs.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Files.hpp"

namespace lorvane {

namespace {

constexpr char databaseMagic[] = "SQLite format 3";  // and its terminating zero: 16 bytes
constexpr unsigned char journalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

std::uint32_t bigEndian(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

bool present(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The bytes at `offset`, fewer at the end of the file.
std::string bytesAt(const FileHandle& file, const std::filesystem::path& path, std::size_t offset, std::size_t count) {
    std::string out(count, '\0');
    out.resize(readAt(file, path, out.data(), offset, count));
    return out;
}

FileHandle openForReading(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
    return FileHandle(fd);
}

bool powerOfTwo(std::uint32_t n) { return n && (n & (n - 1)) == 0; }

// The database's first page, or "" when the file is not (yet) a database.
std::string firstPage(const std::filesystem::path& file) {
    FileHandle handle = openForReading(file);
    std::string header = bytesAt(handle, file, 0, 100);
    if (header.size() < 100 || std::memcmp(header.data(), databaseMagic, sizeof databaseMagic) != 0) return "";
    std::uint32_t size = static_cast<unsigned char>(header[16]) << 8 | static_cast<unsigned char>(header[17]);
    if (size == 1) size = 65536;
    if (size < 512 || !powerOfTwo(size)) return "";
    std::string page = bytesAt(handle, file, 0, size);
    return page.size() == size ? page : "";
}

// Whether a rollback journal beside the database holds what rolling back this file needs.
// SQLite writes a transaction's pages into the file only at its commit, first page first
// (the library never lets a transaction spill), and the first page carries a counter
// raised by every commit. So a journal that took part in a write to this file holds the
// first page as it was, with a counter one below the file's; a journal whose commit never
// reached the file holds that page unchanged (or none, and nothing of the file needs it).
// Rolling back a journal written for another file overwrites pages and cuts the file to
// the other file's size.
bool journalBelongs(const std::filesystem::path& journal, const std::string& page) {
    FileHandle handle = openForReading(journal);
    std::string header = bytesAt(handle, journal, 0, 28);
    if (header.empty() || header[0] == 0) return true;  // not hot: SQLite leaves it unread
    if (header.size() < 28 || std::memcmp(header.data(), journalMagic, sizeof journalMagic) != 0)
        return true;  // SQLite stops at a header it does not know, before any page
    const std::uint32_t records = bigEndian(header.data() + 8);
    const std::uint32_t originalPages = bigEndian(header.data() + 16);
    const std::uint32_t sector = bigEndian(header.data() + 20);
    const std::uint32_t pageSize = bigEndian(header.data() + 24);
    if (pageSize != page.size() || sector < 32 || sector > 65536 || !powerOfTwo(sector)) return false;
    const std::uint32_t counter = bigEndian(page.data() + 24);
    if (originalPages == 0) return counter <= 1;  // the file's first transaction journals no page

    const std::size_t recordSize = 8 + std::size_t(pageSize);
    const std::size_t end = static_cast<std::size_t>(std::filesystem::file_size(journal));
    std::size_t offset = sector;
    for (std::uint32_t n = 0; (records == 0xffffffff || n < records) && offset + recordSize <= end; ++n) {
        std::string record = bytesAt(handle, journal, offset, recordSize);
        if (record.size() < recordSize) break;
        if (bigEndian(record.data()) == 1) {
            const std::uint32_t before = bigEndian(record.data() + 4 + 24);
            return counter == before + 1 ||
                   (counter == before && std::memcmp(record.data() + 4, page.data(), pageSize) == 0);
        }
        offset += recordSize;
    }
    return false;
}

}  // namespace

bool inLogMode(const std::filesystem::path& file) {
    std::string page = firstPage(file);
    return !page.empty() && page[18] == 2 && page[19] == 2;
}

std::vector<std::filesystem::path> foreignLogs(const std::filesystem::path& file) {
    std::vector<std::filesystem::path> foreign;
    const std::string page = firstPage(file);
    if (page.empty()) return foreign;  // an empty or damaged file: opening it says so
    const std::filesystem::path journal = file.string() + "-journal";
    if (present(journal) && !journalBelongs(journal, page)) foreign.push_back(journal);
    // A file in rollback mode never writes a log of this kind: any such log is another file's.
    const std::filesystem::path log = file.string() + "-wal", index = file.string() + "-shm";
    if (!(page[18] == 2 && page[19] == 2) && present(log)) {
        foreign.push_back(log);
        if (present(index)) foreign.push_back(index);
    }
    return foreign;
}

void setAside(const std::filesystem::path& log) {
    for (int n = 1;; ++n) {
        std::filesystem::path aside = log.string() + ".stale" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, log.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return;
        int error = errno;
        if (error == EEXIST) continue;
        if ((error == EINVAL || error == ENOSYS) && !present(aside)) {  // a file system without the flag
            if (::rename(log.c_str(), aside.c_str()) == 0) return;
            error = errno;
        }
        throw std::system_error(error, std::generic_category(), log.string());
    }
}

}  // namespace lorvane
