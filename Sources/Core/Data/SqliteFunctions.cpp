#include "Data/SqliteFunctions.hpp"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Data/Sqlite.hpp"

namespace lorvane::sqlite {
namespace {

using Bytes = std::string_view;

constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;

std::uint64_t lengthLimit(sqlite3_context* context) {
    return static_cast<std::uint64_t>(sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1));
}

// A value's text and its length in bytes (the text may hold NUL bytes), or nothing for NULL.
const char* textOf(sqlite3_value* value, std::size_t& bytes) {
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    bytes = text ? static_cast<std::size_t>(sqlite3_value_bytes(value)) : 0;
    return text;
}

// The first place of `pattern` in `text` from `from` on, in time linear in both: a short
// pattern is compared in place (at most a few bytes a place, and no call per match when
// matches are dense), a longer one found by glibc's linear search.
std::size_t placeOf(Bytes text, Bytes pattern, std::size_t from) {
    if (from > text.size() || pattern.size() > text.size() - from) return Bytes::npos;
    if (pattern.size() == 1) {
        const void* at = std::memchr(text.data() + from, pattern[0], text.size() - from);
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : Bytes::npos;
    }
    if (pattern.size() <= 4) {
        const char first = pattern[0];
        for (std::size_t at = from, last = text.size() - pattern.size(); at <= last; ++at)
            if (text[at] == first && std::memcmp(text.data() + at, pattern.data(), pattern.size()) == 0) return at;
        return Bytes::npos;
    }
    const void* at = ::memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : Bytes::npos;
}

bool continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// printf and format ------------------------------------------------------------------------

// Whether `c` may stand between a '%' and its conversion.
bool specifying(char c) { return (c >= '0' && c <= '9') || std::strchr("-+ #!,.*l", c) != nullptr; }

// At least what SQLite's printf does for `format` with these arguments, in bytes built or
// steps taken: every width and precision, read as printf reads them (digits in 31 bits, an
// argument's value as an int, arguments taken in order), each step of a repeated character
// as long as the character, and the texts copied.
std::uint64_t printfCost(Bytes format, int count, sqlite3_value** arguments) {
    int next = 0;
    const auto argument = [&]() -> sqlite3_value* { return next < count ? arguments[next++] : nullptr; };
    const auto magnitude = [](sqlite3_value* value) -> std::uint64_t {
        if (!value) return 0;
        const auto n = static_cast<std::int32_t>(sqlite3_value_int64(value));
        return n >= 0 ? static_cast<std::uint64_t>(n) : std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{n});
    };
    std::uint64_t cost = format.size();
    for (std::size_t at = 0; at < format.size(); ++at) {
        if (format[at] != '%') continue;
        std::uint64_t spec = 0;
        std::uint32_t digits = 0;
        char conversion = 0;
        while (++at < format.size()) {
            const char c = format[at];
            if (c >= '0' && c <= '9') {
                digits = digits * 10 + static_cast<std::uint32_t>(c - '0');
                continue;
            }
            spec += digits & 0x7fffffff;
            digits = 0;
            if (c == '*') spec += magnitude(argument());
            if (specifying(c)) continue;
            conversion = c;
            break;
        }
        spec += digits & 0x7fffffff;
        switch (conversion) {
            case 0: return cost + spec;  // the format ends inside a conversion
            case '%':
            case 'n': cost += spec; break;
            case 'c': {
                // One character of the argument's text, one to four bytes, repeated.
                std::uint64_t length = 1;
                const auto* text = argument() ? sqlite3_value_text(arguments[next - 1]) : nullptr;
                if (text && (text[0] & 0xc0) == 0xc0)
                    while (length < 4 && continuation(text[length])) ++length;
                cost += spec * length + length;
                break;
            }
            case 's':
            case 'z':
            case 'q':
            case 'Q':
            case 'w': {
                sqlite3_value* text = argument();
                cost += spec + (text ? 2 * static_cast<std::uint64_t>(sqlite3_value_bytes(text)) + 2 : 0);
                break;
            }
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
            case 'p':
            case 'r':
            case 'f':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
                cost += spec + 64;  // and the digits of a number
                argument();
                break;
            default: return cost + spec;  // printf stops at a conversion it does not know
        }
    }
    return cost;
}

// The built-in printf, on a private connection of its own, for a call found affordable.
class BuiltinPrintf {
public:
    explicit BuiltinPrintf(int lengthLimit) : lengthLimit_(lengthLimit) {}

