#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

namespace lorvane {

// An open file descriptor, closed on destruction.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) noexcept : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept { int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_ = -1;
};

// Opens a user's file for reading only, without blocking on a pipe or device.
// Throws std::system_error with the platform's error; a folder gives EISDIR and
// anything else that is not a regular file a Failure.
FileHandle openRegularFile(const std::filesystem::path& path);

// The whole content of a regular file, read with read(2) (no mapping: a file
// truncated while mapped would kill the process). Reading stops with
// Failure(tooLarge) as soon as the content exceeds `limit` bytes, whatever size
// the file system reported first. Platform errors throw std::system_error.
std::string readRegularFile(const std::filesystem::path& path, std::size_t limit, const std::string& tooLarge);

}  // namespace lorvane
