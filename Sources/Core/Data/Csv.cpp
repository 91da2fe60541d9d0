/*
 * Hands CSV parsing to the block reader and writes rows as CSV text with every cell quoted.
 */
#include "Base/Numbers.hpp"
#include "Base/Unicode.hpp"
#include "Data/CsvBlocks.hpp"
#include "Data/Importer.hpp"

namespace lorvane::Importer {

Grid csv(std::string_view bytes) { return csv::read(bytes); }

std::string exportText(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) out += "\r\n";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c > 0) out += ',';
            const std::string& cell = rows[r][c];
            std::string_view trimmed = trimSpacesAndNewlines(cell);
            out += '"';
            // The sign is looked for after leading white space, but the apostrophe goes before the
            // whole cell: a space and =1 come out as apostrophe, space, =1.
            if (!trimmed.empty() && std::string_view("=+-@").find(trimmed.front()) != std::string_view::npos && !number(cell)) out += '\'';
            for (char ch : cell) {
                if (ch == '"') out += '"';
                out += ch;
            }
            out += '"';
        }
    }
    return out;
}

}  // namespace lorvane::Importer