    void call(sqlite3_context* context, int count, sqlite3_value** arguments) {
        sqlite3_stmt* statement = prepared(count);
        if (!statement) return sqlite3_result_error_nomem(context);
        for (int i = 0; i < count; ++i) sqlite3_bind_value(statement, i + 1, arguments[i]);
        const int status = sqlite3_step(statement);
        if (status == SQLITE_ROW) sqlite3_result_value(context, sqlite3_column_value(statement, 0));
        else if (status == SQLITE_TOOBIG) sqlite3_result_error_toobig(context);
        else sqlite3_result_error_code(context, status);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }

private:
    sqlite3_stmt* prepared(int count) {
        if (!db_) {
            int status = SQLITE_OK;
            db_ = open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, status);
            if (status != SQLITE_OK) {
                db_.reset();
                return nullptr;
            }
            sqlite3_limit(db_.get(), SQLITE_LIMIT_LENGTH, lengthLimit_);
        }
        if (statements_.size() <= static_cast<std::size_t>(count)) statements_.resize(static_cast<std::size_t>(count) + 1);
        Statement& statement = statements_[static_cast<std::size_t>(count)];
        if (!statement) {
            std::string sql = "SELECT printf(";
            for (int i = 1; i <= count; ++i) sql += (i > 1 ? ",?" : "?") + std::to_string(i);
            statement = prepare(db_.get(), sql + ")");
        }
        return statement.get();
    }

    int lengthLimit_;
    Database db_;
    std::vector<Statement> statements_;  // by argument count
};

void printfFunction(sqlite3_context* context, int count, sqlite3_value** arguments) {
    std::size_t bytes = 0;
    const char* format = count >= 1 ? textOf(arguments[0], bytes) : nullptr;
    if (!format) return;  // NULL, as the built-in gives
    if (printfCost(Bytes(format, std::strlen(format)), count - 1, arguments + 1) > lengthLimit(context))
        return sqlite3_result_error_toobig(context);
    static_cast<BuiltinPrintf*>(sqlite3_user_data(context))->call(context, count, arguments);
}

// replace ----------------------------------------------------------------------------------

// replace(X, Y, Z): every Y in X, left to right and not overlapping, becomes Z; an empty Y
// (or one whose first byte is NUL) gives X itself; NULL anywhere gives NULL.
void replaceFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    std::size_t textBytes = 0, patternBytes = 0, replacementBytes = 0;
    const char* text = textOf(arguments[0], textBytes);
    if (!text) return;
    const char* pattern = textOf(arguments[1], patternBytes);
    if (!pattern) return;
    if (pattern[0] == 0) return sqlite3_result_value(context, arguments[0]);
    const char* replacement = textOf(arguments[2], replacementBytes);
    if (!replacement) return;
    const Bytes in(text, textBytes), what(pattern, patternBytes), with(replacement, replacementBytes);

    // Built in one pass in a buffer that grows as the built-in's does; each match first checks
    // the size the value would have if it were the last, so nothing is built past the limit.
    const std::uint64_t limit = lengthLimit(context);
    std::uint64_t capacity = in.size() + 1;
    char* out = static_cast<char*>(sqlite3_malloc64(capacity));
    if (!out) return sqlite3_result_error_nomem(context);
    std::size_t written = 0, from = 0;
    for (std::size_t at = placeOf(in, what, 0); at != Bytes::npos; at = placeOf(in, what, from)) {
        const std::uint64_t size = written + (at - from) + with.size() + (in.size() - at - what.size());
        if (size > limit) {
            sqlite3_free(out);
            return sqlite3_result_error_toobig(context);
        }
        if (size + 1 > capacity) {
            capacity = std::min(std::max(size + 1, 2 * capacity), limit + 1);
            char* grown = static_cast<char*>(sqlite3_realloc64(out, capacity));
            if (!grown) {
                sqlite3_free(out);
                return sqlite3_result_error_nomem(context);
            }
            out = grown;
        }
        std::memcpy(out + written, in.data() + from, at - from);
        written += at - from;
        std::memcpy(out + written, with.data(), with.size());
        written += with.size();
        from = at + what.size();
    }
    std::memcpy(out + written, in.data() + from, in.size() - from);
    written += in.size() - from;
    out[written] = 0;
    sqlite3_result_text64(context, out, written, sqlite3_free, SQLITE_UTF8);
}

// instr ------------------------------------------------------------------------------------

// instr(X, Y): the place of the first Y in X counted from 1, in characters for texts and in
// bytes for two blobs; 0 when there is none, NULL when either is NULL. Like the built-in, a
// text is walked a character at a time, so a match can only start where a character starts.
void instrFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    const int haystackType = sqlite3_value_type(arguments[0]);
    const int needleType = sqlite3_value_type(arguments[1]);
    if (haystackType == SQLITE_NULL || needleType == SQLITE_NULL) return;
    const bool blobs = haystackType == SQLITE_BLOB && needleType == SQLITE_BLOB;
    Bytes haystack, needle;
    if (blobs) {
        const auto* h = static_cast<const char*>(sqlite3_value_blob(arguments[0]));
        haystack = Bytes(h ? h : "", static_cast<std::size_t>(sqlite3_value_bytes(arguments[0])));
        const auto* n = static_cast<const char*>(sqlite3_value_blob(arguments[1]));
        needle = Bytes(n ? n : "", static_cast<std::size_t>(sqlite3_value_bytes(arguments[1])));
    } else {
        std::size_t h = 0, n = 0;
        const char* hay = textOf(arguments[0], h);
        const char* nee = textOf(arguments[1], n);
        if (!hay || !nee) return sqlite3_result_error_nomem(context);
        haystack = Bytes(hay, h);
        needle = Bytes(nee, n);
    }
    if (needle.empty()) return sqlite3_result_int64(context, 1);
    std::size_t at = Bytes::npos;
    if (!blobs && continuation(static_cast<unsigned char>(needle[0]))) {
        // Only the first place is both the start of a step and a continuation byte.
        if (haystack.substr(0, needle.size()) == needle) at = 0;
    } else {
        at = placeOf(haystack, needle, 0);
    }
    if (at == Bytes::npos) return sqlite3_result_int64(context, 0);
    if (blobs || at == 0) return sqlite3_result_int64(context, static_cast<sqlite3_int64>(at) + 1);
    sqlite3_int64 place = 2;  // the first character, and the one the match starts with
    for (std::size_t i = 1; i < at; ++i)
        if (!continuation(static_cast<unsigned char>(haystack[i]))) ++place;
    sqlite3_result_int64(context, place);
}

