// xls, xla: cell values come from FreeXL. FreeXL reports booleans and error
// cells as the integers 1 and 0 and skips formula cells altogether, so a small
// walk over the BIFF records of our own supplies those cells; the same walk
// checks the sheet dimensions before FreeXL allocates its cell grids.
#include <freexl.h>

#include <cstring>
#include <fstream>
#include <map>

#include "Book.hpp"
#include "Range.hpp"
#include "Text.hpp"

namespace lorvane::excel {

namespace {

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The compound file container: just enough to pull out the workbook stream.
class Compound {
 public:
  explicit Compound(const std::string& bytes) : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

  bool workbookStream(std::string& out) {
    static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (size_ < 512 || std::memcmp(data_, signature, 8) != 0) return false;
    const unsigned shift = u16(data_ + 0x1E);
    if (shift != 9 && shift != 12) return false;
    sector_ = std::size_t{1} << shift;
    if (size_ < sector_) return false;
    sectors_ = (size_ - sector_) / sector_ + ((size_ - sector_) % sector_ ? 1 : 0);
    if (!readFat()) return false;
    std::string directory;
    if (!chain(u32(data_ + 0x30), fat_, UINT64_MAX, directory)) return false;
    const std::uint32_t cutoff = u32(data_ + 0x38);
    std::string root, miniFatBytes;
    for (std::size_t offset = 0; offset + 128 <= directory.size(); offset += 128) {
      const auto* entry = reinterpret_cast<const unsigned char*>(directory.data() + offset);
      const unsigned type = entry[66];
      const std::uint32_t start = u32(entry + 116);
      const std::uint64_t length = u32(entry + 120);
      if (type == 5 && offset == 0) {
        rootStart_ = start;
        rootSize_ = length;
        continue;
      }
      if (type != 2) continue;
      const unsigned nameBytes = std::min<unsigned>(u16(entry + 64), 64);
      std::string name;
      for (unsigned i = 0; i + 1 < nameBytes; i += 2) name += static_cast<char>(entry[i] | 0x20);
      if (name.size() > 0 && name.back() == ' ') name.pop_back();  // the NUL, lower-cased
      if (name != "workbook" && name != "book") continue;
      if (length < cutoff) return miniStream(start, length, out);
      return chain(start, fat_, length, out);
    }
    return false;
  }

 private:
  bool readFat() {
    std::vector<std::uint32_t> fatSectors;
    for (int i = 0; i < 109; ++i) {
      const std::uint32_t s = u32(data_ + 0x4C + 4 * i);
      if (s < sectors_) fatSectors.push_back(s);
    }
    std::uint32_t next = u32(data_ + 0x44);
    for (std::size_t guard = 0; next < sectors_ && guard < sectors_; ++guard) {
      const unsigned char* p = sectorAt(next);
      const std::size_t per = sector_ / 4 - 1;
      for (std::size_t i = 0; i < per; ++i) {
        const std::uint32_t s = u32(p + 4 * i);
        if (s < sectors_) fatSectors.push_back(s);
      }
      next = u32(p + 4 * per);
    }
    for (const std::uint32_t s : fatSectors) {
      const unsigned char* p = sectorAt(s);
      for (std::size_t i = 0; i < sector_ / 4; ++i) fat_.push_back(u32(p + 4 * i));
    }
    return !fat_.empty();
  }

  const unsigned char* sectorAt(std::uint32_t s) const {
    static const unsigned char zeros[4096] = {};
    const std::size_t offset = (static_cast<std::size_t>(s) + 1) * sector_;
    if (offset + sector_ > size_) return zeros;  // a short last sector reads as zeros
    return data_ + offset;
  }

  bool chain(std::uint32_t start, const std::vector<std::uint32_t>& table, std::uint64_t length, std::string& out) const {
    out.clear();
    std::uint32_t s = start;
    for (std::size_t guard = 0; s < sectors_ && s < table.size(); ++guard) {
      if (guard > sectors_) return false;  // a loop
      out.append(reinterpret_cast<const char*>(sectorAt(s)), sector_);
      if (out.size() >= length) break;
      s = table[s];
    }
    if (length != UINT64_MAX) {
      if (out.size() < length) return false;
      out.resize(length);
    }
    return !out.empty();
  }

