// Writers of small workbooks for tests, benchmarks and fuzz seeds: the XML
// parts are given as text and zipped with libzip, so a test shows every byte
// that matters. Header-only so that benchmarks can use it without the test main.
#pragma once
#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lorvane::testing {

struct ZipEntry {
  std::string name;
  std::string data;
};

inline void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create " + path);
  for (const auto& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    if (!source || zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + entry.name);
    }
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path);
  }
}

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

inline std::string xlsxStyles(const std::string& numFmts, const std::string& cellXfs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<numFmts>" + numFmts + "</numFmts><cellXfs>" + cellXfs + "</cellXfs></styleSheet>";
}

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
    const std::string n = std::to_string(i + 1);
    workbook += "<sheet name=\"" + xmlEscape(sheet.name) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"" +
                (sheet.state.empty() ? "" : " state=\"" + sheet.state + "\"") + "/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    out.push_back({"xl/worksheets/sheet" + n + ".xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" +
                                                           main + "\"><sheetData>" + sheet.data +
                                                           "</sheetData></worksheet>"});
  }
  workbook += "</sheets></workbook>";
  if (!book.strings.empty()) {
    std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + main + "\">";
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
  return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
          {"META-INF/manifest.xml",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
           "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"><manifest:file-entry "
           "manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
           "</manifest:manifest>"},
          {"content.xml", content}};
}

inline void writeOds(const std::string& path, const std::vector<OdsSheet>& sheets) { writeZip(path, odsEntries(sheets)); }

}  // namespace lorvane::testing
