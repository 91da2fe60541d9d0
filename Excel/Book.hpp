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

// The most text one cell or shared string may hold. The formats' own limit is
// 32,767 characters (at most 98,301 bytes of UTF-8, 229,369 bytes as escaped
// XML); a bigger one comes only from a crafted file and ends the read.
inline constexpr std::size_t maxCellBytes = 1 << 20;

// The most rows a worksheet of these formats holds (row 1,048,576 is the last
// one): more row elements than that, even empty ones, only a crafted file has.
inline constexpr std::uint64_t maxSheetRows = 1 << 20;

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

// Asks the caller whether to go on as work is done: once per 64 KiB read,
// inflated or walked, so that a read stays cancellable between distant cells.
class Watch {
 public:
  Watch() = default;  // nobody to ask: never stops
  Watch(read_book_going going, void* context) : going_(going), context_(context) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Counts work (in bytes, or an estimate of them); false once the caller asked
  // to stop, and from then on.
  bool advance(std::uint64_t bytes) {
    if (stopped_) return false;
    if (!going_) return true;
    work_ += bytes;
    if (work_ < every) return true;
    work_ = 0;
    stopped_ = going_(context_) == 0;
    return !stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  static constexpr std::uint64_t every = 1 << 16;
  read_book_going going_ = nullptr;
  void* context_ = nullptr;
  std::uint64_t work_ = 0;
  bool stopped_ = false;
};

// Hands cells to the caller's callback: removes NUL characters and
// NUL-terminates the text.
class Sink {
 public:
  Sink(void* context, read_book_callback callback) : context_(context), callback_(callback) {}
  // False when the callback asked to stop. `terminated`: a NUL follows the text (a
  // std::string's), so it can be handed over as it is when it holds none.
  bool cell(std::int64_t row, std::int64_t column, std::string_view text, bool terminated = false);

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

// What an opener reads from: the workbook's open file (a regular file, read
// with pread or through its own duplicate), and the watch of the call, which
// the workbook keeps for its reads.
struct Source {
  int fd;
  const Limits& limits;
  Watch& watch;
  int threads = 1;  // the most threads a read may keep busy, the caller's included
};

// Each opener gives done with a workbook, or unreadable, limit or stopped without one.
using Opener = Status (*)(const Source& source, std::unique_ptr<Workbook>& out);
Status openXlsx(const Source& source, std::unique_ptr<Workbook>& out);
Status openXlsb(const Source& source, std::unique_ptr<Workbook>& out);
Status openXls(const Source& source, std::unique_ptr<Workbook>& out);
Status openOds(const Source& source, std::unique_ptr<Workbook>& out);

// read_book with explicit caps (and optionally asking whether to go on, on up to
// `threads` threads); never throws.
std::int32_t readBook(const char* path, const char* sheet, void* context, read_book_callback callback,
                      const Limits& limits, read_book_going going = nullptr, int threads = 1) noexcept;

}  // namespace lorvane::excel