// trim, ltrim, rtrim with a set ----------------------------------------------------------

// Comparisons one trim may make: a fixed allowance plus a few a byte, so that a trim of any
// real value fits and a huge set over a huge value is refused.
std::uint64_t trimAllowance(std::uint64_t bytes, std::uint64_t setBytes) {
    return (std::uint64_t{1} << 26) + 4 * (bytes + setBytes);
}

// trim(X, Y): the characters of Y taken off the ends of X, as the built-in takes them. Y is
// split into characters as SQLite steps through UTF-8 (a lead byte with all the continuation
// bytes after it, up to Y's first NUL); at each step the first character of Y, in order,
// that X starts (or ends) with is taken off.
void trimFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) return;
    std::size_t bytes = 0, setBytes = 0;
    const char* text = textOf(arguments[0], bytes);
    if (!text) return;
    const auto* set = reinterpret_cast<const unsigned char*>(textOf(arguments[1], setBytes));
    if (!set) return;

    std::vector<Bytes> characters;  // in order, each once: a repeat can never be the first to match
    std::unordered_set<Bytes> seen;
    for (const unsigned char* z = set; *z;) {
        const unsigned char* start = z;
        if (*z++ >= 0xc0)
            while (continuation(*z)) ++z;
        const Bytes character(reinterpret_cast<const char*>(start), static_cast<std::size_t>(z - start));
        if (seen.insert(character).second) characters.push_back(character);
    }
    Bytes rest(text, bytes);
    const std::uint64_t allowance = trimAllowance(bytes, setBytes);
    std::uint64_t work = 0;
    // The length of the first character that `rest` starts (or ends) with, or nothing.
    const auto first = [&](bool atEnd) -> std::optional<std::size_t> {
        for (const Bytes& character : characters) {
            work += character.size() + 1;
            if (character.size() > rest.size()) continue;
            const Bytes end = atEnd ? rest.substr(rest.size() - character.size()) : rest.substr(0, character.size());
            if (end == character) return character.size();
        }
        return std::nullopt;
    };
    const int ends = static_cast<int>(reinterpret_cast<std::intptr_t>(sqlite3_user_data(context)));
    if (!characters.empty()) {
        for (const bool atEnd : {false, true}) {
            if (!(ends & (atEnd ? 2 : 1))) continue;
            while (!rest.empty()) {
                const std::optional<std::size_t> length = first(atEnd);
                if (work > allowance) return sqlite3_result_error_toobig(context);
                if (!length) break;
                rest = atEnd ? rest.substr(0, rest.size() - *length) : rest.substr(*length);
            }
        }
    }
    sqlite3_result_text64(context, rest.data(), rest.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void destroyPrintf(void* builtin) { delete static_cast<BuiltinPrintf*>(builtin); }

}  // namespace

int registerBoundedFunctions(sqlite3* db) {
    const int limit = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
    for (const char* name : {"printf", "format"}) {
        // Each name owns its private connection, closed with `db`.
        const int status = sqlite3_create_function_v2(db, name, -1, flags, new BuiltinPrintf(limit), printfFunction,
                                                      nullptr, nullptr, destroyPrintf);
        if (status != SQLITE_OK) return status;
    }
    struct Plain {
        const char* name;
        int arguments;
        void (*function)(sqlite3_context*, int, sqlite3_value**);
        std::intptr_t data;
    };
    const Plain plain[] = {
        {"replace", 3, replaceFunction, 0}, {"instr", 2, instrFunction, 0}, {"ltrim", 2, trimFunction, 1},
        {"rtrim", 2, trimFunction, 2},      {"trim", 2, trimFunction, 3},
    };
    for (const Plain& p : plain) {
        const int status = sqlite3_create_function_v2(db, p.name, p.arguments, flags, reinterpret_cast<void*>(p.data),
                                                      p.function, nullptr, nullptr, nullptr);
        if (status != SQLITE_OK) return status;
    }
    return SQLITE_OK;
}

}  // namespace lorvane::sqlite
