#include "Data/CsvScanner.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Base/Unicode.hpp"

namespace lorvane::csv {

namespace {

#if defined(__SSE2__)
// Bit k set for each quote, delimiter, CR or LF among the 64 bytes; `high` gets
// bit k for each byte outside ASCII.
std::uint64_t stops64(const char* p, char delimiterByte, std::uint64_t& high) {
    const __m128i quote = _mm_set1_epi8('"'), delimiter = _mm_set1_epi8(delimiterByte);
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    std::uint64_t stops = 0;
    high = 0;
    for (int part = 0; part < 4; ++part) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, delimiter)),
                                   _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
        stops |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * part);
        high |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(chunk))) << (16 * part);
    }
    return stops;
}
#endif

// A byte that may begin or end white space: ASCII space or tab, or any non-ASCII byte.
bool isEdgeSpace(char c) { return c == ' ' || c == '\t' || static_cast<unsigned char>(c) >= 0x80; }

[[noreturn, gnu::noinline]] void tooManyFields() { throw Failure("Too many fields in this record."); }

}  // namespace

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

std::size_t textStart(std::string_view bytes) {
    return bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

Scanner::Scanner(char delimiter) : delimiter_(delimiter) {
    // 1: ends a plain run; 2: a byte outside ASCII (the run goes on).
    for (int b = 0x80; b < 256; ++b) class_[b] = 2;
    class_['"'] = class_[static_cast<unsigned char>(delimiter)] = class_['\r'] = class_['\n'] = 1;
}

// The end of the plain run from i: the next quote, delimiter or line end (or n).
// Notes in `wide` whether the run holds a byte outside ASCII.
std::size_t Scanner::skipPlain(const char* data, std::size_t i, std::size_t n, bool& wide) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), delimiter = _mm_set1_epi8(delimiter_);
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    while (i + 16 <= n) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, delimiter)),
                                   _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
        auto stops = static_cast<unsigned>(_mm_movemask_epi8(hit));
        auto high = static_cast<unsigned>(_mm_movemask_epi8(chunk));
        if (stops) {
            unsigned at = static_cast<unsigned>(__builtin_ctz(stops));
            wide |= (high & ((1u << at) - 1)) != 0;
            return i + at;
        }
        wide |= high != 0;
        i += 16;
    }
#endif
    unsigned char seen = 0, kind;
    while (i < n && (kind = class_[static_cast<unsigned char>(data[i])]) != 1) {
        seen |= kind;
        ++i;
    }
    wide |= seen != 0;
    return i;
}


// `readable`: 16 bytes can be read from the text's start (it lies in the input).
// The common plain ASCII field stays inline; the rest goes out of line.
[[gnu::always_inline]] inline void Scanner::closeField(std::string_view text, bool ascii, bool readable) {
    if (ascii && readable && (text.empty() || (!isEdgeSpace(text.front()) && !isEdgeSpace(text.back())))) {
        table_.addShort(text);
        lastEmpty_ = text.empty();
        if (++fields_ > 512) tooManyFields();
        return;
    }
    closeOther(text, ascii);
}

[[gnu::noinline]] void Scanner::closeOther(std::string_view text, bool ascii) {
    if (!ascii && !isValidUtf8(text)) throw Failure("Save the file as UTF-8 CSV.");
    if (!text.empty() && (isEdgeSpace(text.front()) || isEdgeSpace(text.back()))) text = trimSpaces(text);
    if (ascii) table_.add(text);
    else table_.add(nfc(text));
    lastEmpty_ = text.empty();
    if (++fields_ > 512) tooManyFields();
}


