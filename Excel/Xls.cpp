// xls, xla: cell values come from FreeXL. FreeXL reports booleans and error
// cells as the integers 1 and 0 and skips formula cells altogether, so a small
// walk over the BIFF records of our own supplies those cells; the same walk
// checks the sheet dimensions before FreeXL allocates its cell grids.
#include <freexl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "Book.hpp"
#include "Range.hpp"
#include "Text.hpp"

namespace lorvane::excel {

namespace {

// Turns a compound-file workbook into rows of cell text by merging two readings of it. Opening
// pulls the workbook stream out of its container, walks its records once to check them and collect
// replacement cells, then wraps the stream in a fresh container in memory for FreeXL to parse.
// Reading a sheet goes through the grid in row order and puts the collected cells in place of
// FreeXL's values before a collector emits the range. The walk must succeed before FreeXL is
// opened, and a book must be open before a sheet is read, because reading uses the walk's results
// by sheet position.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The compound file container: just enough to pull out the workbook stream.
class Compound {
 public:
  // Keeps a pointer into the caller's string without copying it, so that string must stay alive
  // and unchanged while this object is used.
  explicit Compound(const std::string& bytes) : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

  // Finds the first stream entry named "workbook" or "book", ignoring case, and copies its bytes
  // to `out`. The sector size, sector count and allocation table must be set up in that order
  // first, since following a chain depends on all three.
  bool workbookStream(std::string& out) {
    static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // The 512-byte minimum covers every fixed header field read below: the 109 table slots start
    // at 76 and take 436 bytes, which ends exactly at 512.
    if (size_ < 512 || std::memcmp(data_, signature, 8) != 0) return false;
    const unsigned shift = u16(data_ + 0x1E);
    // Sectors of 512 or 4096 bytes are accepted. The larger size is also the size of the zero
    // buffer in sectorAt, so allowing another shift would mean enlarging that buffer.
    if (shift != 9 && shift != 12) return false;
    sector_ = std::size_t{1} << shift;
    if (size_ < sector_) return false;
    // The header takes up one whole sector and is not counted, while a partial last sector is.
    // With 1300 bytes and 512-byte sectors, 788 bytes remain after the header, giving one full
    // sector and one partial one, so 2.
    sectors_ = (size_ - sector_) / sector_ + ((size_ - sector_) % sector_ ? 1 : 0);
    if (!readFat()) return false;
    std::string directory;
    // The length of the directory is not read from the header, so UINT64_MAX asks for the chain up
    // to its end marker.
    if (!chain(u32(data_ + 0x30), fat_, UINT64_MAX, directory)) return false;
    const std::uint32_t cutoff = u32(data_ + 0x38);
    std::string root, miniFatBytes;
    for (std::size_t offset = 0; offset + 128 <= directory.size(); offset += 128) {
      const auto* entry = reinterpret_cast<const unsigned char*>(directory.data() + offset);
      const unsigned type = entry[66];
      const std::uint32_t start = u32(entry + 116);
      const std::uint64_t length = u32(entry + 120);
      // The first entry is the root, whose chain holds the mini stream. Being at offset 0, it is
      // recorded before any workbook entry can need it in miniStream.
      if (type == 5 && offset == 0) {
        rootStart_ = start;
        rootSize_ = length;
        continue;
      }
      if (type != 2) continue;
      // The stored length is in bytes and includes the terminator. Capping it at 64 keeps the loop
      // inside the name field, whatever the entry claims.
      const unsigned nameBytes = std::min<unsigned>(u16(entry + 64), 64);
      std::string name;
      // Takes the low byte of each UTF-16 unit and sets bit 0x20, which lower-cases ASCII letters.
      // "Book" is stored in 10 bytes with its terminator and becomes "book" plus a space, which
      // the next line removes.
      for (unsigned i = 0; i + 1 < nameBytes; i += 2) name += static_cast<char>(entry[i] | 0x20);
      if (name.size() > 0 && name.back() == ' ') name.pop_back();  // the NUL, lower-cased
      if (name != "workbook" && name != "book") continue;
      // Streams shorter than the header's cutoff are stored in 64-byte pieces inside the mini
      // stream, so their start number indexes a different table.
      if (length < cutoff) return miniStream(start, length, out);
      return chain(start, fat_, length, out);
    }
    return false;
  }

