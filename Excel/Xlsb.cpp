// xlsb: the Office Open XML package with binary record parts. Sheets are read
// as whole used ranges.
#include <cstring>

#include "Book.hpp"
#include "Ooxml.hpp"
#include "Range.hpp"
#include "Text.hpp"
#include "Zip.hpp"

namespace lorvane::excel {

namespace {

// Record types used here.
enum : std::uint32_t {
  // The numeric order matters: read() tests ranges, so 1 to 11 are cells that carry their own
  // column, 12 to 18 are the short forms without one, and cellRichString is the highest type whose
  // body it keeps.
  rowHeader = 0, cellBlank = 1, cellRk = 2, cellError = 3, cellBool = 4, cellReal = 5, cellString = 6,
  cellShared = 7, formulaString = 8, formulaNumber = 9, formulaBool = 10, formulaError = 11,
  shortBlank = 12, shortRk = 13, shortError = 14, shortBool = 15, shortReal = 16, shortString = 17,
  shortShared = 18, sharedItem = 19, numberFormat = 44, cellFormat = 47, cellRichString = 62,
  beginBook = 131, workbookProperties = 153, sheetEntry = 156, beginCellFormats = 617, endCellFormats = 618,
};

constexpr std::uint32_t maxBody = 1 << 24;  // far above any record read here

// Records of one part: a 1-2 byte type and a 1-4 byte size, 7 bits each.
class Records {
 public:
  Records(const Archive& archive, const std::string& name, std::uint64_t cap) : in_(archive, name, cap) {}

  // The next record, its body kept when keep(type) says so; false at the end
  // of the part or on failure (see status).
  template <class Keep>
  bool next(std::uint32_t& type, std::string& body, Keep keepType) {
    // A record may end the part just before its first byte. Running out of bytes anywhere later in
    // the record is a failure, as is a first byte that is missing because the stream itself
    // failed.
    unsigned char b;
    if (!byte(b)) {
      if (!broken_ && in_.status() == Status::done) return false;  // clean end
      fail();
      return false;
    }
    // The high bit of the first byte announces a second one. Bytes 0x9C 0x01 give 0x1C | (1 << 7)
    // = 156, a sheetEntry. A second byte with its high bit set is refused, so a type never exceeds
    // 14 bits.
    type = b & 0x7F;
    if (b & 0x80) {
      if (!byte(b) || (b & 0x80)) return fail();
      type |= static_cast<std::uint32_t>(b & 0x7F) << 7;
    }
    const bool keep = keepType(type);
    std::uint32_t size = 0;
    // The low seven bits come first: 0x80 0x02 is 0 | (2 << 7) = 256. Four bytes hold at most 28
    // bits, and a fourth byte that still announces another one fails on the next turn.
    for (int i = 0;; ++i) {
      if (i == 4 || !byte(b)) return fail();
      size |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    // The body is emptied for dropped records too, so a caller never sees the bytes of an earlier
    // record under a new type.
    body.clear();
    // The bound applies to kept bodies, which are held in memory. Dropped ones pass through the
    // fixed buffer and may be larger.
    if (keep && size > maxBody) return fail();
    // A body can run across several buffer fills. Dropped bodies are still read through, because
    // the next record starts right after them.
    while (size > 0) {
      if (pos_ == end_ && !fill()) return fail();
      const std::size_t n = std::min<std::size_t>(size, end_ - pos_);
      if (keep) body.append(buffer_.data() + pos_, n);
      pos_ += n;
      size -= static_cast<std::uint32_t>(n);
    }
    return true;
  }

  Status status() const {
    // The stream's own status goes first: a cap or a stop in mid-record also sets broken_, and
    // would otherwise be reported as unreadable.
    if (in_.status() != Status::done) return in_.status();
    return broken_ ? Status::unreadable : Status::done;
  }

 private:
  // Called when pos_ has reached end_, so no unread byte is overwritten. A read of 0 means either
  // the end or a failure, which in_.status() tells apart.
  bool fill() {
    pos_ = 0;
    end_ = in_.read(buffer_.data(), buffer_.size());
    return end_ > 0;
  }
  bool byte(unsigned char& b) {
    if (pos_ == end_ && !fill()) return false;
    b = static_cast<unsigned char>(buffer_[pos_++]);
    return true;
  }
  bool fail() {
    broken_ = true;
    return false;
  }

  EntryStream in_;
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
  std::size_t pos_ = 0, end_ = 0;
  bool broken_ = false;
};

// Reads fields from a record body; every read checks the remaining length.
struct Cursor {
  // Points into the body string without owning it. The next call of Records::next rewrites that
  // string, so a new Cursor is made for each record.
  const unsigned char* p;
  std::size_t left;
  explicit Cursor(const std::string& body) : p(reinterpret_cast<const unsigned char*>(body.data())), left(body.size()) {}

