// OpenDocument spreadsheets: content.xml holds every table; repeated rows and
// cells are counted, never expanded.
#include <cstring>

#include "Book.hpp"
#include "Range.hpp"
#include "Text.hpp"
#include "Zip.hpp"

namespace lorvane::excel {

namespace {

// Keeps the position sums small: 1,048,576 row elements repeated 1 << 30 times come to 2^50, far
// inside int64.
constexpr std::int64_t maxRepeat = 1 << 30;

// A missing, malformed or zero count stands for one, so the position moves on with each cell or
// row. 5000000000 is cut to 1 << 30, which the collector still refuses when the cell holds text.
std::int64_t repeatOf(const char* value) {
  if (!value) return 1;
  const auto n = parseIndex(value, UINT64_MAX >> 2);
  if (!n || *n == 0) return 1;
  return static_cast<std::int64_t>(std::min<std::uint64_t>(*n, maxRepeat));
}

// Walks the tables of office:spreadsheet; `wanted` selects the one whose
// cells go to the collector (none when only listing).
struct ContentEvents : XmlEvents {
  std::vector<std::string> names;
  // SIZE_MAX matches no table index, so a listing pass selects nothing and leaves the collector
  // null.
  std::size_t wanted = SIZE_MAX;
  RangeCollector* collector = nullptr;

  // Counts skipped elements too, so that an end tag can be matched by level with the start that
  // set tableDepth or skipDepth.
  int depth = 0;
  int tableDepth = -1;  // depth of the current top-level table element
  int skipDepth = -1;   // inside a subtree that holds no cell text
  bool selected = false;

  std::uint64_t rowElements = 0;  // of the current table
  // Zero-based sheet position of the current element. Both are moved on at the end tag, by the
  // repeat count read at the start tag.
  std::int64_t row = 0, rowRepeat = 1;
  std::int64_t column = 0, columnRepeat = 1;
  bool inCell = false;
  int paragraphs = 0;
  // Nesting count rather than a flag: the text belongs to the cell until the outermost paragraph
  // closes.
  int inParagraph = 0;
  // White space seen but not yet written; it becomes one space only when more content follows in
  // the paragraph.
  bool pendingSpace = false;
  std::string valueType, calcType, value, dateValue, timeValue, booleanValue, stringValue;
  bool hasStringValue = false;
  std::string content;

  void start(std::string_view name, const char** attributes) override {
    // Must come before any return, because end() lowers the depth for every element, skipped ones
    // included.
    ++depth;
    if (skipDepth >= 0) return;
    if (tableDepth < 0) {
      if (name == "table") {
        tableDepth = depth;
        const char* n = attribute(attributes, "name");
        // The size before the name is added is this table's index: with wanted = 1 the first table
        // compares 0 and the second 1. An unnamed table still takes an entry, which keeps the
        // positions aligned.
        selected = names.size() == wanted;
        names.emplace_back(n ? n : "");
        row = 0;
        rowElements = 0;
      }
      return;
    }
    // Counted in every table, for the listing reads them all.
    if (name == "table-row" && ++rowElements > maxSheetRows) {
      stop = Status::limit;
      return;
    }
    if (!selected) return;
    if (inCell) {
      cellContent(name, attributes);
    } else if (name == "table-row") {
      rowRepeat = repeatOf(attribute(attributes, "number-rows-repeated"));
      // Only the column restarts here; the row moves on in end(), once the cells have used it.
      column = 0;
    } else if (name == "table-cell" || name == "covered-table-cell") {
      // A cell covered by a merge takes up columns like any other, so it goes the same way.
      startCell(attributes);
    } else if (name == "table") {
      skipDepth = depth;  // a table nested in a shape or cell
    }
  }

  // One ContentEvents serves all cells of the table, so whatever the previous cell left must be
  // cleared before the attributes are read.
  void startCell(const char** attributes) {
    inCell = true;
    columnRepeat = repeatOf(attribute(attributes, "number-columns-repeated"));
    valueType.clear();
    calcType.clear();
    value.clear();
    dateValue.clear();
    timeValue.clear();
    booleanValue.clear();
    stringValue.clear();
    hasStringValue = false;
    content.clear();
    paragraphs = 0;
    // Name and value alternate in the array, and a null name ends it.
    for (const char** a = attributes; *a; a += 2) {
      const std::string_view key = localName(a[0]);
      // localName drops the prefix, yet this attribute may come from two namespaces. They are kept
      // apart because finishCell looks for "error" in the calcext one only.
      if (key == "value-type") {
        (std::strncmp(a[0], "calcext:", 8) == 0 ? calcType : valueType) = a[1];
      } else if (key == "value") {
        value = a[1];
      } else if (key == "date-value") {
        dateValue = a[1];
      } else if (key == "time-value") {
        timeValue = a[1];
      } else if (key == "boolean-value") {
        booleanValue = a[1];
      } else if (key == "string-value") {
        stringValue = a[1];
        // Tells an empty string-value from an absent one: the first makes the cell empty, the
        // second falls back to the paragraphs.
        hasStringValue = true;
      }
    }
  }

