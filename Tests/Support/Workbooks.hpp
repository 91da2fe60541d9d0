// Writers of small workbooks for tests, benchmarks and fuzz seeds: the XML
// parts are given as text and zipped with libzip, so a test shows every byte
// that matters. Header-only so that benchmarks can use it without the test main.
#pragma once
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lorvane::testing {

struct ZipEntry {
  std::string name;
  std::string data;
};

// Adds the entries in order, then writes the file on closing. A repeated name replaces the earlier
// entry. Each failure releases the archive before it throws.
inline void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create " + path);
  for (const auto& entry : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it only when the archive is
    // closed, so `entries` must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    if (!source || zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      // The archive owns a source only once zip_file_add succeeds, so a failed one is freed here.
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + entry.name);
    }
  }
  // A failed zip_close leaves the archive open, and zip_discard frees it without writing.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path);
  }
}

// --- crafted archives that inflate far beyond their size ---

// Part of an entry: `data` repeated `times` times. It is deflated once, and the
// compressed blocks are stored `times` times in a row, so a small file inflates
// to gigabytes in the reader without anybody compressing them here.
struct Repeat {
  std::string data;
  std::uint64_t times = 1;
};

// The parts are joined in order into one deflate stream, so an entry can hold a plain start, a
// repeated middle and a plain end.
struct InflatingEntry {
  std::string name;
  std::vector<Repeat> parts;
};