 private:
  // Gathers the numbers of the sectors that hold the allocation table, first from the header and
  // then from the chain of extension sectors, and joins their contents into one array indexed by
  // sector number. Slots that name no existing sector, such as the free marker, are passed over.
  bool readFat() {
    std::vector<std::uint32_t> fatSectors;
    for (int i = 0; i < 109; ++i) {
      const std::uint32_t s = u32(data_ + 0x4C + 4 * i);
      if (s < sectors_) fatSectors.push_back(s);
    }
    std::uint32_t next = u32(data_ + 0x44);
    // The end marker is larger than any sector number here and stops the loop. The guard bounds a
    // chain that points back into itself.
    for (std::size_t guard = 0; next < sectors_ && guard < sectors_; ++guard) {
      const unsigned char* p = sectorAt(next);
      // The last slot of an extension sector links to the next one, so a 512-byte sector lists 127
      // table sectors rather than 128.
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

  // Sector 0 comes right after the header, which is why the offset uses s + 1. The pointer has a
  // full sector of readable bytes behind it in either case.
  const unsigned char* sectorAt(std::uint32_t s) const {
    static const unsigned char zeros[4096] = {};
    const std::size_t offset = (static_cast<std::size_t>(s) + 1) * sector_;
    if (offset + sector_ > size_) return zeros;  // a short last sector reads as zeros
    return data_ + offset;
  }

  // Follows a sector chain through `table` and joins the sectors in `out`. A known length stops
  // the walk early and trims the last sector, and a chain that ends before that length fails.
  // UINT64_MAX means no known length, so the result is whole sectors. An empty result counts as
  // failure.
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

  // Reads a short stream: the mini table gives the order of the 64-byte pieces, and the root
  // entry's chain holds their bytes. A length of 150 takes three pieces, 192 bytes, which are then
  // cut to 150. A piece that would reach past the mini stream fails the read.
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

// What the walk learns about one entry of the sheet list. `offset` is where the sheet's records
// start in the workbook stream, and `cells` is filled while those records are walked.
struct SheetInfo {
  std::uint32_t offset = 0;
  unsigned type = 0;  // 0 worksheet
  Overrides cells;
  std::uint64_t gridCells = 0;  // what the dimension records claim
};

// One pass over the workbook stream's records. Besides collecting what FreeXL
// misses, it checks every record FreeXL reads (string lengths against record
// lengths, string-table indices, cells inside the declared dimensions, style
// indices): FreeXL trusts those fields, so a file that fails here never reaches it.
struct Biff {
  std::vector<SheetInfo> sheets;
  bool encrypted = false;
  bool date1904 = false;
  bool biff8 = true;
  // Set once the whole table has been checked. It stays 0 without a table, so a cell that refers
  // to a shared string is then refused.
  std::uint64_t strings = 0;  // shared-string table entries
  std::map<std::uint32_t, bool> formats;  // custom format id -> shows a date
  // One format id per style record, in file order, because cells name their style by its position
  // in that sequence.
  std::vector<std::uint16_t> xfFormats;

  bool isDate(std::uint16_t xf) const {
    if (xf >= xfFormats.size()) return false;
    // A format defined in the workbook takes precedence over the built-in meaning of the same id.
    const auto custom = formats.find(xfFormats[xf]);
    return custom != formats.end() ? custom->second : isBuiltinDateFormat(xfFormats[xf]);
  }

  // BIFF8 unicode string: flags, then 8- or 16-bit characters.
  static std::string unicode(const unsigned char* p, std::size_t available, std::size_t count) {
    std::string out;
    if (available < 1) return out;
    const bool wide = p[0] & 1;
    // Reduces the count to the characters that are really there, so a string that claims more than
    // its record holds comes back shortened.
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
          // Latin-1 characters from 0x80 up need two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
          out += static_cast<char>(0xC0 | (c >> 6));
          out += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
    }
    return out;
  }

  // Whether a string of `count` characters starting at `at` (its flags byte in
  // BIFF8) fits in a record of `length` bytes, and 16-bit characters pair their
  // surrogates (FreeXL's conversion fails on them and loses memory).
  bool fits(const unsigned char* body, std::size_t length, std::size_t at, std::size_t count) const {
    // Strings before BIFF8 have no flags byte and use one byte per character, so the count alone
    // decides.
    if (!biff8) return at + count <= length;
    if (at + 1 > length) return false;
    const bool wide = body[at] & 1;
    if (at + 1 + count * (wide ? 2 : 1) > length) return false;
    if (!wide) return true;
    const unsigned char* p = body + at + 1;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint16_t c = u16(p + 2 * i);
      if (c >= 0xDC00 && c <= 0xDFFF) return false;
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (i + 1 == count) return false;
        const std::uint16_t next = u16(p + 2 * (i + 1));
        if (next < 0xDC00 || next > 0xDFFF) return false;
        ++i;
      }
    }
    return true;
  }

