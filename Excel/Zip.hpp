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

class Archive {
 public:
  static std::optional<Archive> open(const std::string& path);
  Archive(Archive&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Archive& operator=(Archive&&) = delete;
  ~Archive();

  // Whether an entry exists (part names compare without case).
  bool has(const std::string& name) const;

  // Streams an entry in chunks to `consume` (false from it ends the stream).
  // unreadable: missing entry or broken data; limit: more than `cap` bytes.
  template <class Consume>
  Status stream(const std::string& name, std::uint64_t cap, Consume&& consume) const;

  // A whole (small) entry into memory.
  Status slurp(const std::string& name, std::uint64_t cap, std::string& out) const;

 private:
  friend class EntryStream;
  explicit Archive(zip* handle) : handle_(handle) {}
  zip_file* openEntry(const std::string& name) const;
  static std::int64_t readEntry(zip_file* file, char* buffer, std::size_t size);
  static void closeEntry(zip_file* file);
  zip* handle_;
};

template <class Consume>
Status Archive::stream(const std::string& name, std::uint64_t cap, Consume&& consume) const {
  zip_file* file = openEntry(name);
  if (!file) return Status::unreadable;
  std::vector<char> buffer(1 << 16);
  std::uint64_t total = 0;
  Status status = Status::done;
  for (;;) {
    const std::int64_t n = readEntry(file, buffer.data(), buffer.size());
    if (n < 0) {
      status = Status::unreadable;
      break;
    }
    total += static_cast<std::uint64_t>(n);
    if (total > cap) {
      status = Status::limit;
      break;
    }
    const bool last = n == 0;
    if (!consume(std::string_view(buffer.data(), static_cast<std::size_t>(n)), last) || last) break;
  }
  closeEntry(file);
  return status;
}

// Pull-style reading of one entry, for the binary parts.
class EntryStream {
 public:
  EntryStream(const Archive& archive, const std::string& name, std::uint64_t cap);
  EntryStream(const EntryStream&) = delete;
  EntryStream& operator=(const EntryStream&) = delete;
  ~EntryStream();
  // Up to `size` bytes; 0 at the end or on failure (then status() tells).
  std::size_t read(char* out, std::size_t size);
  Status status() const { return status_; }

 private:
  zip_file* file_;
  std::uint64_t cap_;
  std::uint64_t total_ = 0;
  Status status_ = Status::done;
};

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

// Parses one zip entry as XML. A handler's stop status wins; malformed XML
// or a document type declaration gives unreadable.
Status parseXml(const Archive& archive, const std::string& name, std::uint64_t cap, XmlEvents& events);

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

// Opens a zip-based workbook: Book is built from the archive and the limits,
// and its open() decides whether the package is a workbook of its format.
template <class Book>
Status openZipped(const std::string& path, const Limits& limits, std::unique_ptr<Workbook>& out) {
  auto archive = Archive::open(path);
  if (!archive) return Status::unreadable;
  auto book = std::make_unique<Book>(std::move(*archive), limits);
  if (const Status s = book->open(); s != Status::done) return s;
  out = std::move(book);
  return Status::done;
}

}  // namespace lorvane::excel