  // All reads move forward through here, which keeps p and left in step. When too few bytes
  // remain, nothing moves.
  bool skip(std::size_t n) {
    if (left < n) return false;
    p += n;
    left -= n;
    return true;
  }
  bool u8(std::uint8_t& v) {
    if (left < 1) return false;
    v = p[0];
    return skip(1);
  }
  bool u16(std::uint16_t& v) {
    if (left < 2) return false;
    v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    return skip(2);
  }
  bool u32(std::uint32_t& v) {
    if (left < 4) return false;
    // Each byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted by
    // 24 would reach the sign bit of an int.
    v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return skip(4);
  }
  bool f64(double& v) {
    if (left < 8) return false;
    std::memcpy(&v, p, 8);  // little-endian IEEE, as the host
    return skip(8);
  }
  // A length-prefixed UTF-16 string; a length of 0xFFFFFFFF is the null string.
  bool wide(std::string& out) {
    out.clear();
    std::uint32_t count;
    if (!u32(count)) return false;
    // The null string comes out as an empty one, and just its four length bytes are consumed.
    if (count == 0xFFFFFFFF) return true;
    // The count is in 16-bit units. Dividing left instead of doubling count avoids overflow: with
    // 10 bytes left, a count of 6 fails because 6 > 5.
    if (count > left / 2) return false;
    appendUtf16(out, p, count);
    return skip(std::size_t{count} * 2);
  }
};

// The shared-string part, read only as far as the cells reach into it.
class SharedStrings {
 public:
  SharedStrings(const Archive& archive, const std::optional<std::string>& part, const Limits& limits)
      : limits_(limits) {
    // Without a shared-string part records_ stays null, so at() finds nothing and the status stays
    // done.
    if (part) records_ = std::make_unique<Records>(archive, *part, limits.sharedStringBytes);
  }

  // The string at `index`, or nothing when the part ends before it; a broken or
  // refused part shows in status().
  std::optional<std::string_view> at(std::uint64_t index) {
    std::uint32_t type;
    // Items are appended in part order, so an item's position is its index. Asking for index 9
    // when 4 are held reads on until 10 are there; a later request for index 3 reads nothing.
    while (index >= strings_.size() && records_) {
      if (!records_->next(type, body_, [](std::uint32_t t) { return t == sharedItem; })) {
        status_ = records_->status();
        records_.reset();
        break;
      }
      if (type != sharedItem) continue;
      Cursor c(body_);
      std::uint8_t flags;
      if (!c.u8(flags) || !c.wide(text_)) status_ = Status::unreadable;
      else if (text_.size() > maxCellBytes) status_ = Status::limit;
      else strings_.add(text_);
      if (strings_.size() > limits_.sharedStringCount || strings_.bytes() > limits_.heldBytes) status_ = Status::limit;
      // Dropping the reader makes a failure final, as later calls read no further. Strings already
      // held can still be returned, so callers have to check status() before they use a result.
      if (status_ != Status::done) records_.reset();
    }
    if (index >= strings_.size()) return std::nullopt;
    return strings_.at(index);
  }
  Status status() const { return status_; }

 private:
  const Limits& limits_;
  std::unique_ptr<Records> records_;
  StringTable strings_;
  std::string body_, text_;
  Status status_ = Status::done;
};

// open() lists the sheets and notes the date system; read() then loads the styles, walks one sheet
// part and gathers its cells in a RangeCollector. The sink gets nothing until the whole part has
// been read without error.
class Xlsb final : public OoxmlBook {
 public:
  using OoxmlBook::OoxmlBook;

  Status open() {
    if (const Status s = findWorkbook(archive_, limits_, "xl/workbook.bin", package_); s != Status::done)
      return openFailure(s);
    Records records(archive_, package_.workbook, limits_.partBytes);
    std::uint32_t type;
    std::string body;
    // The first record has to be beginBook. Its body is not needed, so it is dropped.
    if (!records.next(type, body, [](std::uint32_t) { return false; }) || type != beginBook)
      return openFailure(records.status());
    while (records.next(type, body, [](std::uint32_t) { return true; })) {
      Cursor c(body);
      if (type == workbookProperties) {
        std::uint32_t flags;
        // Bit 0 chooses the 1904 date system, which numberText later passes to serialDate. A
        // record too short for the flags leaves the setting as it was.
        if (c.u32(flags)) date1904_ = flags & 1;
      } else if (type == sheetEntry) {
        std::uint32_t state, tab;
        std::string relation, name;
        // state and tab are read to get past them to the strings. A sheet is listed whatever its
        // state says.
        if (!c.u32(state) || !c.u32(tab) || !c.wide(relation) || !c.wide(name)) return Status::unreadable;
        addSheet(std::move(name), std::move(relation));
      }
    }
    return records.status() == Status::done ? Status::done : openFailure(records.status());
  }

