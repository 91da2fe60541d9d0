// xlsx, xlsm, xlam: the sheet XML is streamed and cells are handed over as
// they are parsed.
#include <cstring>

#include "Book.hpp"
#include "Ooxml.hpp"
#include "Text.hpp"
#include "Zip.hpp"

namespace lorvane::excel {

namespace {

// One listed sheet: its name, and the relationship id that later leads to its part.
struct SheetEntry {
  std::string name;
  std::string relation;
};

// Gathers the sheet list and the date system from the workbook part. A root element other than
// "workbook" ends the parse as unreadable, which lets format detection go on to the next opener.
struct WorkbookEvents : XmlEvents {
  std::vector<SheetEntry> sheets;
  bool date1904 = false;
  bool rooted = false;
  int depth = 0;
  void start(std::string_view name, const char** attributes) override {
    // The depth is zero only at the root; end() undoes each increment.
    if (depth++ == 0) {
      rooted = name == "workbook";
      if (!rooted) stop = Status::unreadable;
      return;
    }
    if (name == "sheet") {
      const char* sheet = attribute(attributes, "name");
      const char* id = attribute(attributes, "id");
      // A missing attribute becomes an empty string, so the sheet still takes its position in the
      // list.
      sheets.push_back({sheet ? sheet : "", id ? id : ""});
    } else if (name == "workbookPr") {
      const char* flag = attribute(attributes, "date1904");
      date1904 = flag && (std::strcmp(flag, "1") == 0 || std::strcmp(flag, "true") == 0);
    }
  }
  void end(std::string_view) override { --depth; }
};

// Collects the text of <t> elements below each <si>, leaving out phonetic runs.
struct SharedStringEvents final : XmlEvents {
  StringTable* table;
  const Limits* limits;
  std::string current;
  bool inItem = false;
  bool inText = false;
  // A count rather than a flag, so that text stays excluded until the outermost phonetic run has
  // closed.
  int phonetic = 0;
  void start(std::string_view name, const char**) override {
    if (name == "si") {
      inItem = true;
      current.clear();
    } else if (name == "rPh") {
      ++phonetic;
    } else if (name == "t" && inItem && phonetic == 0) {
      inText = true;
    }
  }
  void end(std::string_view name) override {
    if (name == "t") {
      inText = false;
    } else if (name == "rPh") {
      --phonetic;
    } else if (name == "si" && inItem) {
      inItem = false;
      // Text runs of one item are joined before decoding: "ab" and "cd" in two <t> elements make
      // one string "abcd". An item without text is added as well, since cells refer to strings by
      // position and a gap would shift the later ones.
      table->add(unescapeOoxml(current));
      if (table->size() > limits->sharedStringCount || table->bytes() > limits->heldBytes) stop = Status::limit;
    }
  }
  void text(std::string_view s) override {
    if (!inText) return;
    current.append(s);
    if (current.size() > maxCellBytes) stop = Status::limit;
  }
};

// The shared-string table, parsed only as far as the sheet's cells reach into
// it: strings that no cell uses cost nothing, however many the part holds.
class SharedStrings {
 public:
  // The events keep pointers to table_ and to the caller's limits, so those limits must outlive
  // this object. Without a part there is no stream: every lookup finds nothing and the status
  // stays done.
  SharedStrings(const Archive& archive, const std::optional<std::string>& part, const Limits& limits) {
    events_.table = &table_;
    events_.limits = &limits;
    if (part) stream_ = std::make_unique<XmlStream>(archive, *part, limits.sharedStringBytes, events_);
  }

  // The string at `index`, or nothing when the table ends before it; a failed or
  // refused part shows in status().
  std::optional<std::string_view> at(std::uint64_t index) {
    // Parses on just until the index is covered. With 3 strings held, index 7 pulls the stream
    // until at least 8 are in or it ends; a later index 2 is answered without parsing. The view
    // returned points into the table, whose text may move when a later call adds strings, so use
    // it before then.
    while (index >= table_.size() && stream_ && stream_->next()) {
    }
    if (index >= table_.size()) return std::nullopt;
    return table_.at(index);
  }
  Status status() const { return stream_ ? stream_->status() : Status::done; }

