#include "Zip.hpp"

#include <expat.h>
#include <zip.h>

#include <cstring>

namespace lorvane::excel {

std::optional<Archive> Archive::open(const std::string& path) {
  int error = 0;
  zip_t* handle = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!handle) return std::nullopt;
  return Archive(handle);
}

Archive::~Archive() {
  if (handle_) zip_discard(handle_);
}

bool Archive::has(const std::string& name) const {
  return zip_name_locate(handle_, name.c_str(), ZIP_FL_NOCASE) >= 0;
}

zip_file* Archive::openEntry(const std::string& name) const {
  const zip_int64_t index = zip_name_locate(handle_, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return nullptr;
  return zip_fopen_index(handle_, static_cast<zip_uint64_t>(index), 0);
}

std::int64_t Archive::readEntry(zip_file* file, char* buffer, std::size_t size) {
  return zip_fread(file, buffer, size);
}

void Archive::closeEntry(zip_file* file) { zip_fclose(file); }

Status Archive::slurp(const std::string& name, std::uint64_t cap, std::string& out) const {
  out.clear();
  return stream(name, cap, [&](std::string_view chunk, bool) {
    out.append(chunk);
    return true;
  });
}

EntryStream::EntryStream(const Archive& archive, const std::string& name, std::uint64_t cap)
    : file_(archive.openEntry(name)), cap_(cap) {
  if (!file_) status_ = Status::unreadable;
}

EntryStream::~EntryStream() {
  if (file_) zip_fclose(file_);
}

std::size_t EntryStream::read(char* out, std::size_t size) {
  if (!file_ || status_ != Status::done) return 0;
  const zip_int64_t n = zip_fread(file_, out, size);
  if (n < 0) {
    status_ = Status::unreadable;
    return 0;
  }
  total_ += static_cast<std::uint64_t>(n);
  if (total_ > cap_) {
    status_ = Status::limit;
    return 0;
  }
  return static_cast<std::size_t>(n);
}

std::string_view localName(const char* name) {
  const char* start = name;
  const char* p = name;
  for (; *p; ++p)
    if (*p == ':') start = p + 1;
  return std::string_view(start, static_cast<std::size_t>(p - start));
}

const char* attribute(const char** attributes, std::string_view name) {
  for (const char** a = attributes; *a; a += 2)
    if (localName(a[0]) == name) return a[1];
  return nullptr;
}

namespace {

struct Parse {
  XML_Parser parser;
  XmlEvents* events;
  bool doctype = false;
};

void stopIfAsked(Parse* p) {
  if (p->events->stop) XML_StopParser(p->parser, XML_FALSE);
}

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* p = static_cast<Parse*>(data);
  p->events->start(localName(name), attributes);
  stopIfAsked(p);
}

void onEnd(void* data, const XML_Char* name) {
  auto* p = static_cast<Parse*>(data);
  p->events->end(localName(name));
  stopIfAsked(p);
}

void onText(void* data, const XML_Char* text, int length) {
  auto* p = static_cast<Parse*>(data);
  p->events->text(std::string_view(text, static_cast<std::size_t>(length)));
  stopIfAsked(p);
}

// Workbook parts never carry a document type; refusing them rules out entity
// expansion and external entities altogether.
void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* p = static_cast<Parse*>(data);
  p->doctype = true;
  XML_StopParser(p->parser, XML_FALSE);
}

struct Parser {
  XML_Parser handle = XML_ParserCreate(nullptr);
  ~Parser() {
    if (handle) XML_ParserFree(handle);
  }
};

}  // namespace

Status parseXml(const Archive& archive, const std::string& name, std::uint64_t cap, XmlEvents& events) {
  Parser parser;
  if (!parser.handle) return Status::unreadable;
  Parse p{parser.handle, &events};
  XML_SetUserData(parser.handle, &p);
  XML_SetElementHandler(parser.handle, onStart, onEnd);
  XML_SetCharacterDataHandler(parser.handle, onText);
  XML_SetStartDoctypeDeclHandler(parser.handle, onDoctype);
  XML_SetParamEntityParsing(parser.handle, XML_PARAM_ENTITY_PARSING_NEVER);
  // The entry inflates straight into the parser's buffer.
  EntryStream in(archive, name, cap);
  constexpr int chunk = 1 << 16;
  for (;;) {
    void* buffer = XML_GetBuffer(parser.handle, chunk);
    if (!buffer) return Status::unreadable;
    const std::size_t n = in.read(static_cast<char*>(buffer), chunk);
    if (in.status() != Status::done) return events.stop ? *events.stop : in.status();
    const bool last = n == 0;
    if (XML_ParseBuffer(parser.handle, static_cast<int>(n), last) != XML_STATUS_OK) {
      if (events.stop) return *events.stop;
      return Status::unreadable;
    }
    if (last) break;
  }
  if (events.stop) return *events.stop;
  if (p.doctype) return Status::unreadable;
  return Status::done;
}

std::optional<std::string> Relations::target(std::string_view typeSuffix) const {
  for (const auto& [type, target] : byType)
    if (type.size() >= typeSuffix.size() && type.compare(type.size() - typeSuffix.size(), typeSuffix.size(), typeSuffix) == 0)
      return target;
  return std::nullopt;
}

namespace {

std::string folderOf(const std::string& part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target as a part name relative to the package root.
std::string resolve(const std::string& base, std::string target) {
  std::string path = !target.empty() && target.front() == '/' ? target.substr(1) : base + target;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string piece = path.substr(start, slash - start);
    if (piece == "..") {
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
    if (!id || !target || (mode && std::strcmp(mode, "External") == 0)) return;
    std::string resolved = resolve(base, target);
    out->byId.emplace(id, resolved);
    out->byType.emplace_back(type ? type : "", std::move(resolved));
  }
  void end(std::string_view) override {}
};

}  // namespace

Status readRelations(const Archive& archive, const std::string& part, std::uint64_t cap, Relations& out) {
  out = Relations();
  const std::string folder = folderOf(part);
  const std::string file = part.substr(folder.size());
  const std::string name = folder + "_rels/" + file + ".rels";
  if (!archive.has(name)) return Status::done;
  RelationEvents events;
  events.base = folder;
  events.out = &out;
  return parseXml(archive, name, cap, events);
}

}  // namespace lorvane::excel