namespace detail {

// Raw deflate of `data` as complete blocks that end on a byte boundary and
// refer to nothing before them; `last` ends the stream.
inline std::string deflateBlocks(const std::string& data, bool last) {
  z_stream z{};
  // Negative window bits give raw deflate without the zlib header and checksum, as a zip entry
  // needs.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // The output must take everything in the single deflate call below, and the extra 64 bytes leave
  // room for the flush marker.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // A full flush ends on a byte boundary and forgets the history, so the same block decodes
  // correctly at each place it is repeated. Finishing marks the last block instead, which only the
  // end of an entry may carry.
  const int result = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (result != (last ? Z_STREAM_END : Z_OK)) throw std::runtime_error("deflate");
  return out;
}

// Appends the low `bytes` bytes of the value, least significant first, as zip fields are stored:
// put(out, 0x0102, 2) appends 02 and then 01.
inline void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace detail

// A zip of deflated entries built from repeated parts (zip64 sizes where needed).
inline void writeInflatingZip(const std::string& path, const std::vector<InflatingEntry>& entries) {
  using detail::put;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // Central records are gathered while the entries are written, because they belong after the last
  // entry; `offset` tracks where the next local header starts.
  std::string central;
  std::uint64_t offset = 0;
  for (const auto& entry : entries) {
    std::uint64_t size = 0;
    uLong crc = crc32(0, nullptr, 0);
    std::string body;
    std::vector<std::pair<std::string, std::uint64_t>> blocks;
    for (const auto& part : entry.parts) {
      const uLong one = crc32(0, reinterpret_cast<const Bytef*>(part.data.data()), static_cast<uInt>(part.data.size()));
      // Extends the checksum by one repetition from the two checksums and a length, so the
      // repeated bytes are never built in memory.
      for (std::uint64_t i = 0; i < part.times; ++i) crc = crc32_combine(crc, one, static_cast<z_off_t>(part.data.size()));
      size += part.data.size() * part.times;
      blocks.emplace_back(detail::deflateBlocks(part.data, false), part.times);
    }
    // Closes the stream with an empty final block, since the blocks of each part are written as
    // not final.
    const std::string end = detail::deflateBlocks("", true);
    std::uint64_t compressed = end.size();
    for (const auto& [block, times] : blocks) compressed += block.size() * times;
    // The value 0xFFFFFFFF in a 32-bit size field refers the reader to the zip64 extra field, so a
    // size equal to it also has to go there.
    const bool wide = size >= 0xFFFFFFFFu || compressed >= 0xFFFFFFFFu;
    std::string extra;
    if (wide) {
      // The zip64 field: its id, the length of what follows, then the full size before the
      // compressed one. Two 8-byte numbers make the 16.
      put(extra, 1, 2);
      put(extra, 16, 2);
      put(extra, size, 8);
      put(extra, compressed, 8);
    }
    // Builds the local header or its central twin, so the fields they share cannot disagree. It
    // reads `offset` by reference and must run for the central record before `offset` moves on.
    auto header = [&](bool centralEntry) {
      std::string h;
      put(h, centralEntry ? 0x02014b50 : 0x04034b50, 4);
      if (centralEntry) put(h, 45, 2);  // made by
      put(h, 45, 2);                    // needed: zip64
      put(h, 0, 2);
      put(h, 8, 2);  // deflate
      put(h, 0, 4);  // time and date
      put(h, crc, 4);
      put(h, wide ? 0xFFFFFFFFu : compressed, 4);
      put(h, wide ? 0xFFFFFFFFu : size, 4);
      put(h, entry.name.size(), 2);
      put(h, extra.size(), 2);
      if (centralEntry) {
        put(h, 0, 2);  // comment
        put(h, 0, 2);  // disk
        put(h, 0, 2);  // internal attributes
        put(h, 0, 4);  // external attributes
        put(h, offset, 4);
      }
      return h + entry.name + extra;
    };
    const std::string local = header(false);
    central += header(true);
    file << local;
    for (const auto& [block, times] : blocks)
      for (std::uint64_t i = 0; i < times; ++i) file << block;
    file << end;
    offset += local.size() + compressed;
  }
  std::string tail;
  // The end record: signature, disk numbers, entry count for this disk and in total, size and
  // start of the central directory, and an empty comment.
  put(tail, 0x06054b50, 4);
  put(tail, 0, 4);
  put(tail, entries.size(), 2);
  put(tail, entries.size(), 2);
  put(tail, central.size(), 4);
  put(tail, offset, 4);
  put(tail, 0, 2);
  file << central << tail;
  if (!file) throw std::runtime_error("cannot write " + path);
}

// The entries with `marker`, inside whichever holds it, standing for a repeated part.
inline std::vector<InflatingEntry> inflating(const std::vector<ZipEntry>& entries, const std::string& marker,
                                             const Repeat& repeat) {
  std::vector<InflatingEntry> out;
  for (const auto& entry : entries) {
    const std::size_t at = entry.data.find(marker);
    if (at == std::string::npos) {
      out.push_back({entry.name, {{entry.data, 1}}});
    } else {
      // Marker "@" in "ab@cd" gives the parts "ab" once, the repeat, and "cd" once. Only the first
      // marker in an entry is replaced; a later one stays as text.
      out.push_back({entry.name, {{entry.data.substr(0, at), 1}, repeat, {entry.data.substr(at + marker.size()), 1}}});
    }
  }
  return out;
}

// Escapes one character at a time, so the ampersands it adds are not escaped again. Apostrophes
// pass through, which works because the attributes built here use double quotes.
inline std::string xmlEscape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// --- xlsx ---

struct XlsxSheet {
  std::string name;
  std::string data;   // the inside of <sheetData>
  std::string state;  // "" or "hidden"
};

struct XlsxBook {
  std::vector<XlsxSheet> sheets;
  std::vector<std::string> strings;  // shared strings, plain text
  std::string styles;                // the whole styles part, or "" for none
  bool date1904 = false;
};

// Both arguments are inserted unescaped: ready-made XML for the number formats and for the cell
// formats. A cell's style number is the position of its entry in cellXfs.
inline std::string xlsxStyles(const std::string& numFmts, const std::string& cellXfs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<numFmts>" + numFmts + "</numFmts><cellXfs>" + cellXfs + "</cellXfs></styleSheet>";
}

// Builds the parts of a workbook package. The workbook text and its relationships grow together in
// the sheet loop and are added at the end, once the optional parts have added their relationships.
inline std::vector<ZipEntry> xlsxEntries(const XlsxBook& book) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::vector<ZipEntry> out;
  out.push_back({"[Content_Types].xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
                 "package/2006/content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"});
  out.push_back({"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas."
                                "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                                    rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
  std::string workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\">";
  if (book.date1904) workbook += "<workbookPr date1904=\"1\"/>";
  workbook += "<sheets>";
  std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
                     "package/2006/relationships\">";
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    const auto& sheet = book.sheets[i];
    // One number, counted from 1, gives the sheet id, the relationship id and the file name, which
    // keeps them in step: the first sheet is rId1 in sheet1.xml.
    const std::string n = std::to_string(i + 1);
    workbook += "<sheet name=\"" + xmlEscape(sheet.name) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"" +
                (sheet.state.empty() ? "" : " state=\"" + sheet.state + "\"") + "/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    out.push_back({"xl/worksheets/sheet" + n + ".xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" +
                                                           main + "\"><sheetData>" + sheet.data +
                                                           "</sheetData></worksheet>"});
  }
  workbook += "</sheets></workbook>";
  // Without strings neither the part nor a relationship to it is written; a relationship alone
  // would lead nowhere. Its id, rIdS, cannot clash with the numbered sheet ids.
  if (!book.strings.empty()) {
    std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + main + "\">";
    // The space attribute keeps leading and trailing blanks significant. A shared-string cell
    // refers to its text by position in `strings`, so duplicates are written as they come.
    for (const auto& s : book.strings) sst += "<si><t xml:space=\"preserve\">" + xmlEscape(s) + "</t></si>";
    sst += "</sst>";
    out.push_back({"xl/sharedStrings.xml", sst});
    rels += "<Relationship Id=\"rIdS\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  }
  if (!book.styles.empty()) {
    out.push_back({"xl/styles.xml", book.styles});
    rels += "<Relationship Id=\"rIdT\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/>";
  }
  rels += "</Relationships>";
  out.push_back({"xl/workbook.xml", workbook});
  out.push_back({"xl/_rels/workbook.xml.rels", rels});
  return out;
}

