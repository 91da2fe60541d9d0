/*
 * Opens a workbook by path, picks the reader for its format and passes sheet names or one sheet's
 * cells to the caller's callback. The exported C functions go through readBook, which turns
 * exceptions into result codes around run. There the path is opened as a regular file, an opener
 * builds a Workbook on that descriptor, and the workbook reads the matching sheet into a Sink. The
 * file, the limits and the watch are shared by reference with the opener, so they have to outlive
 * the workbook.
 */
#include "ReadBook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "Book.hpp"
#include "Text.hpp"

namespace lorvane::excel {

bool Sink::cell(std::int64_t row, std::int64_t column, std::string_view text, bool terminated) {
  const char* handed = text.data();
  // A view into a larger block has other text right behind it, so it is copied to gain its NUL.
  // Text holding NULs is copied too, because a C string would end at the first: "a", NUL, "b"
  // arrives as "ab".
  if (!terminated || std::memchr(text.data(), '\0', text.size())) {
    buffer_.assign(text);
    if (buffer_.find('\0') != std::string::npos) std::erase(buffer_, '\0');
    handed = buffer_.c_str();
  }
  return callback_(context_, static_cast<std::int32_t>(row), static_cast<std::int32_t>(column), handed) != 0;
}

namespace {

// The format an extension names exactly, or null when it leaves the choice to detection.
Opener openerFor(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/data.v2/book" has no extension and goes to
  // detection.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  const std::string_view extension = std::string_view(path).substr(dot + 1);
  // The comparison is case-sensitive, so "XLSX" is left to detection as well.
  if (extension == "xlsx" || extension == "xlsm" || extension == "xlam") return openXlsx;
  if (extension == "xlsb") return openXlsb;
  if (extension == "xls" || extension == "xla") return openXls;
  if (extension == "ods") return openOds;
  return nullptr;
}

Status open(const std::string& path, const Source& source, std::unique_ptr<Workbook>& book) {
  // A known extension is final: if its opener fails, no other format is tried.
  if (const Opener opener = openerFor(path)) return opener(source, book);
  for (const Opener opener : {openXls, openXlsx, openXlsb, openOds}) {
    const Status status = opener(source, book);
    // Only unreadable moves on to the next format. A limit or a stop ends the search, just as
    // success does.
    if (status != Status::unreadable) return status;
  }
  return Status::unreadable;
}

struct File {
  int fd = -1;
  ~File() {
    if (fd >= 0) close(fd);
  }
};

// Opens the path for reading if it is a regular file: a FIFO or a device would
// block a reader or never end. O_NONBLOCK keeps the open itself from waiting.
bool openRegular(const std::string& path, File& file) {
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file.fd < 0) return false;
  // The check is made on the open descriptor, so it concerns the very file that will be read, even
  // if the path is replaced meanwhile.
  struct stat info {};
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const int flags = fcntl(file.fd, F_GETFL);
  return flags >= 0 && fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

Status run(const char* path, const char* sheet, void* context, read_book_callback callback, const Limits& limits,
           read_book_going going, int threads) {
  if (!path || !callback) return Status::unreadable;
  const std::string name = repairUtf8(path);
  File file;
  if (!openRegular(name, file)) return Status::unreadable;
  Watch watch(going, context);
  // Declared after file and watch, so it is destroyed before them.
  std::unique_ptr<Workbook> book;
  if (const Status s = open(name, Source{file.fd, limits, watch, threads}, book); s != Status::done) return s;
  const auto& names = book->sheets();
  if (!sheet) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string repaired = repairUtf8(names[i]);
      Sink(context, callback).cell(static_cast<std::int64_t>(i), 0, repaired);
    }
    return Status::done;
  }
  const std::string wanted = repairUtf8(sheet);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With duplicate names the first sheet in workbook order is read.
    if (names[i] == wanted) {
      Sink sink(context, callback);
      return book->read(i, sink);
    }
  }
  return Status::unreadable;
}

}  // namespace

std::int32_t readBook(const char* path, const char* sheet, void* context, read_book_callback callback,
                      const Limits& limits, read_book_going going, int threads) noexcept {
  try {
    return static_cast<std::int32_t>(run(path, sheet, context, callback, limits, going, threads));
  } catch (const std::bad_alloc&) {
    // Running out of memory counts as a limit, any other exception as unreadable.
    return READ_BOOK_LIMIT;
  } catch (...) {
    return READ_BOOK_UNREADABLE;
  }
}

}  // namespace lorvane::excel

extern "C" int32_t read_book(const char* path, const char* sheet, void* context, read_book_callback callback) {
  // The temporary Limits lives until the full call has returned, so references to it hold
  // throughout the read.
  return lorvane::excel::readBook(path, sheet, context, callback, lorvane::excel::Limits());
}

extern "C" int32_t read_book_cancellable(const char* path, const char* sheet, void* context,
                                         read_book_callback callback, read_book_going going) {
  return lorvane::excel::readBook(path, sheet, context, callback, lorvane::excel::Limits(), going);
}

extern "C" int32_t read_book_threads(const char* path, const char* sheet, void* context, read_book_callback callback,
                                     read_book_going going, int32_t threads) {
  return lorvane::excel::readBook(path, sheet, context, callback, lorvane::excel::Limits(), going, threads);
}
