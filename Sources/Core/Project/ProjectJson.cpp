/*
 * Converts a project and the records inside it to JSON and back, choosing the JSON form of each
 * value from its C++ type at compile time. Writing runs from `encodeProject` through `write` to
 * `put`, reading from `decodeProject` through `from` and `got` to `get`; `put` and `get` call
 * themselves for nested records, lists and maps. The branches of the two must agree for each type,
 * or a saved document does not read back. A `json::Error` from either direction leaves
 * `encodeProject` and `decodeProject` as a `Failure` with a readable message.
 */
#include "Project/ProjectJson.hpp"

#include <concepts>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "Base/Failure.hpp"

namespace lorvane {

namespace json {

namespace {

// ---- the stored records
//
// Each record type names its stored members once, in stored order, in one `fields` that both
// the writer (Put) and the reader (Get) walk. A walk is called as walk("key", member), or
// walk.bytes("key", member) for raw bytes stored as Base64; an optional member is left out
// when absent, and read as absent when missing or null.

template <class T>
struct Stored;  // fields(walk, record) of each record type

// `sizeof` needs a complete type, so this holds only for types with a `Stored` specialization.
// Each specialization must stand before the first test of its type, because a concept's answer may
// not change later in the program.
template <class T>
concept Record = requires { sizeof(Stored<T>); };

// Recognizes std::optional by two members that strings, numbers and the standard containers do not
// have together.
template <class T>
concept Optional = requires(T value) {
    value.has_value();
    value.reset();
};

template <class T>
concept TextMap = std::same_as<typename T::key_type, std::string>;

// A std::set<int> meets this too, as its `key_type` is int. `put` and `get` therefore test for
// sets before they test for integer maps.
template <class T>
concept IntegerMap = std::same_as<typename T::key_type, int>;

template <>
struct Stored<Column> {
    // The record is `auto&` so that one list serves both directions: it binds to a const record
    // when writing and to a changeable one when reading.
    static void fields(auto& walk, auto& column) {
        walk("name", column.name);
        walk("kind", column.kind);
        walk("choices", column.choices);
        walk("typical", column.typical);
        walk("low", column.low);
        walk("high", column.high);
        walk("constant", column.constant);
    }
};

template <>
struct Stored<Decision> {
    static void fields(auto& walk, auto& decision) {
        walk("capacity", decision.capacity);
        walk("percent", decision.percent);
        walk("period", decision.period);
        walk("extra", decision.extra);
        walk("missed", decision.missed);
        walk("reference", decision.reference);
        walk("segment", decision.segment);
        walk("available", decision.available);
        walk("transit", decision.transit);
        walk("allowance", decision.allowance);
        walk("minimum", decision.minimum);
        walk("useRule", decision.useRule);
        walk("ruleName", decision.ruleName);
    }
};

template <>
struct Stored<Formula> {
    static void fields(auto& walk, auto& formula) {
        walk("op", formula.op);
        walk("column", formula.column);
        walk("literal", formula.literal);
    }
};

template <>
struct Stored<Setup> {
    static void fields(auto& walk, auto& setup) {
        walk("target", setup.target);
        walk("start", setup.start);
        walk("end", setup.end);
        walk("group", setup.group);
        walk("key", setup.key);
        walk("mode", setup.mode);
        walk("inputs", setup.inputs);
        walk("hidden", setup.hidden);
        walk("terms", setup.terms);
        walk("threshold", setup.threshold);
        walk("horizon", setup.horizon);
        walk("cutoff", setup.cutoff);
        walk("comparison", setup.comparison);
        walk("positive", setup.positive);
        walk("decision", setup.decision);
        walk("useToday", setup.useToday);
        walk("kinds", setup.kinds);
    }
};

template <>
struct Stored<Snapshot> {
    static void fields(auto& walk, auto& snapshot) {
        walk("id", snapshot.id);
        walk("date", snapshot.date);
        walk("row", snapshot.row);
        walk("result", snapshot.result);
        walk("score", snapshot.score);
        walk("model", snapshot.model);
        walk("setup", snapshot.setup);
        walk("actual", snapshot.actual);
        walk("action", snapshot.action);
        walk("actualCost", snapshot.actualCost);
        walk("comparison", snapshot.comparison);
        walk("margin", snapshot.margin);
    }
};

template <>
struct Stored<Recipe> {
    static void fields(auto& walk, auto& recipe) {
        walk("entity", recipe.entity);
        walk("amount", recipe.amount);
        walk("date", recipe.date);
        walk("orderField", recipe.orderField);
        walk("unit", recipe.unit);
        walk("lookback", recipe.lookback);
        walk("measure", recipe.measure);
        walk("through", recipe.through);
    }
};

template <>
struct Stored<CandidateSource> {
    static void fields(auto& walk, auto& source) {
        // Raw bytes need not be valid UTF-8, so the bookmark must not take the text branch that
        // its std::string type would select.
        walk.bytes("bookmark", source.bookmark);
        walk("table", source.table);
        walk("headers", source.headers);
        walk("mapping", source.mapping);
    }
};

template <>
struct Stored<Project> {
    // The quoted keys are the storage format. A C++ member can be renamed freely, but under a
    // changed key the values in documents already saved are no longer found.
    static void fields(auto& walk, auto& project) {
        walk("id", project.id);
        walk("name", project.name);
        walk("headers", project.headers);
        walk("recipe", project.recipe);
        walk("originID", project.originID);
        walk("candidateSource", project.candidateSource);
        walk("lastMethod", project.lastMethod);
        walk.bytes("bookmark", project.bookmark);
        walk("table", project.table);
        walk("example", project.example);
        walk("pasted", project.pasted);
        walk("setup", project.setup);
        walk("candidates", project.candidates);
        walk("watch", project.watch);
        walk("history", project.history);
        walk("page", project.page);
        walk("weights", project.weights);
        walk("exact", project.exact);
        walk("groups", project.groups);
        walk("groupNames", project.groupNames);
        walk("filter", project.filter);
        walk("descending", project.descending);
        walk("useUnknown", project.useUnknown);
        walk("cachedAttributes", project.cachedAttributes);
        walk("scenario", project.scenario);
        walk("previous", project.previous);
    }
};

// ---- writing

template <class T>
void put(Writer& out, const T& value);

struct Put {
    Writer& out;