 private:
  StringTable table_;
  SharedStringEvents events_;
  std::unique_ptr<XmlStream> stream_;
};

// Feeds number formats and cell styles to DateStyles. Only <xf> elements inside <cellXfs> count,
// because a cell's s attribute indexes that list; the same element also occurs in <cellStyleXfs>.
struct StyleEvents : XmlEvents {
  DateStyles* styles;
  bool inFormats = false;
  bool inCellFormats = false;
  int xfDepth = 0;
  void start(std::string_view name, const char** attributes) override {
    if (name == "numFmts") {
      inFormats = true;
    } else if (name == "cellXfs") {
      inCellFormats = true;
    } else if (name == "numFmt" && inFormats) {
      const char* id = attribute(attributes, "numFmtId");
      const char* code = attribute(attributes, "formatCode");
      const auto value = id ? parseIndex(id) : std::nullopt;
      if (value && code) styles->addFormat(static_cast<std::uint32_t>(*value), code);
    } else if (name == "xf" && inCellFormats) {
      const char* id = attribute(attributes, "numFmtId");
      const auto value = id ? parseIndex(id) : std::nullopt;
      // An entry without a usable format id is added as format 0 instead of being skipped, which
      // keeps the indexes of the following styles right.
      styles->addStyle(value ? static_cast<std::uint32_t>(*value) : 0);
    }
  }
  void end(std::string_view name) override {
    if (name == "numFmts") inFormats = false;
    if (name == "cellXfs") inCellFormats = false;
  }
};

enum class CellType { number, shared, formulaText, inlineText, boolean, error, isoDate };

// Maps the t attribute of a cell. An absent or unknown type, "n" included, is read as a number.
CellType cellType(const char* t) {
  if (!t) return CellType::number;
  const std::string_view v(t);
  if (v == "s") return CellType::shared;
  if (v == "str") return CellType::formulaText;
  if (v == "inlineStr") return CellType::inlineText;
  if (v == "b") return CellType::boolean;
  if (v == "e") return CellType::error;
  if (v == "d") return CellType::isoDate;
  return CellType::number;
}

// Streams <sheetData>: positions come from the r attributes when present,
// else follow the previous row or cell.
struct SheetEvents final : XmlEvents {
  SharedStrings* strings;
  const DateStyles* styles;
  bool date1904 = false;
  Sink* sink;

  bool inData = false;
  std::int64_t row = -1;     // zero-based sheet row of the current <row>
  std::int64_t column = -1;  // zero-based column of the current or last <c>
  std::int64_t cellRow = -1;
  CellType type = CellType::number;
  std::uint64_t style = 0;
  bool inCell = false;
  bool inValue = false;
  bool inInline = false;
  bool inInlineText = false;
  int phonetic = 0;
  std::string value;
  std::string inlineValue;

  std::int64_t reportedRow = -1;  // sheet row of the last reported cell
  // Row number given to the callback: it counts only rows with a reported cell, and is -1 before
  // the first.
  std::int64_t compactRow = -1;
  std::uint64_t rowElements = 0;

  void start(std::string_view name, const char** attributes) override {
    if (!inData) {
      if (name == "sheetData") inData = true;
      return;
    }
    if (name == "c") {
      startCell(attributes);
    } else if (!inCell) {
      if (name == "row") {
        // Counts elements, not row numbers, so a flood of empty rows ends the read although none
        // of them reports a cell.
        if (++rowElements > maxSheetRows) {
          stop = Status::limit;
          return;
        }
        const char* r = attribute(attributes, "r");
        const auto index = r ? parseIndex(r, 1ull << 31) : std::nullopt;
        // r="5" gives row 4; a missing, zero or unparsable r means the row after the previous one.
        row = index && *index > 0 ? static_cast<std::int64_t>(*index) - 1 : row + 1;
        // Makes a first cell without a reference land in column 0.
        column = -1;
      }
    } else if (name == "v") {
      inValue = true;
    } else if (name == "is") {
      inInline = true;
    } else if (name == "rPh") {
      ++phonetic;
    } else if (name == "t" && inInline && phonetic == 0) {
      inInlineText = true;
    }
  }

  void startCell(const char** attributes) {
    inCell = true;
    type = CellType::number;
    style = 0;
    value.clear();
    inlineValue.clear();
    const char* ref = nullptr;
    for (const char** a = attributes; *a; a += 2) {
      const std::string_view key = localName(a[0]);
      if (key == "r") {
        ref = a[1];
      } else if (key == "t") {
        type = cellType(a[1]);
      } else if (key == "s") {
        style = parseIndex(a[1]).value_or(0);
      }
    }
    // "C7" sets column 2 and row 6, and that row also holds for following cells without a
    // reference. The next such cell gets column 3.
    const auto parsed = ref ? parseCellRef(ref) : std::nullopt;
    if (parsed) {
      column = parsed->column;
      if (parsed->row >= 0) row = parsed->row;
    } else {
      ++column;
    }
    // A cell met before any row position is known goes to the first row.
    if (row < 0) row = 0;
    cellRow = row;
  }

  void end(std::string_view name) override {
    if (!inData) return;
    if (name == "c") {
      inCell = false;
      // The cell is converted only here, when its value, inline text, type and style are all
      // known.
      finishCell();
    } else if (name == "v") {
      inValue = false;
    } else if (name == "t") {
      inInlineText = false;
    } else if (name == "is") {
      inInline = false;
    } else if (name == "rPh") {
      --phonetic;
    } else if (name == "sheetData") {
      inData = false;
      stop = Status::done;  // nothing after the cells matters
    }
  }

  void text(std::string_view s) override {
    // Text outside a value or inline string, such as a formula in <f>, is dropped. The text is
    // appended because a parser may deliver it in several pieces.
    std::string* into = inValue ? &value : inInlineText ? &inlineValue : nullptr;
    if (!into) return;
    into->append(s);
    if (into->size() > maxCellBytes) stop = Status::limit;
  }

