#include "Panels/RecordSearch.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "Base/Cancel.hpp"
#include "Base/Unicode.hpp"
#include "Base/Workers.hpp"

namespace lorvane {

namespace {

inline unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool hasHighByte(std::string_view text) {
    for (unsigned char c : text)
        if (c & 0x80) return true;
    return false;
}

// An ASCII cell against a folded query: compares byte by byte, folding the cell as it goes.
bool containsAscii(std::string_view cell, std::string_view folded) {
    const std::size_t n = folded.size();
    if (n > cell.size()) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(cell.data());
    const auto* want = reinterpret_cast<const unsigned char*>(folded.data());
    const unsigned char first = want[0];
    const std::size_t last = cell.size() - n;
    for (std::size_t i = 0; i <= last; ++i) {
        if (foldAscii(bytes[i]) != first) continue;
        std::size_t k = 1;
        while (k < n && foldAscii(bytes[i + k]) == want[k]) ++k;
        if (k == n) return true;
    }
    return false;
}

// The next byte at or after `from` that is `a` or `b`, or the end.
const char* nextOf(const char* from, const char* end, char a, char b) {
    const auto* x = static_cast<const char*>(std::memchr(from, a, static_cast<std::size_t>(end - from)));
    if (a == b) return x ? x : end;
    const char* limit = x ? x : end;
    const auto* y = static_cast<const char*>(std::memchr(from, b, static_cast<std::size_t>(limit - from)));
    return y ? y : limit;
}

// A row against an ASCII query. The cells of a table row lie one after the other, so the
// row's bytes are searched at once and a match counts when it lies inside one cell. Letters
// outside ASCII that lower-case to ASCII ones (the Kelvin sign) are left to the caller.
bool rowContainsAscii(const RowView& row, std::string_view folded) {
    const std::size_t cells = row.size();
    const char* base = row[0].data();
    const char* end = row[cells - 1].data() + row[cells - 1].size();
    const std::size_t n = folded.size();
    const char lowerFirst = folded[0];
    const char upperFirst = lowerFirst >= 'a' && lowerFirst <= 'z' ? static_cast<char>(lowerFirst - 32) : lowerFirst;
    std::size_t cell = 0;
    for (const char* at = nextOf(base, end, lowerFirst, upperFirst); at + n <= end; at = nextOf(at + 1, end, lowerFirst, upperFirst)) {
        std::size_t k = 1;
        while (k < n && foldAscii(static_cast<unsigned char>(at[k])) == static_cast<unsigned char>(folded[k])) ++k;
        if (k < n) continue;
        // The cell holding the match's first byte; matches come in increasing order.
        while (cell < cells && row[cell].data() + row[cell].size() <= at) ++cell;
        if (cell < cells && at + n <= row[cell].data() + row[cell].size()) return true;
    }
    return false;
}

bool rowContains(const RowView& row, std::string_view folded, bool asciiQuery) {
    if (row.empty()) return false;
    if (asciiQuery) {
        if (rowContainsAscii(row, folded)) return true;
        const char* base = row[0].data();
        const std::string_view bytes(base, static_cast<std::size_t>(row[row.size() - 1].data() + row[row.size() - 1].size() - base));
        if (!hasHighByte(bytes)) return false;
    }
    for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string_view cell = row[c];
        if (hasHighByte(cell) && lower(cell).find(folded) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::string foldForSearch(std::string_view query) { return lower(query); }

bool containsFolded(std::string_view cell, std::string_view folded) {
    if (folded.empty()) return true;
    // Lower-casing keeps ASCII text ASCII, so an ASCII cell never holds other letters.
    if (!hasHighByte(cell)) return !hasHighByte(folded) && containsAscii(cell, folded);
    return lower(cell).find(folded) != std::string::npos;
}

std::vector<std::uint32_t> findRecords(const Grid& grid, std::string_view query, Workers* workers) {
    const std::size_t rows = grid.rowCount();
    std::vector<std::uint32_t> found;
    if (query.empty()) {
        found.resize(rows);
        std::iota(found.begin(), found.end(), 0u);
        return found;
    }
    const std::string folded = foldForSearch(query);
    const bool asciiQuery = !hasHighByte(folded);
    std::vector<char> passes(rows, 0);
    auto scan = [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) {
            if ((r & 255) == 0) checkCancel();
            if (rowContains(grid.row(static_cast<std::size_t>(r)), folded, asciiQuery)) passes[static_cast<std::size_t>(r)] = 1;
        }
    };
    if (workers && rows > 2048)
        workers->parallelFor(static_cast<std::int64_t>(rows), scan, 1024);
    else
        scan(0, static_cast<std::int64_t>(rows));
    checkCancel();
    found.reserve(static_cast<std::size_t>(std::count(passes.begin(), passes.end(), 1)));
    for (std::size_t r = 0; r < rows; ++r)
        if (passes[r]) found.push_back(static_cast<std::uint32_t>(r));
    return found;
}

}  // namespace lorvane