inline void writeXlsx(const std::string& path, const XlsxBook& book) { writeZip(path, xlsxEntries(book)); }

// --- ods ---

struct OdsSheet {
  std::string name;
  std::string rows;  // the inside of <table:table>
};

// Joins the sheets into one content part, escaping the names but not the rows.
inline std::vector<ZipEntry> odsEntries(const std::vector<OdsSheet>& sheets) {
  std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
      "office:version=\"1.3\"><office:body><office:spreadsheet>";
  for (const auto& sheet : sheets)
    content += "<table:table table:name=\"" + xmlEscape(sheet.name) + "\">" + sheet.rows + "</table:table>";
  content += "</office:spreadsheet></office:body></office:document-content>";
  // The OpenDocument package format wants mimetype as the first entry, and writeZip adds entries
  // in this order.
  return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
          {"META-INF/manifest.xml",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
           "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"><manifest:file-entry "
           "manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
           "</manifest:manifest>"},
          {"content.xml", content}};
}

inline void writeOds(const std::string& path, const std::vector<OdsSheet>& sheets) { writeZip(path, odsEntries(sheets)); }

// --- xlsb: the same package with binary record parts ---

namespace xlsb {

// Little-endian pieces of the binary records: u16(0x0102) is the bytes 02 01, and u32 joins the
// low half and then the high half.
inline std::string u16(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
inline std::string u32(std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }
// Copies the double in the host's byte order, so it relies on a little-endian machine to match u16
// and u32.
inline std::string f64(double v) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &v, 8);
  return out;
}
// A length-prefixed UTF-16 string from Latin-1 text (tests need no more).
inline std::string wide(const std::string& text) {
  // The length counts characters, not bytes: "ab" gives 2 and then four bytes.
  std::string out = u32(static_cast<std::uint32_t>(text.size()));
  // The unsigned cast stops sign extension: 0xE9 becomes E9 00, not E9 FF.
  for (const char c : text) out += u16(static_cast<unsigned char>(c));
  return out;
}
// Frames a body with its type and length. Types from 0x80 take two bytes, low seven bits first
// with the top bit set: 156 gives 9C 01.
inline std::string record(std::uint32_t type, const std::string& body = "") {
  std::string out;
  if (type < 0x80) {
    out += static_cast<char>(type);
  } else {
    out += static_cast<char>((type & 0x7F) | 0x80);
    out += static_cast<char>(type >> 7);
  }
  std::uint32_t size = static_cast<std::uint32_t>(body.size());
  // The length uses seven bits per byte, with the top bit set while more follow: 300 gives AC 02.
  // The loop runs at least once, so an empty body still gets its zero length byte.
  do {
    const std::uint32_t low = size & 0x7F;
    size >>= 7;
    out += static_cast<char>(low | (size ? 0x80 : 0));
  } while (size);
  return out + body;
}
// Cell records name no row, so they belong to the row record before them.
inline std::string row(std::uint32_t r) { return record(0, u32(r) + std::string(13, '\0')); }
// A cell record: the column, the style and the value's bytes.
inline std::string cell(std::uint32_t type, std::uint32_t column, std::uint32_t style, const std::string& value) {
  return record(type, u32(column) + u32(style) + value);
}
// The short cell forms carry no column: they follow the previous cell.
inline std::string shortCell(std::uint32_t type, std::uint32_t style, const std::string& value) {
  return record(type, u32(style) + value);
}

}  // namespace xlsb