  struct Record {
    std::uint16_t type;
    std::size_t length;
    const unsigned char* body;
  };

  // The record at `pos`, advancing past it; false when none is left or it
  // runs past the stream or past the format's record size.
  static bool nextRecord(const unsigned char* data, std::size_t size, std::size_t& pos, Record& out) {
    // Each record has a 4-byte header, with type and length in 16 bits each. On failure `pos` is
    // left where it was. The body points into the stream and is not copied.
    if (pos + 4 > size) return false;
    out = {u16(data + pos), u16(data + pos + 2), data + pos + 4};
    if (pos + 4 + out.length > size || out.length > 8224) return false;
    pos += 4 + out.length;
    return true;
  }

  // The shared-string table: every string, with its continuation records.
  bool checkStrings(const std::vector<Record>& parts) {
    if (parts.empty() || parts[0].length < 8) return false;
    // The table opens with two 32-bit counts. The second is the number of strings actually stored,
    // so parsing starts after both, at byte 8.
    const std::uint32_t unique = u32(parts[0].body + 4);
    std::size_t part = 0, pos = 8;
    auto need = [&](std::size_t n) {  // n bytes, possibly crossing into the next record
      while (n > 0) {
        if (pos == parts[part].length) {
          if (++part == parts.size()) return false;
          pos = 0;
        }
        const std::size_t take = std::min(n, parts[part].length - pos);
        pos += take;
        n -= take;
      }
      return true;
    };
    auto byteAt = [&](std::uint8_t& b) {
      if (pos == parts[part].length) {
        if (++part == parts.size()) return false;
        pos = 0;
      }
      b = parts[part].body[pos++];
      return true;
    };
    for (std::uint32_t i = 0; i < unique; ++i) {
      std::uint8_t lo, hi, flags;
      if (!byteAt(lo) || !byteAt(hi) || !byteAt(flags)) return false;
      std::size_t chars = static_cast<std::size_t>(lo | (hi << 8));
      std::size_t runs = 0, extra = 0;
      // Bit 0x08 announces formatting runs of 4 bytes each, and bit 0x04 a block of extra data.
      // Their sizes come before the characters in this order, but the data itself follows them, so
      // both sizes are kept for the skip at the end.
      if (flags & 0x08) {
        if (!byteAt(lo) || !byteAt(hi)) return false;
        runs = static_cast<std::size_t>(lo | (hi << 8));
      }
      if (flags & 0x04) {
        std::uint8_t b[4];
        for (auto& x : b)
          if (!byteAt(x)) return false;
        extra = u32(b);
      }
      // Characters may continue in the next record, which starts with a new flags byte.
      bool wide = flags & 1;
      while (chars > 0) {
        if (pos == parts[part].length) {
          if (++part == parts.size()) return false;
          pos = 0;
          std::uint8_t f;
          if (!byteAt(f)) return false;
          wide = f & 1;
        }
        const std::size_t width = wide ? 2 : 1;
        const std::size_t take = std::min(chars, (parts[part].length - pos) / width);
        // Nothing fits when one byte is left for a 16-bit character, or when a continuation holds
        // just its flags byte. Failing here also keeps the loop from spinning without progress.
        if (take == 0) return false;
        pos += take * width;
        chars -= take;
      }
      // Unlike characters, this trailing data continues in the next record without a new flags
      // byte, so a plain byte skip is enough.
      if (!need(4 * runs) || !need(extra)) return false;
    }
    strings = unique;
    return true;
  }