    template <class T>
    void operator()(std::string_view name, const T& value) {
        if constexpr (Optional<T>) {
            // Calls itself with the contained value, so the key is written only when there is one;
            // an absent member leaves neither a key nor a null.
            if (value) (*this)(name, *value);
        } else {
            out.key(name);
            put(out, value);
        }
    }
    template <class T>
    void bytes(std::string_view name, const T& value) {
        if constexpr (Optional<T>) {
            if (value) bytes(name, *value);
        } else {
            out.key(name);
            out.bytes(value);
        }
    }
};

template <class T>
void put(Writer& out, const T& value) {
    // The first matching branch wins, so the order matters: bool must come before the integral
    // types, which include it, and the integer sets before the integer maps.
    if constexpr (Record<T>) {
        out.beginObject();
        // A named object, because `fields` takes its walk by non-const reference and a temporary
        // would not bind.
        Put walk{out};
        Stored<T>::fields(walk, value);
        out.endObject();
    } else if constexpr (HasRawValues<T>) {
        // Stored by raw value and not by number: Page::similar becomes "Similar", so reordering
        // the enumerators leaves saved documents readable.
        out.text(rawValue(value));
    } else if constexpr (std::is_same_v<T, Uuid>) {
        out.text(value.text());
    } else if constexpr (std::is_same_v<T, bool>) {
        out.truth(value);
    } else if constexpr (std::is_integral_v<T>) {
        out.integer(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        out.number(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out.text(value);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        out.strings(value);
    } else if constexpr (std::is_same_v<T, std::vector<Row>>) {
        out.rows(value);
    } else if constexpr (std::is_same_v<T, std::set<int>> || std::is_same_v<T, std::vector<int>>) {
        out.integers(value);
    } else if constexpr (IntegerMap<T>) {
        out.integerMap(value, [](Writer& w, const auto& item) { put(w, item); });
    } else if constexpr (TextMap<T>) {
        // Values go back through `put`, which is how `cachedAttributes`, a map of maps, is
        // written: the outer map calls this branch again for each inner one, whose values are then
        // plain text.
        out.textMap(value, [](Writer& w, const auto& item) { put(w, item); });
    } else {  // a list of records
        // Whatever matched no branch above lands here, such as the snapshots of `history`. A type
        // that cannot be iterated fails to compile.
        out.beginArray();
        for (const auto& item : value) put(out, item);
        out.endArray();
    }
}

// ---- reading

template <class T>
void get(const In& in, T& value);

// Where a record read from its document starts. A made one draws a random identity (from the
// system's entropy source, slow on some machines) or formats today's date, and a history holds
// thousands of snapshots whose stored values replace both: copies of one made once are cheaper.
template <class T>
T blank() {
    if constexpr (std::is_same_v<T, Setup> || std::is_same_v<T, Snapshot> || std::is_same_v<T, Project>) {
        // Made once for each type, at the first call. Its copies all carry the same identity, so a
        // blank is only a starting point for `get` to fill and never a new record in its own
        // right.
        static const T made;
        return made;
    } else {
        return T();
    }
}

struct Get {
    const In& in;

    template <class T>
    void operator()(std::string_view name, T& value) {
        if constexpr (Optional<T>) {
            if (auto found = in.find(name)) {
                // The optional gets a fresh blank first and is then filled in place, so nothing of
                // an earlier value mixes with the stored one.
                value.emplace(blank<typename T::value_type>());
                get(*found, *value);
            } else {
                // Clears the member explicitly, since the starting value may already hold
                // something.
                value.reset();
            }
        } else {
            get(in[name], value);
        }
    }
    template <class T>
    void bytes(std::string_view name, T& value) {
        if constexpr (Optional<T>) {
            if (auto found = in.find(name)) value = found->bytes();
            else value.reset();
        } else {
            value = in[name].bytes();
        }
    }
};

template <class T>
T got(const In& in) {
    // The value is local until it is complete: an error thrown part way discards it, and no
    // half-read record reaches the caller.
    T value = blank<T>();
    get(in, value);
    return value;
}

template <class T>
void get(const In& in, T& value) {
    // Same order of tests as in `put`, for the same reasons. Only the integer lists differ: both
    // are written by one call, but a set and a vector are read by separate ones.
    if constexpr (Record<T>) {
        Get walk{in};
        Stored<T>::fields(walk, value);
    } else if constexpr (HasRawValues<T>) {
        value = in.enumeration<T>();
    } else if constexpr (std::is_same_v<T, Uuid>) {
        auto id = Uuid::parse(in.textView());
        // `fail` has to leave the function here, as the next line dereferences `id`.
        if (!id) in.fail("is not a UUID");
        value = *id;
    } else if constexpr (std::is_same_v<T, bool>) {
        value = in.truth();
    } else if constexpr (std::is_integral_v<T>) {
        value = in.integer<T>();
    } else if constexpr (std::is_floating_point_v<T>) {
        value = in.number();
    } else if constexpr (std::is_same_v<T, std::string>) {
        value = in.textView();
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        value = in.strings();
    } else if constexpr (std::is_same_v<T, std::vector<Row>>) {
        value = in.rows();
    } else if constexpr (std::is_same_v<T, std::set<int>>) {
        value = in.integerSet<std::set<int>>();
    } else if constexpr (std::is_same_v<T, std::vector<int>>) {
        value = in.integers<int>();
    } else if constexpr (IntegerMap<T> || TextMap<T>) {
        // Map values are built by `got` and handed back to the map reader, unlike list elements,
        // which are filled where they stay. For a map of maps this leads back into the same
        // branch.
        auto read = [](const In& item) { return got<typename T::mapped_type>(item); };
        if constexpr (IntegerMap<T>) value = in.integerMap<T>(read);
        else value = in.textMap<T>(read);
    } else {  // a list of records, each read where it stays
        value.clear();
        // The size is known in advance, so the vector allocates once and does not move records
        // already read.
        value.reserve(in.size());
        // The reference from `emplace_back` stays valid while the element is read, because nothing
        // else is appended to this vector until `get` returns.
        in.eachElement([&](const In& item) { get(item, value.emplace_back(blank<typename T::value_type>())); });
    }
}

}  // namespace

// The template bodies of `write` and `from` are visible in this file alone, so callers elsewhere
// can rely only on the types instantiated below. Another type needs its own pair of lines there.
template <class T>
void write(Writer& out, const T& value) {
    put(out, value);
}

template <class T>
T from(const In& in) {
    return got<T>(in);
}

// For the callers in other files.
template void write<Column>(Writer&, const Column&);
template Column from<Column>(const In&);
template void write<Decision>(Writer&, const Decision&);
template Decision from<Decision>(const In&);
template void write<Formula>(Writer&, const Formula&);
template Formula from<Formula>(const In&);
template void write<Setup>(Writer&, const Setup&);
template Setup from<Setup>(const In&);
template void write<Snapshot>(Writer&, const Snapshot&);
template Snapshot from<Snapshot>(const In&);
template void write<Recipe>(Writer&, const Recipe&);
template Recipe from<Recipe>(const In&);
template void write<CandidateSource>(Writer&, const CandidateSource&);
template CandidateSource from<CandidateSource>(const In&);
template void write<Project>(Writer&, const Project&);
template Project from<Project>(const In&);
// The types from here on are not records: each is stored as a single string and not as an object.
template void write<Uuid>(Writer&, const Uuid&);
template Uuid from<Uuid>(const In&);
template void write<Kind>(Writer&, const Kind&);
template Kind from<Kind>(const In&);
template void write<IntervalUnit>(Writer&, const IntervalUnit&);
template IntervalUnit from<IntervalUnit>(const In&);
template void write<Mode>(Writer&, const Mode&);
template Mode from<Mode>(const In&);
template void write<Page>(Writer&, const Page&);
template Page from<Page>(const In&);

}  // namespace json

namespace {

// Two bytes for the brackets, and for each cell two quotes and a comma. The cells "ab" and "c"
// give 2 + 5 + 4 = 11, one more than the real text, which has no comma after the last cell.
// Escaped characters are not counted, so the result can also be too low.
std::size_t textBytes(const Row& row) {
    std::size_t bytes = 2;
    for (const std::string& cell : row) bytes += cell.size() + 3;
    return bytes;
}

// Adds a comma for each row: two rows of 11 bytes give 2 + 12 + 12 = 26.
std::size_t textBytes(const std::vector<Row>& rows) {
    std::size_t bytes = 2;
    for (const Row& row : rows) bytes += textBytes(row) + 1;
    return bytes;
}

// About the size of the document: its rows and histories, which make most of a
// large one, with some room for the rest.
std::size_t estimatedSize(const Project& project) {
    // Members not measured here, such as `cachedAttributes` and `headers`, have to share the fixed
    // 4096 bytes.
    std::size_t bytes = 4096 + textBytes(project.candidates) + textBytes(project.watch) +
                        (project.pasted ? textBytes(*project.pasted) : 0) + 32 * project.previous.size();
    // Only the row, the result and the model name are measured; the flat 768 bytes cover the rest
    // of a snapshot, its setup included.
    for (const Snapshot& snapshot : project.history)
        bytes += 768 + textBytes(snapshot.row) + snapshot.result.size() + snapshot.model.size();
    return bytes;
}

}  // namespace

std::string encodeProject(const Project& project) {
    json::Writer out;
    out.reserve(estimatedSize(project));
    // A refused number ends the encoding before `finish`, so the caller gets a `Failure` and no
    // partial document.
    try {
        json::write(out, project);
    } catch (const json::Error& error) {
        // The writer refuses only numbers that are not finite.
        throw Failure("The project cannot be saved because \"" + error.path().value_or("") + "\" " + error.problem() + ".");
    }
    return out.finish();
}

Project decodeProject(std::string_view bytes, json::Reader& reader, std::size_t readableAfter) {
    try {
        // Parsing and filling the project both stand inside the try, so a `json::Error` from
        // either becomes the same kind of `Failure`.
        return json::from<Project>(reader.parse(bytes, readableAfter));
    } catch (const json::Error& error) {
        throw Failure("The project data is unreadable: " + std::string(error.what()) + ".");
    }
}

Project decodeProject(std::string_view bytes) {
    // A reader for this one call; a caller with several documents can pass its own to the other
    // overload and use it again.
    json::Reader reader;
    return decodeProject(bytes, reader);
}

}  // namespace lorvane