  // Comments, notes and nested tables are skipped whole, so their paragraphs do not mix with the
  // cell's own text.
  void cellContent(std::string_view name, const char** attributes) {
    if (name == "annotation" || name == "note" || name == "table") {
      skipDepth = depth;
    } else if (name == "p" || name == "h") {
      // A line break goes between paragraphs, not before the first: "a" and "b" give "a\nb". A
      // paragraph inside another adds none.
      if (inParagraph == 0 && paragraphs++ > 0) append("\n");
      ++inParagraph;
      pendingSpace = false;
    } else if (inParagraph > 0) {
      if (name == "s") {
        const char* c = attribute(attributes, "c");
        const auto count = c ? parseIndex(c, UINT64_MAX) : std::optional<std::uint64_t>(1);
        // A collapsed space waiting from the text before comes first: "a", white space, one s
        // element and "b" give two spaces between the letters.
        flushSpace();
        append(' ', count.value_or(1));
      } else if (name == "tab") {
        flushSpace();
        append("\t");
      } else if (name == "line-break") {
        // White space before a line break is dropped, as at the end of a paragraph.
        pendingSpace = false;
        append("\n");
      }
    }
  }

  void append(std::string_view s) {
    if (content.size() + s.size() > maxCellBytes) stop = Status::limit;
    else content.append(s);
  }
  void append(char c, std::uint64_t count) {
    // The count is tested alone first, since adding a huge one to the size could wrap around and
    // pass the second test.
    if (count > maxCellBytes || content.size() + count > maxCellBytes) stop = Status::limit;
    else content.append(static_cast<std::size_t>(count), c);
  }
  void flushSpace() {
    if (pendingSpace) append(" ");
    pendingSpace = false;
  }

  void end(std::string_view name) override {
    // The value before the decrement is the depth that start() gave this element.
    const int level = depth--;
    if (skipDepth >= 0) {
      if (level == skipDepth) skipDepth = -1;
      return;
    }
    if (tableDepth < 0) return;
    if (level == tableDepth) {
      tableDepth = -1;
      if (selected) stop = Status::done;  // the wanted table is complete
      return;
    }
    if (!selected) return;
    if (inCell) {
      if (name == "table-cell" || name == "covered-table-cell") {
        finishCell();
        inCell = false;
        // Empty and covered cells move the column too: after a cell at column 2 repeated 3 times
        // the next one is at 5.
        column += columnRepeat;
      } else if ((name == "p" || name == "h") && inParagraph > 0) {
        --inParagraph;
        pendingSpace = false;  // white space at the end of a paragraph is dropped
      }
      return;
    }
    // Blank rows only move the position, so a long blank tail after the data does not widen the
    // used range.
    if (name == "table-row") row += rowRepeat;
  }

  void text(std::string_view s) override {
    if (!inCell || inParagraph == 0 || skipDepth >= 0) return;
    // Paragraph white space collapses to single spaces; <text:s> gives literal ones.
    for (const char c : s) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        // Nothing is kept at the start of the content or of a line: "  a \n b " ends up as "a b".
        if (!content.empty() && content.back() != '\n') pendingSpace = true;
      } else {
        flushSpace();
        content += c;
      }
    }
    // Characters are added above without a check, so the size is tested once per piece of text.
    if (content.size() > maxCellBytes) stop = Status::limit;
  }

  // Prefers the typed value over the displayed text, so that the result does not depend on the
  // cell's formatting. Error cells and empty results are not passed on; the caller still moves the
  // column past them.
  void finishCell() {
    if (calcType == "error") return;
    std::string out;
    if (valueType == "float" || valueType == "percentage" || valueType == "currency") {
      const auto number = parseNumber(value);
      // A value that does not parse leaves the displayed text as the best there is.
      out = number ? numberText(*number) : content;
    } else if (valueType == "date") {
      out = dateValue;
    } else if (valueType == "time") {
      out = timeValue;
    } else if (valueType == "boolean") {
      if (booleanValue == "true" || booleanValue == "1") out = "true";
      else if (booleanValue == "false" || booleanValue == "0") out = "false";
    } else if (valueType == "string" && hasStringValue) {
      out = stringValue;
    } else {
      out = content;
    }
    if (out.empty()) return;
    if (const Status s = collector->add(row, rowRepeat, column, columnRepeat, out); s != Status::done) stop = s;
  }
};

constexpr std::string_view mimeType = "application/vnd.oasis.opendocument.spreadsheet";

class Ods final : public Workbook {
 public:
  Ods(Archive archive, Limits limits) : archive_(std::move(archive)), limits_(limits) {}

  // The mimetype entry may be absent, but one that is present must begin with the spreadsheet
  // type; what follows that prefix is not compared. A listing pass over content.xml then collects
  // the names.
  Status open() {
    if (archive_.has("mimetype")) {
      std::string mime;
      const Status s = archive_.slurp("mimetype", 256, mime);
      if (s == Status::stopped) return s;
      if (s != Status::done || mime.compare(0, mimeType.size(), mimeType) != 0) return Status::unreadable;
    }
    if (!archive_.has("content.xml")) return Status::unreadable;
    ContentEvents events;
    const Status s = parseXml(archive_, "content.xml", limits_.sheetBytes, events);
    if (s != Status::done) return s;
    names_ = std::move(events.names);
    return Status::done;
  }

  const std::vector<std::string>& sheets() const override { return names_; }

  // Parses content.xml again, this time gathering one table, and hands out cells only after the
  // parse succeeded. A failure in the XML thus reaches the caller before any cell does.
  Status read(std::size_t sheet, Sink& sink) override {
    RangeCollector collector(limits_);
    ContentEvents events;
    events.wanted = sheet;
    events.collector = &collector;
    if (const Status s = parseXml(archive_, "content.xml", limits_.sheetBytes, events); s != Status::done) return s;
    if (events.names.size() <= sheet) return Status::unreadable;
    return collector.emit(sink);
  }

 private:
  Archive archive_;
  Limits limits_;
  std::vector<std::string> names_;
};

}  // namespace

Status openOds(const Source& source, std::unique_ptr<Workbook>& out) { return openZipped<Ods>(source, out); }

}  // namespace lorvane::excel
