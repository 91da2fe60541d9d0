/*
 * Reads a file's bytes into memory reserved up front, holding them to the caller's size limit.
 * readRegularFile shows the usual order: open, check the reported size, reserve limit + 1 bytes,
 * read in pieces, copy out. readPieces moves the descriptor's own file position, while readAt
 * names its offset and leaves that position alone. Failed file calls surface as std::system_error
 * carrying the path; refusals of kind or size are Failure.
 */
#include "Base/Files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>

#include "Base/Failure.hpp"

namespace lorvane {

namespace {

// Takes the error by value, so building the path text cannot overwrite it through errno.
[[noreturn]] void throwErrno(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

FileHandle openRegularFile(const std::filesystem::path& path) {
    // O_NONBLOCK so that opening a FIFO does not wait for a writer; it is refused below.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file) throwErrno(errno, path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throwErrno(errno, path);
    // Opening a folder read-only succeeds, so it has to be turned away here.
    if (S_ISDIR(info.st_mode)) throwErrno(EISDIR, path);
    if (!S_ISREG(info.st_mode)) throw Failure("Select a regular file, not a pipe or device.");
    // F_SETFL replaces the whole set of status flags, so the current ones are fetched and only
    // O_NONBLOCK is cleared.
    int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throwErrno(errno, path);
    return file;
}

InputBuffer::InputBuffer(std::size_t capacity) : capacity_(capacity) {
    // mmap rejects a length of zero; data_ stays null and the destructor has nothing to unmap.
    if (capacity_ == 0) return;
    void* memory = ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(memory);
    // Fewer faults for a large file; only a hint.
    if (capacity_ >= (std::size_t(4) << 20)) ::madvise(data_, capacity_, MADV_HUGEPAGE);
}

InputBuffer::~InputBuffer() {
    if (data_) ::munmap(data_, capacity_);
}

void InputBuffer::discard(std::size_t begin, std::size_t end) noexcept {
    // Whole huge pages only: a part of one would split it.
    constexpr std::uintptr_t unit = std::uintptr_t(2) << 20;
    if (!data_ || begin >= std::min(end, capacity_)) return;
    const auto at = reinterpret_cast<std::uintptr_t>(data_);
    // Addresses are rounded, not offsets, since mmap need not return a 2 MiB boundary. If data_ is
    // on one, the range 1 to 5 MiB shrinks to 2 to 4 MiB, and 1 to 3 MiB leaves nothing.
    const std::uintptr_t first = (at + begin + unit - 1) / unit * unit, last = (at + std::min(end, capacity_)) / unit * unit;
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

std::size_t readAt(const FileHandle& file, const std::filesystem::path& path, char* into, std::size_t offset,
                   std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(file.get(), into + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, path);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t reportedSize(const FileHandle& file, const std::filesystem::path& path, std::size_t limit,
                         const std::string& tooLarge) {
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throwErrno(errno, path);
    // Zero does not prove the file empty: files under /proc report it too. Negative sizes stop
    // here, before the unsigned comparison.
    if (info.st_size <= 0) return 0;
    if (static_cast<std::uintmax_t>(info.st_size) > limit) throw Failure(tooLarge);
    return static_cast<std::size_t>(info.st_size);
}

std::size_t readPieces(const FileHandle& file, const std::filesystem::path& path, char* into, std::size_t limit,
                       const std::string& tooLarge, std::size_t piece, const std::function<void(std::size_t)>& arrived) {
    // One byte beyond the limit tells a file at the limit from a larger one.
    const std::size_t cap = limit + 1;
    // A piece of zero would make read return 0, which the loop takes for the end of the file.
    piece = std::max<std::size_t>(piece, 1);
    std::size_t size = 0;
    while (size < cap) {
        // With a limit of 10, a 10-byte file is followed by a request for one more byte that
        // returns 0; an 11-byte file reaches size 11 and is refused before `arrived` hears of it.
        ssize_t got = ::read(file.get(), into + size, std::min(piece, cap - size));
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, path);
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
        if (size > limit) throw Failure(tooLarge);
        if (arrived) arrived(size);
    }
    if (size > limit) throw Failure(tooLarge);
    return size;
}

std::string readRegularFile(const std::filesystem::path& path, std::size_t limit, const std::string& tooLarge) {
    FileHandle file = openRegularFile(path);
    // Called only for its early refusal. The buffer is sized from the limit because the file may
    // hold more than it reports.
    reportedSize(file, path, limit, tooLarge);
    InputBuffer buffer(limit + 1);
    std::size_t size = readPieces(file, path, buffer.data(), limit, tooLarge, std::size_t(4) << 20);
    return std::string(buffer.data(), size);
}

}  // namespace lorvane
