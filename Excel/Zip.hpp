// Read-only access to the zip container of xlsx, xlsb and ods workbooks, with
// capped inflation and a streaming XML parser that refuses document types.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Book.hpp"

struct zip;
struct zip_file;

namespace lorvane::excel {

class EntrySource;
class EntryAhead;

class Archive {
 public:
  // The archive of an open workbook file; reads count against the source's watch.
  static std::optional<Archive> open(const Source& source);
  Archive(Archive&& other) noexcept : handle_(other.handle_), watch_(other.watch_), fd_(other.fd_) {
    other.handle_ = nullptr;
  }
  Archive& operator=(Archive&&) = delete;
  ~Archive();

  // The same file opened once more, with a file position of its own, so that another
  // thread may read it (one archive is for one thread at a time); its reads count
  // against `watch`. Nothing when the file cannot be opened again.
  std::optional<Archive> again(Watch& watch) const;

  // Whether an entry exists (part names compare without case).
  bool has(const std::string& name) const;

  // A whole (small) entry into memory.
  Status slurp(const std::string& name, std::uint64_t cap, std::string& out) const;

 private:
  friend class EntryStream;
  friend class EntryAhead;
  friend std::unique_ptr<EntrySource> inflateAhead(const Archive&, const std::string&, std::uint64_t);
  Archive(zip* handle, Watch& watch, int fd) : handle_(handle), watch_(&watch), fd_(fd) {}
  // An archive of `file` read through `owned`, a descriptor libzip takes over.
  static std::optional<Archive> fromFile(int file, int owned, Watch& watch);
  zip_file* openEntry(const std::string& name) const;
  zip* handle_;
  Watch* watch_;
  int fd_;  // the workbook file, the caller's
};

// Where the bytes of one entry come from, piece by piece: the reader asks for the
// size of its next piece, then takes it. Asking early lets the piece be inflated
// meanwhile.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  virtual void ask(std::size_t size) = 0;
  // The piece asked for, as EntryStream::read of that size gives it.
  virtual std::size_t take(char* out) = 0;
  virtual Status status() const = 0;

 protected:
  // Applies the cap and the watch to a piece of `n` bytes (negative: the data is broken)
  // added to `total`, and gives its size, or 0 with `status` saying why the entry ends.
  static std::size_t counted(std::int64_t n, std::uint64_t& total, std::uint64_t cap, Watch& watch, Status& status);
};

// One entry inflated as it is read. Entries of one archive may be read at the
// same time (the sheet and its shared strings).
class EntryStream final : public EntrySource {
 public:
  EntryStream(const Archive& archive, const std::string& name, std::uint64_t cap);
  EntryStream(const EntryStream&) = delete;
  EntryStream& operator=(const EntryStream&) = delete;
  ~EntryStream() override;
  // Up to `size` bytes; 0 at the end or on failure (then status() tells):
  // unreadable for a missing entry or broken data, limit past `cap` bytes,
  // stopped when the watch says so.
  std::size_t read(char* out, std::size_t size);
  void ask(std::size_t size) override { asked_ = size; }
  std::size_t take(char* out) override { return read(out, asked_); }
  Status status() const override { return status_; }

 private:
  zip_file* file_;
  Watch& watch_;
  std::uint64_t cap_;
  std::uint64_t total_ = 0;
  std::size_t asked_ = 0;
  Status status_ = Status::done;
};

// An entry inflated on a thread of its own, some pieces ahead of the reader, from
// the file opened once more. The pieces are inflated with the calls an EntryStream
// makes for the same asks (how far damaged data reads depends on them), so the
// reader gets the same bytes, pieces and statuses; only the reader's thread asks
// the watch. Nothing when the file cannot be opened again or the thread cannot start.
std::unique_ptr<EntrySource> inflateAhead(const Archive& archive, const std::string& name, std::uint64_t cap);

// Receives elements by local name (namespace prefix stripped) and character
// data. Attributes come as expat's name/value array, names with prefixes.
struct XmlEvents {
  virtual ~XmlEvents() = default;
  virtual void start(std::string_view name, const char** attributes) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view) {}
  // A handler sets this to end the parse early with its status.
  std::optional<Status> stop;
};

// The longest stretch of markup or text without a "<" the XML readers accept:
// one tag with its attributes, or one run of text. The parser rescans an
// unfinished token on every chunk it is fed, so an unbounded one costs time
// that grows with its square. Nothing in a real workbook comes near this.
inline constexpr std::uint64_t maxXmlToken = 4 << 20;

// Parses one zip entry as XML, chunk by chunk. A handler's stop status wins;
// malformed XML or a document type declaration gives unreadable, a token over
// maxXmlToken the limit. With `ahead`, the entry is inflated on another thread
// while this one parses, when that thread can be had.
class XmlStream {
 public:
  XmlStream(const Archive& archive, const std::string& name, std::uint64_t cap, XmlEvents& events,
            bool ahead = false);
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;
  ~XmlStream();
  // Parses the next chunk; false once the entry is parsed to its end, a handler
  // stopped or the parse failed (then status() tells).
  bool next();
  Status status() const { return status_; }

 private:
  struct Parse;
  std::unique_ptr<EntrySource> in_;
  XmlEvents& events_;
  std::unique_ptr<Parse> parse_;
  std::uint64_t sinceMarkup_ = 0;  // bytes since the last "<"
  bool asked_ = false;  // the next chunk is asked for
  bool finished_ = false;
  Status status_ = Status::done;
};

// The whole entry through an XmlStream.
Status parseXml(const Archive& archive, const std::string& name, std::uint64_t cap, XmlEvents& events,
                bool ahead = false);

// The value of an attribute by local name, or null.
const char* attribute(const char** attributes, std::string_view name);
std::string_view localName(const char* name);

// Package relationships of a part: Id -> target part name.
struct Relations {
  std::map<std::string, std::string> byId;
  std::vector<std::pair<std::string, std::string>> byType;  // type, target
  std::optional<std::string> target(std::string_view typeSuffix) const;
};
// Reads the relationships of `part` ("" for the package); empty when absent.
Status readRelations(const Archive& archive, const std::string& part, std::uint64_t cap, Relations& out);

// Opens a zip-based workbook: Book is built from the archive, the limits and
// any further arguments, and its open() decides whether the package is a
// workbook of its format.
template <class Book, class... More>
Status openZipped(const Source& source, std::unique_ptr<Workbook>& out, More... more) {
  auto archive = Archive::open(source);
  if (!archive) return Status::unreadable;
  auto book = std::make_unique<Book>(std::move(*archive), source.limits, more...);
  if (const Status s = book->open(); s != Status::done) return s;
  out = std::move(book);
  return Status::done;
}

}  // namespace lorvane::excel