  // Turns the gathered text into the reported text by cell type. Error cells, unusable indexes or
  // booleans, and empty results report nothing, so they read like absent cells.
  void finishCell() {
    std::string out;
    switch (type) {
      case CellType::shared: {
        const auto index = parseIndex(value, UINT64_MAX >> 4);
        if (!index) return;
        const auto text = strings->at(*index);
        // Checked before the text is used: a shared-string part that failed must end the read, not
        // pass for a blank cell.
        if (strings->status() != Status::done) {
          stop = strings->status();
          return;
        }
        // Not marked as terminated, since the view is followed by the next shared string rather
        // than a NUL.
        if (text && !text->empty()) report(*text);
        return;
      }
      case CellType::formulaText:
        out = unescapeOoxml(value);
        break;
      case CellType::inlineText:
        out = unescapeOoxml(inlineValue);
        break;
      case CellType::boolean: {
        const auto number = parseNumber(value);
        if (!number) return;
        out = *number != 0 ? "true" : "false";
        break;
      }
      case CellType::error:
        return;
      case CellType::isoDate:
        out = value;
        break;
      case CellType::number: {
        // Spares most plain numbers the trip through a double: "12.5" is handed over as it stands,
        // while "1.50" is parsed and becomes "1.5".
        if (!styles->isDate(style) && isShortestDecimal(value)) {
          report(value, true);
          return;
        }
        const auto number = parseNumber(value);
        if (!number) {
          // Text that is no number is kept as it is rather than lost.
          out = value;
        } else if (styles->isDate(style)) {
          // In the 1900 system 45292 becomes "2024-01-01". A value without a calendar date gives
          // empty text and is left out.
          out = serialDate(*number, date1904);
        } else {
          out = numberText(*number);
        }
        break;
      }
    }
    if (!out.empty()) report(out, true);
  }

  // `terminated`: the cell is a std::string's text.
  void report(std::string_view cell, bool terminated = false) {
    // Applies to cells with text only, so an empty formatted cell far to the right does not exceed
    // the limit. Column 511 is the last one accepted.
    if (column >= maxColumns) {
      stop = Status::limit;
      return;
    }
    // Closes the gaps between rows: cells in sheet rows 3, 3 and 10 are delivered as rows 0, 0 and
    // 1. Columns keep their sheet positions.
    if (compactRow < 0 || cellRow != reportedRow) {
      ++compactRow;
      reportedRow = cellRow;
    }
    if (compactRow >= maxRows) {
      stop = Status::limit;
      return;
    }
    if (!sink->cell(compactRow, column, cell, terminated)) stop = Status::stopped;
  }
};

class Xlsx final : public OoxmlBook {
 public:
  // `ahead`: the sheet is inflated on a thread of its own while this one parses it.
  Xlsx(Archive archive, Limits limits, bool ahead) : OoxmlBook(std::move(archive), limits), ahead_(ahead) {}

  // Must succeed before read(), which relies on the package, sheet list and date system stored
  // here. Styles and shared strings are left to each read, so listing the names does not parse
  // them.
  Status open() {
    if (const Status s = findWorkbook(archive_, limits_, "xl/workbook.xml", package_); s != Status::done)
      return openFailure(s);
    WorkbookEvents events;
    if (const Status s = parseXml(archive_, package_.workbook, limits_.partBytes, events); s != Status::done)
      return openFailure(s);
    if (!events.rooted) return Status::unreadable;
    date1904_ = events.date1904;
    for (auto& sheet : events.sheets) addSheet(std::move(sheet.name), std::move(sheet.relation));
    return Status::done;
  }

  // Styles are parsed in full before the sheet, because each number cell needs to know at once
  // whether it is a date. Shared strings are pulled in during the sheet's parse, as cells ask for
  // them.
  Status read(std::size_t sheet, Sink& sink) override {
    const auto part = sheetPart(sheet);
    if (!part) return Status::unreadable;

    DateStyles styles;
    if (const auto name = related("/styles")) {
      StyleEvents events;
      events.styles = &styles;
      if (const Status s = parseXml(archive_, *name, limits_.partBytes, events); s != Status::done) return s;
    }
    styles.finish();

    SharedStrings strings(archive_, related("/sharedStrings"), limits_);
    SheetEvents events;
    events.strings = &strings;
    events.styles = &styles;
    events.date1904 = date1904_;
    events.sink = &sink;
    // The status covers both parsing failures and the stop set by the events, such as a limit or
    // the callback's wish to end.
    return parseXml(archive_, *part, limits_.sheetBytes, events, ahead_);
  }

 private:
  bool ahead_;
};

}  // namespace

Status openXlsx(const Source& source, std::unique_ptr<Workbook>& out) {
  // Two threads are all this format uses, one inflating and one parsing; a higher number changes
  // nothing.
  return openZipped<Xlsx>(source, out, source.threads >= 2);
}

}  // namespace lorvane::excel