  // False for a stream that FreeXL must not see, or when the watch stopped the walk.
  bool walk(const std::string& stream, Watch& watch) {
    // The globals are read to their end before any sheet, because the sheet checks need the BIFF
    // version, the style list, the date system and the string count, and the sheet list may come
    // before some of those records.
    const auto* data = reinterpret_cast<const unsigned char*>(stream.data());
    const std::size_t size = stream.size();
    // Globals first: sheet list, date system, number formats, cell formats, strings.
    std::size_t pos = 0;
    bool first = true, ended = false;
    std::vector<Record> table;
    bool inTable = false;
    for (Record record; nextRecord(data, size, pos, record);) {
      const auto [type, length, body] = record;
      if (!watch.advance(4 + length)) return false;
      if (first) {
        if (type != 0x0809 || length < 4) return false;  // BIFF5/8 start with BOF
        biff8 = u16(body) == 0x0600;
        first = false;
        continue;
      }
      // The string table is complete when the first record that is not a continuation arrives, so
      // the check runs here, before that record is handled. The end record triggers it too.
      if (inTable && type != 0x003C) {
        if (!checkStrings(table)) return false;
        inTable = false;
      }
      if (type == 0x000A) {  // EOF of the globals
        ended = true;
        break;
      }
      switch (type) {
        case 0x002F:
          encrypted = true;
          break;
        case 0x00FC:  // SST
          // `table` is not cleared after its check, so a second string table is noticed and
          // refused.
          if (!table.empty()) return false;
          table.push_back({type, length, body});
          inTable = true;
          break;
        case 0x003C:
          if (inTable) table.push_back({type, length, body});
          break;
        case 0x0085:  // BOUNDSHEET
          // The sheet name has its length at byte 6 and its text from byte 7, where BIFF8 puts the
          // flags byte.
          if (length < 8 || !fits(body, length, 7, body[6])) return false;
          if (u32(body) >= size) return false;
          sheets.push_back({u32(body), body[5], {}, 0});
          break;
        case 0x0022:
          if (length < 2) return false;
          date1904 = u16(body) == 1;
          break;
        case 0x00E0:  // XF
          if (length < (biff8 ? 20u : 16u)) return false;
          xfFormats.push_back(u16(body + 2));
          break;
        case 0x041E: {  // FORMAT
          if (length < (biff8 ? 5u : 3u)) return false;
          // BIFF8 has a 16-bit character count and its string at byte 4; older files have an 8-bit
          // count and text from byte 3.
          const std::size_t count = biff8 ? u16(body + 2) : body[2];
          if (!fits(body, length, biff8 ? 4 : 3, count)) return false;
          if (biff8) formats[u16(body)] = isDateFormat(unicode(body + 4, length - 4, count));
          break;
        }
        case 0x001E:  // FORMAT of older versions, which FreeXL also reads
          if (length < 3 || 3 + static_cast<std::size_t>(body[2]) > length) return false;
          break;
        default:
          break;
      }
    }
    if (!ended || sheets.empty()) return false;
    for (auto& sheet : sheets)
      if (!walkSheet(data, size, sheet, watch)) return false;
    return true;
  }

  // Date-formatted numbers get their date here, in the workbook's date system
  // and by the same rules as the other formats (FreeXL gives a time-formatted
  // value only its time of day).
  void dateCell(SheetInfo& sheet, std::uint32_t row, std::size_t column, std::uint16_t xf, double value) const {
    // A value with no calendar date still stores an empty text, which hides FreeXL's value for
    // that cell. Cells without a date format are left to FreeXL.
    if (isDate(xf)) sheet.cells[{row, static_cast<std::uint32_t>(column)}] = serialDate(value, date1904);
  }

