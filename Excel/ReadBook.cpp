#include "ReadBook.h"

#include <cstring>
#include <new>

#include "Book.hpp"
#include "Text.hpp"

namespace lorvane::excel {

bool Sink::cell(std::int64_t row, std::int64_t column, std::string_view text) {
  buffer_.assign(text);
  if (buffer_.find('\0') != std::string::npos) std::erase(buffer_, '\0');
  return callback_(context_, static_cast<std::int32_t>(row), static_cast<std::int32_t>(column), buffer_.c_str()) != 0;
}

namespace {

// The format an extension names exactly, or null when it leaves the choice to detection.
Opener openerFor(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  const std::string_view extension = std::string_view(path).substr(dot + 1);
  if (extension == "xlsx" || extension == "xlsm" || extension == "xlam") return openXlsx;
  if (extension == "xlsb") return openXlsb;
  if (extension == "xls" || extension == "xla") return openXls;
  if (extension == "ods") return openOds;
  return nullptr;
}

Status open(const std::string& path, const Limits& limits, std::unique_ptr<Workbook>& book) {
  if (const Opener opener = openerFor(path)) return opener(path, limits, book);
  for (const Opener opener : {openXls, openXlsx, openXlsb, openOds}) {
    const Status status = opener(path, limits, book);
    if (status != Status::unreadable) return status;
  }
  return Status::unreadable;
}

Status run(const char* path, const char* sheet, void* context, read_book_callback callback, const Limits& limits) {
  if (!path || !callback) return Status::unreadable;
  std::unique_ptr<Workbook> book;
  if (const Status s = open(repairUtf8(path), limits, book); s != Status::done) return s;
  const auto& names = book->sheets();
  if (!sheet) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string name = repairUtf8(names[i]);
      Sink(context, callback).cell(static_cast<std::int64_t>(i), 0, name);
    }
    return Status::done;
  }
  const std::string wanted = repairUtf8(sheet);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == wanted) {
      Sink sink(context, callback);
      return book->read(i, sink);
    }
  }
  return Status::unreadable;
}

}  // namespace

std::int32_t readBook(const char* path, const char* sheet, void* context, read_book_callback callback,
                      const Limits& limits) noexcept {
  try {
    return static_cast<std::int32_t>(run(path, sheet, context, callback, limits));
  } catch (const std::bad_alloc&) {
    return READ_BOOK_LIMIT;
  } catch (...) {
    return READ_BOOK_UNREADABLE;
  }
}

}  // namespace lorvane::excel

extern "C" int32_t read_book(const char* path, const char* sheet, void* context, read_book_callback callback) {
  return lorvane::excel::readBook(path, sheet, context, callback, lorvane::excel::Limits());
}
