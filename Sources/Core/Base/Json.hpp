#pragma once
#include <cmath>
#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "Base/RawValues.hpp"

// A strict layer for stored documents: required keys must be present with their
// exact JSON type (no `true` or `1.5` for an integer), absent optionals are left
// out, enumeration texts must be known, integer-keyed maps are objects with decimal
// keys, and nothing non-finite is ever written. Reading goes from simdjson's parse
// straight into the C++ values; writing appends to one buffer. Problems are thrown as
// json::Error, which names the place but not the document: callers say what it was.
namespace lorvane::json {

class In;

// A document that cannot be read, or a value that cannot be written, and where.
class Error : public std::exception {
public:
    Error(std::optional<std::string> path, std::string problem);

    // The place of the value ("history[1].score"; empty for the root), or nothing when the
    // text itself is not JSON.
    const std::optional<std::string>& path() const noexcept { return path_; }
    // What is wrong there: "is missing", "is not a finite number", "is not valid JSON (at byte 7)".
    const std::string& problem() const noexcept { return problem_; }
    // Place and problem as one clause: "\"a.b\" is missing", "the document is an array, not an
    // object", "it is not valid JSON (at byte 7)".
    const char* what() const noexcept override { return described_.c_str(); }

private:
    std::optional<std::string> path_;
    std::string problem_;
    std::string described_;
};

// Bytes the parser may read past a document's end. A caller that keeps this many
// readable bytes after the document spares the reader a copy of it.
inline constexpr std::size_t padding = simdjson::SIMDJSON_PADDING;

// Parses documents one at a time. Its buffers grow to the largest document seen
// and are kept, so one reader serves a whole listing; parsing again ends the
// previous document (and every In of it).
class Reader {
public:
    // The root of the document. Error when the bytes are not JSON or hold a
    // number beyond the range of a double. `readableAfter`: how many bytes after
    // the end may be read.
    In parse(std::string_view bytes, std::size_t readableAfter = 0);

private:
    simdjson::dom::parser parser_;
};

// A place in a document being read. Children point at their parent, so a path for
// the message is only built when reading fails; a child must not outlive its parent.
class In {
public:
    explicit In(simdjson::dom::element root) noexcept : value_(root) {}

    // Keys are looked up from where the previous lookup in this object ended, so
    // reading members in the order they were written costs one step each. Of a
    // key given twice, the first is read (as of an integer- or text-keyed map).
    // Children of a temporary would point at a destroyed parent: name the parent first.
    In operator[](std::string_view key) const&;           // required: present and not null
    std::optional<In> find(std::string_view key) const&;  // optional: missing or null is absent
    In operator[](std::string_view key) const&& = delete;
    std::optional<In> find(std::string_view key) const&& = delete;

    template <std::integral T = int>
    T integer() const;  // a number without fraction that fits T
    double number() const;  // any JSON number
    bool truth() const;
    std::string text() const;
    std::string_view textView() const;  // valid while the document is

    std::size_t size() const;  // of an array
    // visit(In) for each element of an array, in order.
    template <class Visit>
    void eachElement(Visit visit) const;
    // visit(std::string_view key, In) for each member of an object, in order.
    template <class Visit>
    void eachMember(Visit visit) const;

    std::vector<std::string> strings() const;
    std::vector<std::vector<std::string>> rows() const;
    template <class Set>
    Set integerSet() const;  // duplicates read back as one member
    template <std::integral T = int>
    std::vector<T> integers() const;
    std::string bytes() const;  // padded Base64

    // An integer-keyed object; `read` turns each value (an In) into the mapped value.
    template <class Map, class Read>
    Map integerMap(Read read) const;
    // A text-keyed object.
    template <class Map, class Read>
    Map textMap(Read read) const;
    // A list of objects in order.
    template <class T, class Read>
    std::vector<T> list(Read read) const;

    // An enumeration by its raw text (Base/RawValues.hpp); unknown texts are unreadable.
    template <class E>
    E enumeration() const;

    [[noreturn]] void fail(std::string_view problem) const;
    std::string path() const;

private:
    In(simdjson::dom::element value, const In* parent, std::string_view key, bool keyed, std::size_t index) noexcept
        : value_(value), parent_(parent), key_(key), index_(index), keyed_(keyed) {}
    In child(simdjson::dom::element value, std::string_view key) const& noexcept {
        return In(value, this, key, true, 0);
    }
    In child(simdjson::dom::element value, std::size_t index) const& noexcept {
        return In(value, this, {}, false, index);
    }
    simdjson::dom::array array() const;
    simdjson::dom::object object() const;
    std::optional<simdjson::dom::element> lookup(std::string_view key) const;
    [[noreturn]] void wrongType(const char* wanted) const;
    [[noreturn]] void notAText(std::size_t index) const;
    std::int64_t wholeNumber() const;
    int mapKey(std::string_view key) const;

    simdjson::dom::element value_;
    const In* parent_ = nullptr;
    std::string_view key_;  // the key under the parent object
    std::size_t index_ = 0;  // the index under the parent array
    bool keyed_ = false;
    mutable simdjson::dom::object::iterator cursor_{};  // where the next lookup starts
    mutable std::uint64_t passed_[2] = {0, 0};  // a filter of the keys before the cursor
    mutable bool looked_ = false;
};

// Writes one document into one growing buffer. Values go into the open object
// (after key()) or array; the writer keeps the place of each, so a non-finite
// number is refused with its path ("history[1].score").
class Writer {
public:
    void beginObject() { open('{', false); }
    void endObject() { close('}'); }
    void beginArray() { open('[', true); }
    void endArray() { close(']'); }
    // The name of the next member of the open object; the view must stay valid
    // until that member's value is written.
    void key(std::string_view name);

