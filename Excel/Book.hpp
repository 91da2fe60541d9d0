// Internal interface of the workbook reader behind read_book.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ReadBook.h"

namespace lorvane::excel {

enum class Status : std::int32_t {
  done = READ_BOOK_DONE,
  unreadable = READ_BOOK_UNREADABLE,
  limit = READ_BOOK_LIMIT,
  stopped = READ_BOOK_STOPPED,
};

// The import limits every sheet is held to.
inline constexpr std::int64_t maxColumns = 512;
inline constexpr std::int64_t maxRows = 100001;

// Caps against hostile files (zip bombs, absurd record counts). read_book uses
// the defaults; tests shrink them to reach them quickly.
struct Limits {
  std::uint64_t partBytes = 256ull << 20;           // inflated workbook, relationships, styles
  std::uint64_t sheetBytes = 4ull << 30;            // inflated bytes of the sheet being read
  std::uint64_t sharedStringBytes = 1ull << 30;     // inflated shared-string part
  std::uint64_t heldBytes = 2ull << 30;             // held in memory (shared strings, whole-range cells)
  std::uint64_t sharedStringCount = 512ull * 100001; // entries of the shared-string table
  std::uint64_t fileBytes = 512ull << 20;           // a binary (XLS) file read whole
  std::uint64_t xlsCells = 32ull << 20;             // cells the XLS reader would allocate, all sheets
};

// Hands cells to the caller's callback: removes NUL characters and
// NUL-terminates the text.
class Sink {
 public:
  Sink(void* context, read_book_callback callback) : context_(context), callback_(callback) {}
  // False when the callback asked to stop.
  bool cell(std::int64_t row, std::int64_t column, std::string_view text);

 private:
  void* context_;
  read_book_callback callback_;
  std::string buffer_;
};

class Workbook {
 public:
  virtual ~Workbook() = default;
  // All sheet names, hidden ones included, in workbook order.
  virtual const std::vector<std::string>& sheets() const = 0;
  // Reads the sheet at that position into the sink.
  virtual Status read(std::size_t sheet, Sink& sink) = 0;
};

// Each opener gives done with a workbook, or unreadable/limit without one.
using Opener = Status (*)(const std::string& path, const Limits& limits, std::unique_ptr<Workbook>& out);
Status openXlsx(const std::string& path, const Limits& limits, std::unique_ptr<Workbook>& out);
Status openXlsb(const std::string& path, const Limits& limits, std::unique_ptr<Workbook>& out);
Status openXls(const std::string& path, const Limits& limits, std::unique_ptr<Workbook>& out);
Status openOds(const std::string& path, const Limits& limits, std::unique_ptr<Workbook>& out);

// read_book with explicit caps; never throws.
std::int32_t readBook(const char* path, const char* sheet, void* context, read_book_callback callback,
                      const Limits& limits) noexcept;

}  // namespace lorvane::excel