  bool walkSheet(const unsigned char* data, std::size_t size, SheetInfo& sheet, Watch& watch) {
    std::size_t pos = sheet.offset;
    // Marks the cell waiting for its text. Rows and columns are 16-bit in the records, so
    // UINT32_MAX cannot be a real position and stands for none.
    std::pair<std::uint32_t, std::uint32_t> pendingString{UINT32_MAX, UINT32_MAX};
    std::uint32_t rows = 0, columns = 0;
    bool dimensioned = false;
    // A cell FreeXL stores: inside the declared grid, with a defined style.
    auto cellOk = [&](const unsigned char* body, std::size_t length, std::size_t minimum) {
      // Cells before the dimension record are refused, since there is no grid yet to check them
      // against. The rows and columns are counts, so a position must be strictly below them.
      if (length < minimum || !dimensioned) return false;
      return u16(body) < rows && u16(body + 2) < columns && u16(body + 4) < xfFormats.size();
    };
    Record record;
    for (bool first = true; nextRecord(data, size, pos, record); first = false) {
      const auto [type, length, body] = record;
      if (!watch.advance(4 + length)) return false;
      if (first) {
        if (type != 0x0809) return sheet.type != 0;  // only worksheets must be well formed
        continue;
      }
      // The records of the substream are stepped over by length alone and add no cells to this
      // sheet. The extra 4 bytes step over its end record, which would otherwise be taken for the
      // end of the sheet.
      if (type == 0x0809) {  // an embedded substream (chart): skip to its end
        while (pos + 4 <= size && u16(data + pos) != 0x000A) pos += 4 + u16(data + pos + 2);
        pos += 4;
        continue;
      }
      if (type == 0x000A) return true;
      switch (type) {
        case 0x0200:  // DIMENSION, once per sheet
          if (dimensioned) return false;
          // BIFF8 stores the row limit in 32 bits and moves the column limit to byte 10; older
          // files use 16 bits for both.
          if (biff8 && length >= 14) {
            rows = u32(body + 4);
            columns = u16(body + 10);
          } else if (!biff8 && length >= 10) {
            rows = u16(body + 2);
            columns = u16(body + 6);
          } else {
            return false;
          }
          dimensioned = true;
          // The product is made in 64 bits because the row count can be any 32-bit value. The
          // total over all sheets is compared with the limit in Xls::open.
          sheet.gridCells = std::max<std::uint64_t>(sheet.gridCells, std::uint64_t{rows} * columns);
          break;
        case 0x0203: {  // NUMBER
          if (!cellOk(body, length, 14)) return false;
          double value;
          // Copied bytewise because a record body may start at any address, while a double needs
          // alignment.
          std::memcpy(&value, body + 6, sizeof value);
          dateCell(sheet, u16(body), u16(body + 2), u16(body + 4), value);
          break;
        }
        case 0x027E:  // RK
          if (!cellOk(body, length, 10)) return false;
          dateCell(sheet, u16(body), u16(body + 2), u16(body + 4), rkValue(u32(body + 6)));
          break;
        case 0x0201:  // BLANK
          if (!cellOk(body, length, 6)) return false;
          break;
        case 0x00BD:    // MULRK
        case 0x00BE: {  // MULBLANK
          const std::size_t each = type == 0x00BD ? 6 : 2;
          if (length < 6 || !dimensioned) return false;
          // The last column is stored after the items, at the very end of the record, so its place
          // depends on the record's length.
          const std::uint16_t firstColumn = u16(body + 2), lastColumn = u16(body + length - 2);
          if (lastColumn < firstColumn || u16(body) >= rows || lastColumn >= columns) return false;
          const std::size_t count = std::size_t{lastColumn} - firstColumn + 1;
          // The column range must account for every byte. Number items for columns 2 to 4 give 4 +
          // 3 * 6 + 2 = 24 bytes, and blank items for the same columns give 12.
          if (4 + count * each + 2 != length) return false;
          for (std::size_t k = 0; k < count; ++k) {
            const unsigned char* item = body + 4 + k * each;
            if (u16(item) >= xfFormats.size()) return false;
            if (type == 0x00BD) dateCell(sheet, u16(body), firstColumn + k, u16(item), rkValue(u32(item + 2)));
          }
          break;
        }
        case 0x0204:    // LABEL
        case 0x00D6: {  // RSTRING
          if (!cellOk(body, length, biff8 ? 9 : 8)) return false;
          if (!fits(body, length, 8, u16(body + 6))) return false;
          break;
        }
        case 0x00FD:  // LABELSST
          if (!cellOk(body, length, 10) || u32(body + 6) >= strings) return false;
          break;
        case 0x0205: {  // BOOLERR
          if (!cellOk(body, length, 8)) return false;
          const auto key = std::make_pair<std::uint32_t, std::uint32_t>(u16(body), u16(body + 2));
          // Byte 7 tells a boolean from an error code. Errors store an empty text, so the 0 FreeXL
          // reports for them does not appear as a value.
          sheet.cells[key] = body[7] == 0 ? (body[6] ? "true" : "false") : "";
          break;
        }
        case 0x0006: {  // FORMULA with its cached result
          if (!cellOk(body, length, 20)) return false;
          const auto key = std::make_pair<std::uint32_t, std::uint32_t>(u16(body), u16(body + 2));
          const std::uint16_t xf = u16(body + 4);
          const unsigned char* result = body + 6;
          std::string text;
          // 0xFFFF in the top two bytes would be a NaN if read as a double, so it marks a result
          // that is not a number. The first byte then gives the kind, and kinds other than text
          // and boolean leave the cell empty.
          if (u16(result + 6) == 0xFFFF) {
            if (result[0] == 0) pendingString = key;  // the text follows in a STRING record
            if (result[0] == 1) text = result[2] ? "true" : "false";
          } else {
            double value;
            std::memcpy(&value, result, sizeof value);
            text = isDate(xf) ? serialDate(value, date1904) : numberText(value);
          }
          sheet.cells[key] = text;
          break;
        }
        case 0x0207:  // STRING
          if (length >= 3 && pendingString.first != UINT32_MAX) {
            sheet.cells[pendingString] = biff8 ? unicode(body + 2, length - 2, u16(body)) : std::string();
            // Clearing the marker means a further STRING record with no text formula before it
            // changes nothing.
            pendingString = {UINT32_MAX, UINT32_MAX};
          }
          break;
        default:
          break;
      }
    }
    return false;  // no end record
  }
};

struct Handle {
  const void* handle = nullptr;
  ~Handle() {
    if (handle) freexl_close(handle);
  }
};

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Writes the low 16 bits in little-endian order over existing bytes, so the string must already be
// long enough.
void put16(std::string& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::size_t at, std::uint32_t v) {
  put16(out, at, v & 0xFFFF);
  put16(out, at + 2, v >> 16);
}

// A plain compound file holding just the workbook stream in consecutive
// sectors. FreeXL gets this rebuilt container instead of the original, whose
// sector tables it does not check well enough against hostile values.
std::string rebuiltCompound(const std::string& stream) {
  constexpr std::uint32_t sector = 512, perFat = sector / 4, end = 0xFFFFFFFE, free = 0xFFFFFFFF;
  std::string body = stream;
  body.resize(std::max<std::size_t>(body.size(), 4096), '\0');  // below 4096 bytes it would belong in the mini stream
  // Pads to whole sectors: 5000 bytes become 5120, which is 10 sectors.
  body.resize((body.size() + sector - 1) / sector * sector, '\0');
  const auto streamSectors = static_cast<std::uint32_t>(body.size() / sector);
  std::uint32_t fats = 1, difats = 0;
  // Adding table sectors can call for more table sectors, so the counts are recomputed until they
  // stop changing. For 1000 stream sectors, the first round finds 1002 sectors in total and asks
  // for 8 tables; the second finds 1009, which 8 tables still cover.
  for (;;) {  // the tables must also describe their own sectors
    const std::uint32_t total = streamSectors + 1 + fats + difats;
    const std::uint32_t needFats = (total + perFat - 1) / perFat;
    const std::uint32_t needDifats = needFats > 109 ? (needFats - 109 + perFat - 2) / (perFat - 1) : 0;
    if (needFats == fats && needDifats == difats) break;
    fats = needFats;
    difats = needDifats;
  }
  // These numbers fix the order stream, directory, allocation table, extension sectors. The
  // concatenation at the end must keep the same order, or every link points to the wrong sector.
  const std::uint32_t directory = streamSectors, firstFat = directory + 1, firstDifat = firstFat + fats;
  const std::uint32_t total = firstDifat + difats;

  std::string header(sector, '\0');
  static const char signature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
  header.replace(0, 8, signature, 8);
  put16(header, 0x18, 0x3E);
  put16(header, 0x1A, 3);
  put16(header, 0x1C, 0xFFFE);
  put16(header, 0x1E, 9);
  put16(header, 0x20, 6);
  put32(header, 0x2C, fats);
  put32(header, 0x30, directory);
  put32(header, 0x38, 4096);
  put32(header, 0x3C, end);
  put32(header, 0x44, difats ? firstDifat : end);
  put32(header, 0x48, difats);
  // The header has room for 109 table sectors; any beyond that are listed in the extension sectors
  // below.
  for (std::uint32_t i = 0; i < 109; ++i) put32(header, 0x4C + 4 * i, i < fats ? firstFat + i : free);

  std::string dir(sector, '\0');
  auto entry = [&](std::size_t at, const char* name, unsigned type, std::uint32_t child, std::uint32_t start, std::uint32_t size) {
    std::size_t n = 0;
    for (; name[n]; ++n) put16(dir, at + 2 * n, static_cast<unsigned char>(name[n]));
    // The name length is in bytes and counts the terminator, so "Workbook" gives 18.
    put16(dir, at + 64, static_cast<std::uint32_t>(2 * (n + 1)));
    dir[at + 66] = static_cast<char>(type);
    dir[at + 67] = 1;  // black
    put32(dir, at + 68, free);
    put32(dir, at + 72, free);
    put32(dir, at + 76, child);
    put32(dir, at + 116, start);
    put32(dir, at + 120, size);
  };
  entry(0, "Root Entry", 5, 1, end, 0);
  // The recorded size is the padded one, so it agrees with the sector chain and stays at or above
  // the 4096 cutoff.
  entry(128, "Workbook", 2, free, 0, static_cast<std::uint32_t>(body.size()));
  // The directory sector has four entries and two are in use. The others keep type 0, but their
  // links need the free marker because 0 would name the root entry.
  for (std::size_t at = 256; at < sector; at += 128) {
    put32(dir, at + 68, free);
    put32(dir, at + 72, free);
    put32(dir, at + 76, free);
  }

  // Filling with 0xFF makes every slot past the last sector read as free.
  std::string fat(static_cast<std::size_t>(fats) * sector, '\xFF');
  for (std::uint32_t i = 0; i < total; ++i) {
    std::uint32_t next = free;
    // Each stream sector links to the one after it, and the last gets the end marker. Sectors that
    // hold the tables carry their own reserved markers, so they do not look free or part of a
    // stream.
    if (i < streamSectors) next = i + 1 < streamSectors ? i + 1 : end;
    else if (i == directory) next = end;
    else if (i < firstDifat) next = 0xFFFFFFFD;
    else next = 0xFFFFFFFC;
    put32(fat, 4 * i, next);
  }
  std::string difat(static_cast<std::size_t>(difats) * sector, '\xFF');
  for (std::uint32_t d = 0; d < difats; ++d) {
    for (std::uint32_t k = 0; k < perFat - 1; ++k) {
      // Continues the numbering after the header's 109 entries, with 127 per sector: the first
      // slot of the second extension sector is entry 109 + 127 = 236.
      const std::uint32_t index = 109 + d * (perFat - 1) + k;
      if (index < fats) put32(difat, d * sector + 4 * k, firstFat + index);
    }
    put32(difat, d * sector + 4 * (perFat - 1), d + 1 < difats ? firstDifat + d + 1 : end);
  }
  return header + body + dir + fat + difat;
}

// The whole file, read in chunks that count against the watch.
Status readWhole(const Source& source, std::string& bytes) {
  static const char signature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
  char head[8] = {};
  if (pread(source.fd, head, sizeof head, 0) != 8 || std::memcmp(head, signature, 8) != 0) return Status::unreadable;
  struct stat info {};
  if (fstat(source.fd, &info) != 0 || info.st_size < 0) return Status::unreadable;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Checked before the buffer is resized, so an oversized file costs no memory.
  if (size > source.limits.fileBytes) return Status::limit;
  bytes.resize(size);
  for (std::size_t done = 0; done < size;) {
    // Reads at most 1 MiB at a time so that the watch can stop a long read between chunks. Using
    // pread leaves the descriptor's own position untouched.
    const ssize_t n = pread(source.fd, bytes.data() + done, std::min<std::size_t>(size - done, 1 << 20),
                            static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status::unreadable;  // shorter than it said
    done += static_cast<std::size_t>(n);
    if (!source.watch.advance(static_cast<std::uint64_t>(n))) return Status::stopped;
  }
  return Status::done;
}

class Xls final : public Workbook {
 public:
  // The limits are copied but the watch is held by reference, so it must outlive the workbook.
  Xls(const Limits& limits, Watch& watch) : limits_(limits), watch_(watch) {}

  Status open(const Source& source) {
    std::string bytes;
    if (const Status s = readWhole(source, bytes); s != Status::done) return s;
    std::string stream;
    if (!Compound(bytes).workbookStream(stream)) return Status::unreadable;
    // Frees the file's bytes before the rebuilt copy is made; the extracted stream is a separate
    // string, so nothing refers to them any more.
    bytes = std::string();
    // The walk returns false both for a bad stream and for a stopped watch, so the watch is asked
    // which it was.
    if (!biff_.walk(stream, watch_)) return watch_.stopped() ? Status::stopped : Status::unreadable;
    if (biff_.encrypted) return Status::unreadable;
    std::uint64_t cells = 0;
    // Adds up the grids of all sheets, since FreeXL loads the whole workbook when it opens and not
    // one sheet at a time.
    for (const auto& sheet : biff_.sheets) cells += sheet.gridCells;
    if (cells > limits_.xlsCells) return Status::limit;

    // The rebuilt file lives in memory only: nothing is written anywhere.
    const std::string rebuilt = rebuiltCompound(stream);
    memory_.fd = memfd_create("workbook", MFD_CLOEXEC);
    if (memory_.fd < 0) return Status::unreadable;
    // A write may take just part of the data, so it repeats from where the last one ended.
    for (std::size_t done = 0; done < rebuilt.size();) {
      const ssize_t n = write(memory_.fd, rebuilt.data() + done, rebuilt.size() - done);
      if (n <= 0) return Status::unreadable;
      done += static_cast<std::size_t>(n);
    }
    // FreeXL parses the whole file as it opens, out of reach of the watch.
    if (!watch_.advance(rebuilt.size())) return Status::stopped;
    // FreeXL opens by path, and this path leads to the memory file. Opening it anew starts at
    // offset 0, so the position left by the writes does not matter.
    const std::string memoryPath = "/proc/self/fd/" + std::to_string(memory_.fd);
    if (freexl_open(memoryPath.c_str(), &xls_.handle) != FREEXL_OK) return Status::unreadable;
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
    // Collected cells are matched to FreeXL's sheets by position, which needs equal counts. If
    // neither the worksheets nor the full list match, the list stays empty and read uses FreeXL's
    // values alone.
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
    // Moves forward only. This works because the map is sorted by row and then column, the same
    // order in which the loops below visit the grid.
    auto overrideAt = overrides.begin();
    auto addOverridesBefore = [&](std::uint32_t row, std::uint32_t column) {
      for (; overrideAt != overrides.end() && overrideAt->first < std::make_pair(row, column); ++overrideAt)
        if (const Status s = collector.add(overrideAt->first.first, 1, overrideAt->first.second, 1, overrideAt->second);
            s != Status::done)
          return s;
      return Status::done;
    };
    for (std::uint32_t r = 0; r < rows; ++r) {
      // Charges each row before reading it, at 16 units per column, so the watch can stop a large
      // but mostly empty sheet.
      if (!watch_.advance(std::uint64_t{columns} * 16)) return Status::stopped;
      for (std::uint32_t c = 0; c < columns; ++c) {
        if (const Status s = addOverridesBefore(r, c); s != Status::done) return s;
        // Skips FreeXL's value here; the collected one is added by the call for the next cell. An
        // override at (2, 3) is passed over at column 3 and added on reaching (2, 4), which keeps
        // the cells in order.
        if (overrideAt != overrides.end() && overrideAt->first == std::make_pair(r, c)) continue;
        FreeXL_CellValue value;
        if (freexl_get_cell_value(xls_.handle, r, static_cast<unsigned short>(c), &value) != FREEXL_OK) continue;
        if (const Status s = collector.add(r, 1, c, 1, text(value)); s != Status::done) return s;
      }
    }
    // Adds what is left, including an override in the last cell and any beyond the size FreeXL
    // reports. Every stored position is below this limit.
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
  Watch& watch_;
  Biff biff_;
  // Declared before the FreeXL handle because members are destroyed in reverse order: the handle
  // is closed first, then the descriptor of the file it was opened from.
  Descriptor memory_;
  Handle xls_;
  std::vector<std::string> names_;
  std::vector<const SheetInfo*> worksheets_;
};

}  // namespace

// `out` is assigned only on success. On any other status the partly opened book is destroyed here,
// which releases its FreeXL handle and memory file.
Status openXls(const Source& source, std::unique_ptr<Workbook>& out) {
  auto book = std::make_unique<Xls>(source.limits, source.watch);
  if (const Status s = book->open(source); s != Status::done) return s;
  out = std::move(book);
  return Status::done;
}

}  // namespace lorvane::excel