  Status read(std::size_t sheet, Sink& sink) override {
    const auto part = sheetPart(sheet);
    if (!part) return Status::unreadable;
    DateStyles styles;
    if (const auto name = related("/styles"))
      if (const Status s = readStyles(*name, styles); s != Status::done) return s;
    // Called once all formats and styles are in and before the first isDate(), also when the
    // workbook has no styles part.
    styles.finish();
    SharedStrings strings(archive_, related("/sharedStrings"), limits_);
    RangeCollector collector(limits_);
    Records records(archive_, *part, limits_.sheetBytes);
    std::uint32_t type;
    std::string body, text;
    std::int64_t row = 0, column = -1;
    while (records.next(type, body, [](std::uint32_t t) { return t <= cellRichString; })) {
      Cursor c(body);
      if (type == rowHeader) {
        std::uint32_t r;
        // Cells do not name their row; they belong to the last row header. Resetting the column to
        // -1 puts a short cell that opens the row in column 0.
        if (c.u32(r)) row = r;
        column = -1;
        continue;
      }
      const bool isShort = type >= shortBlank && type <= shortShared;
      if (!(type >= cellBlank && type <= shortShared) && type != cellRichString) continue;
      std::uint32_t col = 0, style = 0;
      if (!isShort && !c.u32(col)) return Status::unreadable;
      if (!c.u32(style)) return Status::unreadable;
      // A short cell sits just right of the cell before it: after a cell in column 4 it lands in
      // column 5. Blank and error cells therefore have to update column as well.
      column = isShort ? column + 1 : static_cast<std::int64_t>(col);
      // The style index is the low 24 bits of the field, so 0x01000005 means style 5.
      style &= 0xFFFFFF;
      text.clear();
      double number;
      std::uint8_t flag;
      std::uint32_t index;
      switch (type) {
        case cellRk:
        case shortRk:
          if (!c.u32(index)) return Status::unreadable;
          text = numberText(rkValue(index), styles.isDate(style));
          break;
        case cellReal:
        case shortReal:
        case formulaNumber:
          // For a formula cell this is the stored result. Whatever follows it in the record is
          // left unread.
          if (!c.f64(number)) return Status::unreadable;
          text = numberText(number, styles.isDate(style));
          break;
        case cellBool:
        case shortBool:
        case formulaBool:
          if (!c.u8(flag)) return Status::unreadable;
          text = flag ? "true" : "false";
          break;
        case cellString:
        case shortString:
        case formulaString:
          if (!c.wide(text)) return Status::unreadable;
          break;
        case cellRichString:
          if (!c.u8(flag) || !c.wide(text)) return Status::unreadable;
          break;
        case cellShared:
        case shortShared: {
          if (!c.u32(index)) return Status::unreadable;
          const auto shared = strings.at(index);
          // The status is checked first because at() can return a string and record a failure in
          // the same call. An index past the end of an intact part leaves the cell empty.
          if (strings.status() != Status::done) return strings.status();
          if (shared) text = *shared;
          break;
        }
        default:  // blank and error cells
          break;
      }
      if (const Status s = collector.add(row, 1, column, 1, text); s != Status::done) return s;
    }
    // A part that breaks off in the middle ends the loop like a complete one, so this check has to
    // come before emit().
    if (records.status() != Status::done) return records.status();
    return collector.emit(sink);
  }

 private:
  // The namespace is spelled out because this member hides the free function of the same name.
  std::string numberText(double value, bool date) const { return date ? serialDate(value, date1904_) : excel::numberText(value); }

  Status readStyles(const std::string& name, DateStyles& styles) {
    Records records(archive_, name, limits_.partBytes);
    std::uint32_t type;
    std::string body, code;
    // Cell format records also occur outside the begin and end markers. A cell's style index
    // counts the ones between them, so the others must not be added.
    bool inCellFormats = false;
    while (records.next(type, body, [](std::uint32_t t) { return t == numberFormat || t == cellFormat; })) {
      Cursor c(body);
      std::uint16_t id, parent;
      if (type == beginCellFormats) inCellFormats = true;
      if (type == endCellFormats) inCellFormats = false;
      if (type == numberFormat && c.u16(id) && c.wide(code)) styles.addFormat(id, code);
      // The first 16-bit field is read to step over it; the second is the number format id.
      if (type == cellFormat && inCellFormats && c.u16(parent) && c.u16(id)) styles.addStyle(id);
    }
    return records.status();
  }

};

}  // namespace

Status openXlsb(const Source& source, std::unique_ptr<Workbook>& out) { return openZipped<Xlsb>(source, out); }

}  // namespace lorvane::excel