void Scanner::scan(const char* data, std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    const std::size_t n = end;
    table_.reserveFor(n - i);
    // The field is either a plain run of the input (no quote met yet) or, once a
    // quote changes its bytes, the buffer.
    std::size_t runStart = i;
    bool buffered = false;
    bool quoted = false;
    bool wide = false;  // the plain run holds bytes outside ASCII
    auto fieldEmpty = [&] { return buffered ? field_.empty() : runStart == i; };
    auto toBuffer = [&] {
        if (!buffered) {
            field_.assign(data + runStart, i - runStart);
            buffered = true;
        }
    };
    auto close = [&] {
        if (buffered) closeField(field_, isAscii(field_), false);
        else closeField(std::string_view(data + runStart, i - runStart), !wide, i + 16 <= n);
        wide = false;
        field_.clear();
        buffered = false;
    };
    auto endLine = [&] {
        checkCancel();
        if (fields_ == 1 && lastEmpty_) {
            table_.discardRecord();
        } else {
            table_.endRecord();
            ++lineRecords_;
            if (table_.records() >= 100002) throw Failure("Select at most 100,000 records.");
        }
        fields_ = 0;
    };
    while (i < n) {
#if defined(__SSE2__)
        // Plain fields a block of 64 bytes at a time: every stop byte of the block
        // is found at once; a quote hands over to the byte-wise steps below.
        if (!quoted && !buffered && i + 64 <= n && data[i] != '"') {
            const std::size_t base = i;
            std::uint64_t high = 0, stops = stops64(data + base, delimiter_, high);
            bool quote = false;
            // Plain ASCII fields ended by a delimiter are collected and added together.
            TableBuilder::Span spans[64];
            std::size_t pending = 0;
            auto flush = [&] {
                if (pending) table_.addSpans(data, n, spans, pending);
                pending = 0;
            };
            while (stops) {
                unsigned k = static_cast<unsigned>(__builtin_ctzll(stops));
                std::size_t from = runStart - base < 64 ? runStart - base : 0;
                std::uint64_t field = k ? (~0ULL >> (64 - k)) & (~0ULL << from) : 0;
                if (runStart >= base && (high & field)) wide = true;
                if (runStart < base && (high & (k ? ~0ULL >> (64 - k) : 0))) wide = true;
                i = base + k;
                char c = data[i];
                if (c == '"') {
                    quote = true;
                    break;
                }
                std::size_t length = i - runStart;
                bool plain = !wide && (length == 0 || (!isEdgeSpace(data[runStart]) && !isEdgeSpace(data[i - 1])));
                if (plain && c == delimiter_ && runStart <= 0xFFFFFFFFu && i <= 0xFFFFFFFFu) {
                    spans[pending++] = {static_cast<std::uint32_t>(runStart), static_cast<std::uint32_t>(length)};
                    lastEmpty_ = length == 0;
                    if (++fields_ > 512) {
                        flush();
                        tooManyFields();
                    }
                } else {
                    flush();
                    // The field is a plain run here: no buffer to clear.
                    closeField(std::string_view(data + runStart, length), !wide, i + 16 <= n);
                    if (c != delimiter_) endLine();
                }
                wide = false;
                runStart = i + 1;
                stops &= stops - 1;
            }
            flush();
            if (quote) continue;
            std::size_t from = runStart > base ? runStart - base : 0;
            if (from < 64 && (high >> from)) wide = true;
            i = base + 64;
            continue;
        }
#endif
        if (quoted) {
            const void* hit = std::memchr(data + i, '"', n - i);
            std::size_t q = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : n;
            field_.append(data + i, q - i);
            i = q;
            if (i >= n) break;
            if (i + 1 < n && data[i + 1] == '"') {
                field_.push_back('"');
                i += 2;
                if (i >= n) throw Failure("Unclosed quotation mark in CSV.");
            } else {
                quoted = false;
                ++i;
            }
            continue;
        }
        if (buffered) {
            std::size_t run = i;
            while (run < n && class_[static_cast<unsigned char>(data[run])] != 1) ++run;
            field_.append(data + i, run - i);
            i = run;
        } else {
            i = skipPlain(data, i, n, wide);
        }
        if (i >= n) break;
        char c = data[i];
        if (c == '"') {
            if (fieldEmpty()) {
                quoted = true;
                buffered = true;
                field_.clear();
            } else {
                toBuffer();
                field_.push_back('"');
            }
            ++i;
            continue;
        }
        close();
        if (c != delimiter_) endLine();  // CR or LF
        ++i;
        runStart = i;
    }
    if (quoted) throw Failure("Unclosed quotation mark in CSV.");
    if (!fieldEmpty() || fields_ > 0) {
        close();
        table_.endRecord();
    }
}



// ---- quote states