    void text(std::string_view value);
    // Throws Error naming the place instead of writing a NaN or an infinity.
    void number(double value);
    void integer(std::int64_t value);
    void truth(bool value);
    void bytes(std::string_view raw);  // as padded Base64
    void strings(const std::vector<std::string>& values);
    void rows(const std::vector<std::vector<std::string>>& rows);
    template <class Set>
    void integers(const Set& set);
    // An object with the integer keys in decimal; `write(writer, value)` writes each value.
    template <class Map, class Write>
    void integerMap(const Map& map, Write write);
    template <class Map, class Write>
    void textMap(const Map& map, Write write);

    // A member of a plain type: truth value, integer, number, text, or strings.
    // An optional one is left out when absent.
    template <class T>
    void member(std::string_view name, const T& value);

    // Room for a document of about this many bytes, so that it grows less often.
    void reserve(std::size_t bytes);

    // The document; the writer starts empty again.
    std::string finish();

private:
    struct Level {
        bool array;
        bool empty = true;
        std::size_t count = 0;  // elements begun, for the place of the last
        std::string_view key;
    };
    void open(char bracket, bool array);
    void close(char bracket);
    void separate();  // before each value
    char* room(std::size_t n) {
        if (out_.size() - size_ < n) grow(n);
        return out_.data() + size_;
    }
    void grow(std::size_t n);
    void put(char c) { *room(1) = c; ++size_; }
    void putRaw(std::string_view bytes);
    void quoted(std::string_view value);
    void escaped(std::string_view value);
    void textArray(const std::vector<std::string>& values);
    std::string path() const;

    std::string out_;  // capacity in use: bytes [0, size_) are written
    std::size_t size_ = 0;
    std::vector<Level> levels_;
};

// ---- templates

template <std::integral T>
T In::integer() const {
    static_assert(!std::is_same_v<T, bool>, "a truth value is read with truth()");
    if (value_.type() == simdjson::dom::element_type::UINT64) {
        std::uint64_t v = value_.get_uint64().value_unsafe();
        if (std::in_range<T>(v)) return static_cast<T>(v);
    } else {
        std::int64_t v = wholeNumber();
        if (std::in_range<T>(v)) return static_cast<T>(v);
    }
    fail("is out of range");
}

template <class Visit>
void In::eachElement(Visit visit) const {
    std::size_t i = 0;
    for (simdjson::dom::element item : array()) visit(child(item, i++));
}

template <class Visit>
void In::eachMember(Visit visit) const {
    for (auto [key, value] : object()) visit(key, child(value, key));
}

template <class Set>
Set In::integerSet() const {
    Set set;
    // Written in order, so each member goes to the end without a search.
    eachElement([&](const In& item) { set.insert(set.end(), item.integer<typename Set::value_type>()); });
    return set;
}

template <std::integral T>
std::vector<T> In::integers() const {
    std::vector<T> out;
    out.reserve(size());
    eachElement([&](const In& item) { out.push_back(item.integer<T>()); });
    return out;
}

template <class Map, class Read>
Map In::integerMap(Read read) const {
    Map map;
    eachMember([&](std::string_view key, const In& value) {
        auto k = static_cast<typename Map::key_type>(mapKey(key));
        // Written in order, so the end is where each key goes; a key given twice keeps its first value.
        map.emplace_hint(map.end(), k, read(value));
    });
    return map;
}

template <class Map, class Read>
Map In::textMap(Read read) const {
    Map map;
    eachMember([&](std::string_view key, const In& value) { map.emplace_hint(map.end(), key, read(value)); });
    return map;
}

template <class T, class Read>
std::vector<T> In::list(Read read) const {
    std::vector<T> out;
    out.reserve(size());
    eachElement([&](const In& item) { out.push_back(read(item)); });
    return out;
}

template <class E>
E In::enumeration() const {
    std::string_view raw = textView();
    if (auto value = fromRaw<E>(raw)) return *value;
    fail("holds the unknown value \"" + std::string(raw) + "\"");
}

template <class Set>
void Writer::integers(const Set& set) {
    beginArray();
    for (const auto& member : set) integer(member);
    endArray();
}

template <class Map, class Write>
void Writer::integerMap(const Map& map, Write write) {
    beginObject();
    for (const auto& [k, value] : map) {
        std::string name = std::to_string(k);
        key(name);
        write(*this, value);
    }
    endObject();
}

template <class Map, class Write>
void Writer::textMap(const Map& map, Write write) {
    beginObject();
    for (const auto& [k, value] : map) {
        key(k);
        write(*this, value);
    }
    endObject();
}

template <class T>
void Writer::member(std::string_view name, const T& value) {
    if constexpr (requires { value.has_value(); *value; }) {
        if (value) member(name, *value);
    } else {
        key(name);
        if constexpr (std::is_same_v<T, bool>) truth(value);
        else if constexpr (std::is_integral_v<T>) integer(value);
        else if constexpr (std::is_floating_point_v<T>) number(value);
        else if constexpr (std::is_convertible_v<const T&, std::string_view>) text(value);
        else if constexpr (std::is_same_v<T, std::vector<std::string>>) strings(value);
        else static_assert(sizeof(T) == 0, "write this member with its own codec");
    }
}

}  // namespace lorvane::json
