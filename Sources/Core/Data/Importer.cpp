#include <algorithm>
#include <system_error>

#include "Data/Bookmark.hpp"
#include "Data/CsvBlocks.hpp"
#include "Base/Cancel.hpp"
#include "Data/ExcelBuffer.hpp"
#include "Base/Failure.hpp"
#include "Base/Files.hpp"
#include "Base/Threads.hpp"
#include "Data/Importer.hpp"
#include "ReadBook.h"
#include "Data/SqliteSource.hpp"

namespace lorvane::Importer {

namespace {

// One byte below 200,000,000, so the largest accepted file is still "under 200 MB" in decimal
// units.
constexpr std::size_t fileLimit = 199'999'999;

// Refuses what cannot be a source before a library opens it (a FIFO would block
// it); a missing or unreadable file gets the reader's own message.
void requireReadable(const std::filesystem::path& path, const char* message) {
    try {
        // The returned handle is dropped at once, as the reader opens the path itself.
        openRegularFile(path);
    } catch (const std::system_error&) {
        throw Failure(message);
    }
}

// ---- Workbooks

ExcelBuffer excel(const std::optional<std::string>& sheet, const std::filesystem::path& path) {
    const char* unreadable = "Cannot open workbook. Check format and encryption.";
    if (sheet && sheet->find('\0') != std::string::npos) throw Failure(unreadable);
    ExcelBuffer sink;
    // A second thread inflates the sheet while this one parses it.
    std::int32_t code = read_book_threads(path.c_str(), sheet ? sheet->c_str() : nullptr, &sink, lorvaneExcelCell,
                                          lorvaneExcelGoing, std::min(threadBudget(), 2));
    if (sink.error) std::rethrow_exception(sink.error);
    // A cancelled read stops the reader like a limit; it must end as a cancellation.
    checkCancel();
    if (code == READ_BOOK_DONE) return sink;
    if (code == READ_BOOK_UNREADABLE) throw Failure(unreadable);
    throw Failure("Worksheet exceeds the local import limit.");
}

Opened readWorkbook(const std::filesystem::path& path, const std::optional<std::string>& table) {
    requireReadable(path, "Cannot open workbook. Check format and encryption.");
    Opened opened;
    opened.tables = excel(std::nullopt, path).firstCells();
    std::string sheet;
    if (table) {
        // Not looked up in the listed names, so an unknown sheet is left to the second read.
        sheet = *table;
    } else if (opened.tables.empty()) {
        throw Failure("The workbook is empty.");
    } else if (opened.tables.size() >= 2) {
        return opened;
    } else {
        sheet = opened.tables.front();
    }
    opened.data = Grid::make(excel(sheet, path).take());
    return opened;
}

std::string lowerExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // extension() keeps the dot: ".XLSX" becomes "XLSX", then "xlsx".
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

}  // namespace

Opened read(const std::filesystem::path& path, const std::optional<std::string>& table) {
    SourceAccess access(path);
    const std::string extension = lowerExtension(path);
    if (extension == "xlsx" || extension == "xls") return readWorkbook(path, table);
    if (extension == "sqlite" || extension == "sqlite3" || extension == "db" || extension == "db3")
        return readDatabase(path, table);
    // CSV has no names to choose from, so `table` is ignored.
    return Opened{{}, csv::readFile(path, fileLimit, "Select a CSV under 200 MB.")};
}

}  // namespace lorvane::Importer