namespace {

enum ByteKind { quoteByte, delimiterByte, lineByte, otherByte };

constexpr State step(State s, ByteKind kind) {
    switch (s) {
        case State::empty:
            return kind == quoteByte ? State::quoted : kind == otherByte ? State::field : State::empty;
        case State::field:
            return kind == delimiterByte || kind == lineByte ? State::empty : State::field;
        case State::quoted:
            return kind == quoteByte ? State::quote : State::quoted;
        case State::quote:  // a second quote is a literal one; anything else closes the quotes
            return kind == quoteByte ? State::quoted : kind == otherByte ? State::field : State::empty;
    }
    return s;
}

// The four states a range may start in, followed at once: two bits a lane, lane i
// for the start state i.
struct Lanes {
    std::array<std::array<std::uint8_t, 256>, 4> next{};
    std::array<std::uint8_t, 256> ending{};  // lanes where a line end ends a record
};

constexpr Lanes lanes = [] {
    Lanes table;
    for (int packed = 0; packed < 256; ++packed) {
        for (int kind = 0; kind < 4; ++kind) {
            int next = 0;
            for (int lane = 0; lane < 4; ++lane) {
                auto s = static_cast<State>((packed >> (2 * lane)) & 3);
                next |= static_cast<int>(step(s, static_cast<ByteKind>(kind))) << (2 * lane);
            }
            table.next[kind][packed] = static_cast<std::uint8_t>(next);
        }
        int ending = 0;
        for (int lane = 0; lane < 4; ++lane)
            if (static_cast<State>((packed >> (2 * lane)) & 3) != State::quoted) ending |= 1 << lane;
        table.ending[packed] = static_cast<std::uint8_t>(ending);
    }
    return table;
}();

}  // namespace

namespace {

// Without quotes a range leaves the quoted state as it is, and the other states
// alike: the first line end ends a record, and the state after the range is the
// empty field right after a delimiter or line end, else a field begun.
Summary summarizeWithoutQuotes(const char* data, std::size_t begin, std::size_t end, char delimiter) {
    Summary summary;
    summary.firstEnd.fill(-1);
    summary.end = {State::empty, State::field, State::quoted, State::quote};
    if (begin == end) return summary;
    std::string_view range(data + begin, end - begin);
    std::size_t lineEnd = range.find_first_of("\r\n");
    std::size_t last = range.size();
    while (last > 0 && range[last - 1] != delimiter && range[last - 1] != '\r' && range[last - 1] != '\n') --last;
    State after = last == range.size() ? State::empty : State::field;
    for (State s : {State::empty, State::field, State::quote}) {
        auto lane = static_cast<std::size_t>(s);
        if (lineEnd != std::string_view::npos) summary.firstEnd[lane] = static_cast<std::int64_t>(lineEnd);
        summary.end[lane] = after;
    }
    return summary;
}

}  // namespace

Summary summarize(const char* data, std::size_t begin, std::size_t end, char delimiter) {
    if (begin >= end || !std::memchr(data + begin, '"', end - begin))
        return summarizeWithoutQuotes(data, begin, std::max(begin, end), delimiter);
    Summary summary;
    summary.firstEnd.fill(-1);
    std::uint8_t packed = 0xE4;  // lane i starts in state i
    unsigned found = 0;
    std::size_t after = begin;  // just after the last byte that is not plain
    // Only quotes, delimiters and line ends change a state, and a run of other bytes
    // acts like one of them.
    auto special = [&](std::size_t at) {
        if (at > after) packed = lanes.next[otherByte][packed];
        char c = data[at];
        ByteKind kind = c == '"' ? quoteByte : c == delimiter ? delimiterByte : lineByte;
        if (kind == lineByte && found != 0xF) {
            for (unsigned newly = lanes.ending[packed] & ~found; newly; newly &= newly - 1) {
                summary.firstEnd[static_cast<std::size_t>(__builtin_ctz(newly))] = static_cast<std::int64_t>(at - begin);
            }
            found |= lanes.ending[packed];
        }
        packed = lanes.next[kind][packed];
        after = at + 1;
    };
    std::size_t i = begin;
#if defined(__SSE2__)
    for (; i + 64 <= end; i += 64) {
        std::uint64_t high;
        for (std::uint64_t stops = stops64(data + i, delimiter, high); stops; stops &= stops - 1)
            special(i + static_cast<std::size_t>(__builtin_ctzll(stops)));
    }
#endif
    for (; i < end; ++i) {
        char c = data[i];
        if (c == '"' || c == delimiter || c == '\r' || c == '\n') special(i);
    }
    if (end > after) packed = lanes.next[otherByte][packed];
    for (std::size_t lane = 0; lane < 4; ++lane) summary.end[lane] = static_cast<State>((packed >> (2 * lane)) & 3);
    return summary;
}

}  // namespace lorvane::csv