  bool miniStream(std::uint32_t start, std::uint64_t length, std::string& out) const {
    std::string miniFatBytes, stream;
    if (!chain(u32(data_ + 0x3C), fat_, UINT64_MAX, miniFatBytes)) return false;
    if (!chain(rootStart_, fat_, rootSize_, stream)) return false;
    std::vector<std::uint32_t> miniFat(miniFatBytes.size() / 4);
    for (std::size_t i = 0; i < miniFat.size(); ++i) miniFat[i] = u32(reinterpret_cast<const unsigned char*>(miniFatBytes.data()) + 4 * i);
    out.clear();
    std::uint32_t s = start;
    for (std::size_t guard = 0; s < miniFat.size() && out.size() < length; ++guard) {
      if (guard > miniFat.size() || (static_cast<std::size_t>(s) + 1) * 64 > stream.size()) return false;
      out.append(stream, static_cast<std::size_t>(s) * 64, 64);
      s = miniFat[s];
    }
    if (out.size() < length) return false;
    out.resize(length);
    return true;
  }

  const unsigned char* data_;
  std::size_t size_;
  std::size_t sector_ = 512;
  std::size_t sectors_ = 0;
  std::vector<std::uint32_t> fat_;
  std::uint32_t rootStart_ = 0xFFFFFFFE;
  std::uint64_t rootSize_ = 0;
};

// Cells FreeXL does not deliver faithfully, by (row, column).
using Overrides = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

struct SheetInfo {
  std::uint32_t offset = 0;
  unsigned type = 0;  // 0 worksheet
  Overrides cells;
  std::uint64_t gridCells = 0;  // what the dimension records claim
};

// One pass over the workbook stream's records.
struct Biff {
  std::vector<SheetInfo> sheets;
  bool encrypted = false;
  bool date1904 = false;
  std::map<std::uint32_t, bool> formats;  // custom format id -> shows a date
  std::vector<std::uint16_t> xfFormats;

  bool isDate(std::uint16_t xf) const {
    if (xf >= xfFormats.size()) return false;
    const auto custom = formats.find(xfFormats[xf]);
    return custom != formats.end() ? custom->second : isBuiltinDateFormat(xfFormats[xf]);
  }

