#include "Zip.hpp"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace lorvane::excel {

std::optional<Archive> Archive::open(const Source& source) {
  // libzip takes the duplicate over when it opens; the caller's descriptor stays its own.
  const int fd = fcntl(source.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  return fromFile(source.fd, fd, source.watch);
}

std::optional<Archive> Archive::again(Watch& watch) const {
  // A duplicate would share the file position; the file's link in /proc opens it anew.
  const std::string link = "/proc/self/fd/" + std::to_string(fd_);
  const int fd = ::open(link.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  return fromFile(fd_, fd, watch);
}

std::optional<Archive> Archive::fromFile(int file, int owned, Watch& watch) {
  int error = 0;
  zip_t* handle = zip_fdopen(owned, ZIP_RDONLY, &error);
  if (!handle) {
    close(owned);
    return std::nullopt;
  }
  return Archive(handle, watch, file);
}

Archive::~Archive() {
  // The archive is opened read-only, so it is discarded and not closed with a write-back.
  if (handle_) zip_discard(handle_);
}

bool Archive::has(const std::string& name) const {
  return zip_name_locate(handle_, name.c_str(), ZIP_FL_NOCASE) >= 0;
}

// Null means that the name is missing or the entry could not be opened. The caller owns the
// result; EntryStream closes it in its destructor.
zip_file* Archive::openEntry(const std::string& name) const {
  const zip_int64_t index = zip_name_locate(handle_, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return nullptr;
  return zip_fopen_index(handle_, static_cast<zip_uint64_t>(index), 0);
}

// On failure out keeps the bytes read so far, so the status has to be checked before using it.
Status Archive::slurp(const std::string& name, std::uint64_t cap, std::string& out) const {
  out.clear();
  EntryStream in(*this, name, cap);
  char buffer[4096];
  while (const std::size_t n = in.read(buffer, sizeof buffer)) out.append(buffer, n);
  return in.status();
}

EntryStream::EntryStream(const Archive& archive, const std::string& name, std::uint64_t cap)
    : file_(archive.openEntry(name)), watch_(*archive.watch_), cap_(cap) {
  if (!file_) status_ = Status::unreadable;
}

EntryStream::~EntryStream() {
  if (file_) zip_fclose(file_);
}

std::size_t EntryStream::read(char* out, std::size_t size) {
  if (!file_ || status_ != Status::done) return 0;
  return counted(zip_fread(file_, out, size), total_, cap_, watch_, status_);
}

std::size_t EntrySource::counted(std::int64_t n, std::uint64_t& total, std::uint64_t cap, Watch& watch,
                                 Status& status) {
  if (n < 0) {
    status = Status::unreadable;
    return 0;
  }
  total += static_cast<std::uint64_t>(n);
  if (total > cap) {
    status = Status::limit;
    return 0;
  }
  if (!watch.advance(static_cast<std::uint64_t>(n))) {
    status = Status::stopped;
    return 0;
  }
  return static_cast<std::size_t>(n);
}

class EntryAhead final : public EntrySource {
 public:
  EntryAhead(Watch& watch, std::uint64_t cap) : watch_(watch), cap_(cap) {}
  EntryAhead(const EntryAhead&) = delete;
  EntryAhead& operator=(const EntryAhead&) = delete;
  ~EntryAhead() override {
    stop();
    if (file_) zip_fclose(file_);
  }

  // Opens the entry in the file opened again and starts the inflater; false when
  // either cannot be done.
  bool start(const Archive& from, const std::string& name) {
    name_ = name;
    if (auto again = from.again(unwatched_)) archive_.emplace(std::move(*again));
    else return false;
    file_ = archive_->openEntry(name);
    if (!file_) return false;
    try {
      for (auto& piece : ring_) piece.bytes.reset(new char[pieceBytes]);
      thread_ = std::thread([this] { inflate(); });
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  void ask(std::size_t size) override { asked_ = size; }

  // As EntryStream::read of the size asked for: the cap and the watch are applied
  // here, on the reader's thread.
  std::size_t take(char* out) override {
    if (status_ != Status::done) return 0;
    if (!inPlace_ && asked_ != pieceBytes) goInPlace();
    zip_int64_t n = -1;
    if (inPlace_) {
      if (file_) n = zip_fread(file_, out, asked_);
    } else {
      std::unique_lock lock(mutex_);
      if (taken_ == filled_ && !ended_) {
        readerWaits_ = true;
        changed_.wait(lock, [&] { return taken_ < filled_ || ended_; });
        readerWaits_ = false;
      }
      if (taken_ < filled_) {
        const Piece& piece = ring_[taken_ % ring_.size()];
        lock.unlock();  // the inflater fills other pieces meanwhile
        n = static_cast<zip_int64_t>(piece.size);
        std::memcpy(out, piece.bytes.get(), piece.size);
        lock.lock();
        ++taken_;
        if (inflaterWaits_ && filled_ - taken_ <= ring_.size() / 2) changed_.notify_all();
      } else {
        n = last_;
      }
    }
    return counted(n, total_, cap_, watch_, status_);
  }
  Status status() const override { return status_; }

 private:
  // The XML reader's chunk while no token outgrows it: the inflater reads in these,
  // which are then the very calls the reader would make.
  static constexpr std::size_t pieceBytes = 1 << 16;
  struct Piece {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };

  // On the inflater's thread: the next pieces, as far ahead as the ring allows,
  // until the entry ends or fails, or the reader leaves. A full ring waits till
  // half of it is read: woken for every piece, the inflater would take turns with
  // the reader on a busy machine.
  void inflate() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (filled_ - taken_ == ring_.size()) {
        inflaterWaits_ = true;
        changed_.wait(lock, [&] { return quit_ || filled_ - taken_ <= ring_.size() / 2; });
        inflaterWaits_ = false;
      }
      if (quit_) return;
      Piece& piece = ring_[filled_ % ring_.size()];
      lock.unlock();
      const zip_int64_t n = zip_fread(file_, piece.bytes.get(), pieceBytes);
      lock.lock();
      if (n <= 0) {
        last_ = n;
        ended_ = true;
        changed_.notify_all();
        return;
      }
      piece.size = static_cast<std::size_t>(n);
      ++filled_;
      if (readerWaits_) changed_.notify_all();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The reader asks for another size (a token outgrew the chunk): from here on the
  // entry is read on this thread, from where the reader is, with the calls made so far.
  void goInPlace() {
    stop();
    inPlace_ = true;
    zip_fclose(file_);
    file_ = archive_->openEntry(name_);
    for (std::size_t k = 0; k < taken_ && file_; ++k)
      if (zip_fread(file_, ring_[0].bytes.get(), pieceBytes) <= 0) {
        zip_fclose(file_);
        file_ = nullptr;
      }
  }

  Watch unwatched_;  // the inflater never asks whether to go on: the reader does
  std::optional<Archive> archive_;  // its own: used on one thread at a time
  std::string name_;
  zip_file* file_ = nullptr;
  Watch& watch_;  // the reader's
  const std::uint64_t cap_;
  std::uint64_t total_ = 0;  // bytes given to the reader
  std::size_t asked_ = 0;
  bool inPlace_ = false;
  Status status_ = Status::done;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Piece, 64> ring_;
  std::size_t filled_ = 0;  // pieces inflated
  std::size_t taken_ = 0;   // pieces given to the reader
  bool ended_ = false;      // the last call gave the end or a failure:
  zip_int64_t last_ = 0;    // what it gave
  bool quit_ = false;
  bool readerWaits_ = false;
  bool inflaterWaits_ = false;
  std::thread thread_;
};

std::unique_ptr<EntrySource> inflateAhead(const Archive& archive, const std::string& name, std::uint64_t cap) {
  auto ahead = std::make_unique<EntryAhead>(*archive.watch_, cap);
  if (!ahead->start(archive, name)) return nullptr;
  return ahead;
}

// Cuts the name after its last colon: "x:row" gives "row", and a name without a colon stays whole.
// The view points into the caller's string.
std::string_view localName(const char* name) {
  const char* start = name;
  const char* p = name;
  for (; *p; ++p)
    if (*p == ':') start = p + 1;
  return std::string_view(start, static_cast<std::size_t>(p - start));
}

const char* attribute(const char** attributes, std::string_view name) {
  // The array alternates names and values and ends with a null. The first match wins, whatever its
  // prefix.
  for (const char** a = attributes; *a; a += 2)
    if (localName(a[0]) == name) return a[1];
  return nullptr;
}

namespace {

struct Events {
  XML_Parser parser;
  XmlEvents* events;
  bool doctype = false;
};

void stopIfAsked(Events* p) {
  // The stop cannot be resumed and makes the parse call fail; next() then takes the result from
  // stop. Expat may still deliver a few callbacks afterwards, such as the end of an empty element.
  if (p->events->stop) XML_StopParser(p->parser, XML_FALSE);
}

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* p = static_cast<Events*>(data);
  p->events->start(localName(name), attributes);
  stopIfAsked(p);
}

void onEnd(void* data, const XML_Char* name) {
  auto* p = static_cast<Events*>(data);
  p->events->end(localName(name));
  stopIfAsked(p);
}

void onText(void* data, const XML_Char* text, int length) {
  auto* p = static_cast<Events*>(data);
  // The text has no terminating zero and may be just part of a longer stretch, so handlers have to
  // append.
  p->events->text(std::string_view(text, static_cast<std::size_t>(length)));
  stopIfAsked(p);
}

// Workbook parts never carry a document type; refusing them rules out entity
// expansion and external entities altogether.
void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* p = static_cast<Events*>(data);
  p->doctype = true;
  XML_StopParser(p->parser, XML_FALSE);
}

}  // namespace

struct XmlStream::Parse {
  // Declared before events, whose initializer uses it.
  XML_Parser handle = XML_ParserCreate(nullptr);
  Events events{handle, nullptr};
  ~Parse() {
    if (handle) XML_ParserFree(handle);
  }
};

XmlStream::XmlStream(const Archive& archive, const std::string& name, std::uint64_t cap, XmlEvents& events,
                     bool ahead)
    : in_(ahead ? inflateAhead(archive, name, cap) : nullptr), events_(events), parse_(std::make_unique<Parse>()) {
  if (!in_) in_ = std::make_unique<EntryStream>(archive, name, cap);
  XML_Parser parser = parse_->handle;
  if (!parser) {
    status_ = Status::unreadable;
    finished_ = true;
    return;
  }
  parse_->events.events = &events;
  XML_SetUserData(parser, &parse_->events);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  XML_SetStartDoctypeDeclHandler(parser, onDoctype);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

// Defined here because destroying the unique_ptr needs the complete Parse type.
XmlStream::~XmlStream() = default;

bool XmlStream::next() {
  if (finished_) return false;
  finished_ = true;  // until this chunk went well
  // The entry inflates straight into the parser's buffer. While a token stays
  // unfinished the chunks grow with it, so its rescans add up to a few times
  // its length instead of its square.
  const int chunk = static_cast<int>(std::clamp<std::uint64_t>(sinceMarkup_, 1 << 16, maxXmlToken));
  XML_Parser parser = parse_->handle;
  void* buffer = XML_GetBuffer(parser, chunk);
  if (!buffer) {
    status_ = Status::unreadable;
    return false;
  }
  if (!asked_) in_->ask(static_cast<std::size_t>(chunk));
  asked_ = false;
  const std::size_t n = in_->take(static_cast<char*>(buffer));
  if (in_->status() != Status::done) {
    status_ = events_.stop ? *events_.stop : in_->status();
    return false;
  }
  // The new bytes are measured before the parser sees them: the stretch that
  // runs on from earlier chunks up to the first "<", and what follows the last.
  const char* bytes = static_cast<const char*>(buffer);
  if (const void* first = memchr(bytes, '<', n)) {
    if (sinceMarkup_ + static_cast<std::size_t>(static_cast<const char*>(first) - bytes) > maxXmlToken) {
      status_ = Status::limit;
      return false;
    }
    sinceMarkup_ = n - static_cast<std::size_t>(static_cast<const char*>(memrchr(bytes, '<', n)) - bytes);
  } else {
    sinceMarkup_ += n;
  }
  if (sinceMarkup_ > maxXmlToken) {
    status_ = Status::limit;
    return false;
  }
  const bool last = n == 0;
  if (!last) {  // the next chunk can be inflated while this one is parsed
    in_->ask(std::clamp<std::uint64_t>(sinceMarkup_, 1 << 16, maxXmlToken));
    asked_ = true;
  }
  if (XML_ParseBuffer(parser, static_cast<int>(n), last) != XML_STATUS_OK) {
    status_ = events_.stop ? *events_.stop : Status::unreadable;
    return false;
  }
  if (events_.stop) {
    status_ = *events_.stop;
    return false;
  }
  if (last) {
    status_ = parse_->events.doctype ? Status::unreadable : Status::done;
    return false;
  }
  finished_ = false;
  return true;
}

Status parseXml(const Archive& archive, const std::string& name, std::uint64_t cap, XmlEvents& events,
                bool ahead) {
  XmlStream stream(archive, name, cap, events, ahead);
  while (stream.next()) {
  }
  return stream.status();
}

std::optional<std::string> Relations::target(std::string_view typeSuffix) const {
  // Types are full URIs whose beginnings differ between variants of the format, so the endings are
  // compared. The first match in file order wins.
  for (const auto& [type, target] : byType)
    if (type.size() >= typeSuffix.size() && type.compare(type.size() - typeSuffix.size(), typeSuffix.size(), typeSuffix) == 0)
      return target;
  return std::nullopt;
}

namespace {

std::string folderOf(const std::string& part) {
  // Keeps the slash: "xl/workbook.xml" gives "xl/", and a part at the root gives an empty string.
  const std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target as a part name relative to the package root.
std::string resolve(const std::string& base, std::string target) {
  // A leading slash means the package root, otherwise the base folder goes in front: "xl/" with
  // "../a/./b.xml" becomes "a/b.xml".
  std::string path = !target.empty() && target.front() == '/' ? target.substr(1) : base + target;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string piece = path.substr(start, slash - start);
    if (piece == "..") {
      // A ".." at the root is dropped, so the result cannot climb above the package.
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& piece : parts) {
    if (!out.empty()) out += '/';
    out += piece;
  }
  return out;
}

struct RelationEvents : XmlEvents {
  std::string base;
  Relations* out;
  void start(std::string_view name, const char** attributes) override {
    if (name != "Relationship") return;
    const char* id = attribute(attributes, "Id");
    const char* type = attribute(attributes, "Type");
    const char* target = attribute(attributes, "Target");
    const char* mode = attribute(attributes, "TargetMode");
    // External targets are not parts of the package, and an entry without an id or a target cannot
    // be followed.
    if (!id || !target || (mode && std::strcmp(mode, "External") == 0)) return;
    std::string resolved = resolve(base, target);
    out->byId.emplace(id, resolved);
    // Has to come after the byId line, because resolved is moved away here.
    out->byType.emplace_back(type ? type : "", std::move(resolved));
  }
  void end(std::string_view) override {}
};

}  // namespace

Status readRelations(const Archive& archive, const std::string& part, std::uint64_t cap, Relations& out) {
  out = Relations();
  const std::string folder = folderOf(part);
  const std::string file = part.substr(folder.size());
  // The relationships of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels".
  const std::string name = folder + "_rels/" + file + ".rels";
  // A part need not have relationships, so a missing entry is a success with an empty result.
  if (!archive.has(name)) return Status::done;
  RelationEvents events;
  events.base = folder;
  events.out = &out;
  return parseXml(archive, name, cap, events);
}

}  // namespace lorvane::excel
