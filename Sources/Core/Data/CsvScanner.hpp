#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Data/Grid.hpp"

// The pieces of the CSV reader: the delimiter choice, the scanner that turns the
// records of a range of the text into cells, and the quote states that let ranges
// be scanned apart.
namespace lorvane::csv {

// Comma, semicolon or tab, by their counts in the first line (ties to the comma,
// then the semicolon).
char chooseDelimiter(std::string_view bytes);

// Where scanning starts: after a byte order mark.
std::size_t textStart(std::string_view bytes);

// Scans records into a table. A range must start where a record starts (the start
// of the text, or just after a line end outside quotes) and end there too or at
// the end of the text. Throws Failure with the reader's messages, or Cancelled.
class Scanner {
public:
    explicit Scanner(char delimiter);

    // A range that ends the text may end inside a record (its last record needs no
    // line end) or inside quotes (unclosed).
    void scan(const char* data, std::size_t begin, std::size_t end);

    // Records completed by a line end so far (blank lines aside): what counts
    // towards the record limit.
    std::size_t lineRecords() const noexcept { return lineRecords_; }
    TableBuilder take() { return std::move(table_); }

private:
    void closeField(std::string_view text, bool ascii, bool readable);
    void closeOther(std::string_view text, bool ascii);
    std::size_t skipPlain(const char* data, std::size_t i, std::size_t n, bool& wide) const;

    char delimiter_;
    std::array<unsigned char, 256> class_{};
    std::string field_;
    std::size_t fields_ = 0;
    std::size_t lineRecords_ = 0;
    bool lastEmpty_ = false;
    TableBuilder table_;
};

// The scanner's quote state at a byte: outside quotes with the field still empty or
// not, inside quotes, or inside quotes just after a quote whose meaning the next
// byte decides. A line end outside quotes (or after such a quote) ends a record.
enum class State : std::uint8_t { empty, field, quoted, quote };

// What a range of the text does from each state it may start in.
struct Summary {
    std::array<State, 4> end{};  // the state after the range, by the state before it
    // The offset of the first record-ending line end, by the state before the range;
    // -1 when the range has none.
    std::array<std::int64_t, 4> firstEnd{};
};

Summary summarize(const char* data, std::size_t begin, std::size_t end, char delimiter);

}  // namespace lorvane::csv
