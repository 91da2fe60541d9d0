#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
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

// Memory for a file's content: address space taken up front and touched only where
// written, so that reading needs no zero-filling pass and the content never moves
// while it arrives. Large buffers ask for huge pages. Throws std::bad_alloc.
class InputBuffer {
public:
    explicit InputBuffer(std::size_t capacity);
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;
    ~InputBuffer();

    char* data() noexcept { return data_; }
    const char* data() const noexcept { return data_; }
    std::size_t capacity() const noexcept { return capacity_; }
    // Gives the memory of content no longer needed back to the system (the whole 2 MiB
    // pages inside the range); those bytes read as zeros afterwards.
    void discard(std::size_t begin, std::size_t end) noexcept;

private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// Reads the content of an open regular file into `into` (room for limit + 1 bytes)
// with read(2), in pieces of about `piece` bytes; `arrived` hears the bytes read so
// far after each piece. No mapping: a file truncated while mapped would kill the
// process. Stops with Failure(tooLarge) as soon as the content exceeds `limit`
// bytes, whatever size the file system reported first. Returns the size; platform
// errors throw std::system_error.
std::size_t readPieces(const FileHandle& file, const std::filesystem::path& path, char* into, std::size_t limit,
                       const std::string& tooLarge, std::size_t piece,
                       const std::function<void(std::size_t)>& arrived = {});

// Reads up to `count` bytes at `offset` with pread(2), fewer only at the end of the
// file; platform errors throw std::system_error. Threads may read apart at once.
std::size_t readAt(const FileHandle& file, const std::filesystem::path& path, char* into, std::size_t offset,
                   std::size_t count);

// The size the file system reports (0 when it reports none). A file reported larger
// than `limit` is refused with Failure(tooLarge) before anything is read.
std::size_t reportedSize(const FileHandle& file, const std::filesystem::path& path, std::size_t limit,
                         const std::string& tooLarge);

// The whole content of a regular file, read as readPieces does.
std::string readRegularFile(const std::filesystem::path& path, std::size_t limit, const std::string& tooLarge);

}  // namespace lorvane