  // BIFF8 unicode string: flags, then 8- or 16-bit characters.
  static std::string unicode(const unsigned char* p, std::size_t available, std::size_t count) {
    std::string out;
    if (available < 1) return out;
    const bool wide = p[0] & 1;
    const std::size_t have = (available - 1) / (wide ? 2 : 1);
    count = std::min(count, have);
    if (wide) {
      appendUtf16(out, p + 1, count);
    } else {
      for (std::size_t i = 0; i < count; ++i) {  // Latin-1
        const unsigned char c = p[1 + i];
        if (c < 0x80) {
          out += static_cast<char>(c);
        } else {
          out += static_cast<char>(0xC0 | (c >> 6));
          out += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
    }
    return out;
  }

  bool walk(const std::string& stream) {
    const auto* data = reinterpret_cast<const unsigned char*>(stream.data());
    const std::size_t size = stream.size();
    // Globals first: sheet list, date system, number formats, cell formats.
    std::size_t pos = 0;
    bool first = true;
    while (pos + 4 <= size) {
      const std::uint16_t type = u16(data + pos);
      const std::size_t length = u16(data + pos + 2);
      const unsigned char* body = data + pos + 4;
      if (pos + 4 + length > size) return false;
      pos += 4 + length;
      if (first && type != 0x0809) return false;  // BIFF5/8 start with BOF
      first = false;
      if (type == 0x000A) break;  // EOF of the globals
      if (type == 0x002F) encrypted = true;
      if (type == 0x0085 && length >= 6) sheets.push_back({u32(body), body[5], {}, 0});
      if (type == 0x0022 && length >= 2) date1904 = u16(body) == 1;
      if (type == 0x00E0 && length >= 4) xfFormats.push_back(u16(body + 2));
      if (type == 0x041E && length >= 5) {
        const std::uint16_t id = u16(body);
        const std::size_t count = u16(body + 2);
        formats[id] = isDateFormat(unicode(body + 4, length - 4, count));
      }
    }
    for (auto& sheet : sheets) walkSheet(data, size, sheet);
    return true;
  }

  void walkSheet(const unsigned char* data, std::size_t size, SheetInfo& sheet) {
    std::size_t pos = sheet.offset;
    std::pair<std::uint32_t, std::uint32_t> pendingString{UINT32_MAX, UINT32_MAX};
    for (bool first = true; pos + 4 <= size; first = false) {
      const std::uint16_t type = u16(data + pos);
      const std::size_t length = u16(data + pos + 2);
      const unsigned char* body = data + pos + 4;
      if (pos + 4 + length > size) return;
      pos += 4 + length;
      if (first && type != 0x0809) return;
      if (!first && type == 0x0809) {  // an embedded substream (chart): skip to its end
        while (pos + 4 <= size && u16(data + pos) != 0x000A) pos += 4 + u16(data + pos + 2);
        pos += 4;
        continue;
      }
      if (type == 0x000A) return;
      if (type == 0x0200 && length >= 14) {  // DIMENSION (BIFF8)
        sheet.gridCells = std::max<std::uint64_t>(sheet.gridCells, std::uint64_t{u32(body + 4)} * u16(body + 10));
      } else if (type == 0x0200 && length >= 10) {  // DIMENSION (BIFF5)
        sheet.gridCells = std::max<std::uint64_t>(sheet.gridCells, std::uint64_t{u16(body + 2)} * u16(body + 6));
      } else if (type == 0x0205 && length >= 8) {  // BOOLERR
        const auto key = std::make_pair<std::uint32_t, std::uint32_t>(u16(body), u16(body + 2));
        sheet.cells[key] = body[7] == 0 ? (body[6] ? "true" : "false") : "";
      } else if (type == 0x0006 && length >= 14) {  // FORMULA with its cached result
        const auto key = std::make_pair<std::uint32_t, std::uint32_t>(u16(body), u16(body + 2));
        const std::uint16_t xf = u16(body + 4);
        const unsigned char* result = body + 6;
        std::string text;
        if (u16(result + 6) == 0xFFFF) {
          if (result[0] == 0) pendingString = key;          // the text follows in a STRING record
          if (result[0] == 1) text = result[2] ? "true" : "false";
        } else {
          double value;
          std::memcpy(&value, result, sizeof value);
          text = isDate(xf) ? serialDate(value, date1904) : numberText(value);
        }
        sheet.cells[key] = text;
      } else if (type == 0x0207 && length >= 3 && pendingString.first != UINT32_MAX) {  // STRING
        sheet.cells[pendingString] = unicode(body + 2, length - 2, u16(body));
        pendingString = {UINT32_MAX, UINT32_MAX};
      }
    }
  }
};

struct Handle {
  const void* handle = nullptr;
  ~Handle() {
    if (handle) freexl_close(handle);
  }
};

class Xls final : public Workbook {
 public:
  explicit Xls(Limits limits) : limits_(limits) {}

  Status open(const std::string& path) {
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      if (!in) return Status::unreadable;
      char head[8] = {};
      in.read(head, sizeof head);
      static const char signature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
      if (in.gcount() != 8 || std::memcmp(head, signature, 8) != 0) return Status::unreadable;
      in.seekg(0, std::ios::end);
      const auto size = static_cast<std::uint64_t>(in.tellg());
      if (size > limits_.fileBytes) return Status::limit;
      bytes.resize(size);
      in.seekg(0);
      in.read(bytes.data(), static_cast<std::streamsize>(size));
      if (static_cast<std::uint64_t>(in.gcount()) != size) return Status::unreadable;
    }
    std::string stream;
    if (!Compound(bytes).workbookStream(stream) || !biff_.walk(stream) || biff_.encrypted) return Status::unreadable;
    std::uint64_t cells = 0;
    for (const auto& sheet : biff_.sheets) cells += sheet.gridCells;
    if (cells > limits_.xlsCells) return Status::limit;

    if (freexl_open(path.c_str(), &xls_.handle) != FREEXL_OK) return Status::unreadable;
    unsigned int count = 0, password = 0;
    if (freexl_get_info(xls_.handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) return Status::unreadable;
    if (freexl_get_info(xls_.handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
      return Status::unreadable;
    for (unsigned int i = 0; i < count; ++i) {
      const char* name = nullptr;
      if (freexl_get_worksheet_name(xls_.handle, static_cast<unsigned short>(i), &name) != FREEXL_OK) return Status::unreadable;
      names_.push_back(repairUtf8(name ? name : ""));
    }
    // FreeXL's sheets are the worksheets of the sheet list (or all of them).
    for (const auto& sheet : biff_.sheets)
      if (sheet.type == 0) worksheets_.push_back(&sheet);
    if (worksheets_.size() != count) {
      worksheets_.clear();
      if (biff_.sheets.size() == count)
        for (const auto& sheet : biff_.sheets) worksheets_.push_back(&sheet);
    }
    return Status::done;
  }

  const std::vector<std::string>& sheets() const override { return names_; }

  Status read(std::size_t sheet, Sink& sink) override {
    if (freexl_select_active_worksheet(xls_.handle, static_cast<unsigned short>(sheet)) != FREEXL_OK)
      return Status::unreadable;
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(xls_.handle, &rows, &columns) != FREEXL_OK) return Status::unreadable;
    static const Overrides none;
    const Overrides& overrides = sheet < worksheets_.size() ? worksheets_[sheet]->cells : none;

    RangeCollector collector(limits_);
    auto overrideAt = overrides.begin();
    auto addOverridesBefore = [&](std::uint32_t row, std::uint32_t column) {
      for (; overrideAt != overrides.end() && overrideAt->first < std::make_pair(row, column); ++overrideAt)
        if (const Status s = collector.add(overrideAt->first.first, 1, overrideAt->first.second, 1, overrideAt->second);
            s != Status::done)
          return s;
      return Status::done;
    };
    for (std::uint32_t r = 0; r < rows; ++r) {
      for (std::uint32_t c = 0; c < columns; ++c) {
        if (const Status s = addOverridesBefore(r, c); s != Status::done) return s;
        if (overrideAt != overrides.end() && overrideAt->first == std::make_pair(r, c)) continue;
        FreeXL_CellValue value;
        if (freexl_get_cell_value(xls_.handle, r, static_cast<unsigned short>(c), &value) != FREEXL_OK) continue;
        if (const Status s = collector.add(r, 1, c, 1, text(value)); s != Status::done) return s;
      }
    }
    if (const Status s = addOverridesBefore(UINT32_MAX, UINT32_MAX); s != Status::done) return s;
    return collector.emit(sink);
  }

 private:
  static std::string text(const FreeXL_CellValue& value) {
    switch (value.type) {
      case FREEXL_CELL_INT:
        return std::to_string(value.value.int_value);
      case FREEXL_CELL_DOUBLE:
        return numberText(value.value.double_value);
      case FREEXL_CELL_TEXT:
      case FREEXL_CELL_SST_TEXT:
        return value.value.text_value ? repairUtf8(value.value.text_value) : std::string();
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:  // "YYYY-MM-DD HH:MM:SS": the date part
        return value.value.text_value ? std::string(value.value.text_value).substr(0, 10) : std::string();
      default:  // empty cells, and times of day, which have no calendar date
        return {};
    }
  }

  Limits limits_;
  Biff biff_;
  Handle xls_;
  std::vector<std::string> names_;
  std::vector<const SheetInfo*> worksheets_;
};

}  // namespace

Status openXls(const std::string& path, const Limits& limits, std::unique_ptr<Workbook>& out) {
  auto book = std::make_unique<Xls>(limits);
  if (const Status s = book->open(path); s != Status::done) return s;
  out = std::move(book);
  return Status::done;
}

}  // namespace lorvane::excel
