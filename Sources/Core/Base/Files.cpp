#include "Base/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Base/Failure.hpp"

namespace lorvane {

namespace {

[[noreturn]] void throwErrno(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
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
    if (S_ISDIR(info.st_mode)) throwErrno(EISDIR, path);
    if (!S_ISREG(info.st_mode)) throw Failure("Select a regular file, not a pipe or device.");
    int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throwErrno(errno, path);
    return file;
}

std::string readRegularFile(const std::filesystem::path& path, std::size_t limit, const std::string& tooLarge) {
    FileHandle file = openRegularFile(path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throwErrno(errno, path);
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > limit) throw Failure(tooLarge);

    // One byte beyond the limit tells a file at the limit from a larger one.
    const std::size_t cap = limit + 1;
    std::string bytes;
    std::size_t size = 0;
    bytes.resize(std::min(cap, static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 1));
    while (true) {
        if (size == bytes.size()) {
            if (size >= cap) break;
            bytes.resize(std::min(cap, std::max<std::size_t>(size * 2, 65536)));
        }
        ssize_t got = ::read(file.get(), bytes.data() + size, bytes.size() - size);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, path);
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    if (size > limit) throw Failure(tooLarge);
    bytes.resize(size);
    return bytes;
}

}  // namespace lorvane