struct XlsbSheet {
  std::string name;
  std::string records;  // the records inside the sheet data
};

struct XlsbBook {
  std::vector<XlsbSheet> sheets;
  std::vector<std::string> strings;
  std::vector<std::pair<std::uint16_t, std::string>> formats;  // number format id, code
  std::vector<std::uint16_t> styles;                           // number format id of each cell style
  bool date1904 = false;
};

inline std::vector<ZipEntry> xlsbEntries(const XlsbBook& book) {
  using namespace xlsb;
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::vector<ZipEntry> out;
  out.push_back({"[Content_Types].xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
                 "package/2006/content-types\"><Default Extension=\"bin\" ContentType=\"application/"
                 "vnd.ms-excel.sheet.binary.macroEnabled.main\"/></Types>"});
  out.push_back({"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas."
                                "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                                    rel + "/officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>"});
  std::string workbook = record(131) + record(153, u32(book.date1904 ? 1 : 0) + u32(0) + wide("")) + record(143);
  std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
                     "package/2006/relationships\">";
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    // The relationship id is written here as a wide string and must match the Id put into `rels`
    // below.
    workbook += record(156, u32(0) + u32(static_cast<std::uint32_t>(i + 1)) + wide("rId" + n) + wide(book.sheets[i].name));
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet" + n + ".bin\"/>";
    out.push_back({"xl/worksheets/sheet" + n + ".bin",
                   record(129) + record(145) + book.sheets[i].records + record(146) + record(130)});
  }
  workbook += record(144) + record(132);
  if (!book.strings.empty()) {
    std::string sst = record(159, u32(0) + u32(0));
    for (const auto& s : book.strings) sst += record(19, std::string(1, '\0') + wide(s));
    out.push_back({"xl/sharedStrings.bin", sst + record(160)});
    rels += "<Relationship Id=\"rIdS\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.bin\"/>";
  }
  // Formats are written only along with cell styles; a book with `formats` but no `styles` gets no
  // styles part.
  if (!book.styles.empty()) {
    std::string styles = record(278) + record(615, u32(0));
    for (const auto& [id, code] : book.formats) styles += record(44, u16(id) + wide(code));
    styles += record(616) + record(617, u32(0));
    // The order of `styles` sets the style numbers that cells use, so moving an entry in that list
    // restyles them.
    for (const auto id : book.styles) styles += record(47, u16(0xFFFF) + u16(id) + std::string(12, '\0'));
    styles += record(618) + record(279);
    out.push_back({"xl/styles.bin", styles});
    rels += "<Relationship Id=\"rIdT\" Type=\"" + rel + "/styles\" Target=\"styles.bin\"/>";
  }
  out.push_back({"xl/workbook.bin", workbook});
  out.push_back({"xl/_rels/workbook.bin.rels", rels + "</Relationships>"});
  return out;
}

inline void writeXlsb(const std::string& path, const XlsbBook& book) { writeZip(path, xlsbEntries(book)); }

}  // namespace lorvane::testing
