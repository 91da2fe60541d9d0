/*
 * Parses CSV bytes into a Grid and writes rows back as CSV text. The first line picks the
 * delimiter, then one pass gathers each field in a buffer, checks and trims it, and adds it to a
 * table that becomes the Grid at the end. A reader serves one input, since its table is moved out.
 */
#include <array>
#include <cstring>

#include "Cancel.hpp"
#include "Failure.hpp"
#include "Importer.hpp"
#include "Numbers.hpp"
#include "Unicode.hpp"

namespace lorvane::Importer {

namespace {

// Delimiters inside quotes count too, and a tie goes to the comma, then the semicolon: a first
// line of a,b;c;d has one comma and two semicolons, so the semicolon wins.
char chooseDelimiter(std::string_view bytes) {
    std::size_t end = bytes.find_first_of("\r\n");
    std::string_view first = bytes.substr(0, end);
    std::size_t commas = 0, semicolons = 0, tabs = 0;
    for (char c : first) {
        commas += c == ',';
        semicolons += c == ';';
        tabs += c == '\t';
    }
    char choice = ',';
    std::size_t count = commas;
    if (semicolons > count) { choice = ';'; count = semicolons; }
    if (tabs > count) choice = '\t';
    return choice;
}

class Reader {
public:
    explicit Reader(char delimiter) : delimiter_(delimiter) {
        special_.fill(false);
        special_['"'] = special_[static_cast<unsigned char>(delimiter)] = special_['\r'] = special_['\n'] = true;
    }

    Grid read(std::string_view bytes) {
        std::size_t i = bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
        const std::size_t n = bytes.size();
        const char* data = bytes.data();
        bool quoted = false;
        while (i < n) {
            if (quoted) {
                // Inside quotes only another quote matters, so delimiters and line ends before it
                // are copied as text.
                const void* hit = std::memchr(data + i, '"', n - i);
                std::size_t q = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : n;
                field_.append(data + i, q - i);
                i = q;
                if (i >= n) break;
                if (i + 1 < n && data[i + 1] == '"') {
                    field_.push_back('"');
                    i += 2;
                    // The text ended on a doubled quote, which is a literal one, so the field is
                    // still open.
                    if (i >= n) throw Failure("Unclosed quotation mark in CSV.");
                } else {
                    quoted = false;
                    ++i;
                }
                continue;
            }
            std::size_t run = i;
            while (run < n && !special_[static_cast<unsigned char>(data[run])]) ++run;
            if (run > i) {
                field_.append(data + i, run - i);
                i = run;
                if (i >= n) break;
            }
            char c = data[i];
            if (c == '"') {
                // A quote opens quoting only while the field is empty; in 5" it is kept as a
                // character.
                if (field_.empty()) quoted = true;
                else field_.push_back('"');
            } else if (c == delimiter_) {
                closeField();
            } else {  // CR or LF
                checkCancel();
                closeField();
                // Drops blank lines, and with them the LF of a CRLF: the CR has already ended the
                // record, so the LF closes one empty field of its own.
                if (fields_ == 1 && table_.cellsInRecord() == 1 && lastEmpty_) {
                    table_.discardRecord();
                } else {
                    table_.endRecord();
                    if (table_.records() >= 100002) throw Failure("Select at most 100,000 records.");
                }
                fields_ = 0;
            }
            ++i;
        }
        if (quoted) throw Failure("Unclosed quotation mark in CSV.");
        // The last record may lack a line end. The count of fields covers text ending in a
        // delimiter, where the final empty cell still belongs to the record.
        if (!field_.empty() || fields_ > 0) {
            closeField();
            table_.endRecord();
        }
        return Grid::make(std::move(table_));
    }

private:
    void closeField() {
        // A view into the buffer, which may therefore be cleared only after the cell is added.
        std::string_view text = field_;
        bool ascii = isAscii(text);
        if (!ascii && !isValidUtf8(text)) throw Failure("Save the file as UTF-8 CSV.");
        text = trimSpaces(text);
        if (ascii) table_.add(text);
        else table_.add(nfc(text));
        lastEmpty_ = text.empty();
        field_.clear();
        if (++fields_ > 512) throw Failure("Too many fields in this record.");
    }

    char delimiter_;
    std::array<bool, 256> special_{};
    std::string field_;
    std::size_t fields_ = 0;
    bool lastEmpty_ = false;
    TableBuilder table_;
};

}  // namespace

Grid csv(std::string_view bytes) {
    Reader reader(chooseDelimiter(bytes));
    return reader.read(bytes);
}

std::string exportText(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) out += "\r\n";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c > 0) out += ',';
            const std::string& cell = rows[r][c];
            std::string_view trimmed = trimSpacesAndNewlines(cell);
            out += '"';
            // The apostrophe makes spreadsheets take the cell as text instead of a formula: =A1
            // becomes "'=A1". Cells that number() accepts go out unchanged.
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
