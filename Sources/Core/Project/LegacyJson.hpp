#pragma once
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Project/Decision.hpp"
#include "Data/Grid.hpp"
#include "Project/Project.hpp"

// The codec before the simdjson reader, kept only to compare the two.
// A strict layer over nlohmann-json for stored documents: required keys must be
// present with their exact JSON type (no `true` or `1.5` for an integer), absent
// optionals are left out, enumeration texts must be known, integer-keyed maps are
// objects with decimal keys, and nothing non-finite is ever written.
namespace lorvane::legacy::json {

using Value = nlohmann::json;

// Parses a document's bytes; Failure naming the position when it is not JSON.
Value parse(std::string_view bytes);

// The compact text of a document. Throws Failure naming the first non-finite
// number instead of writing it as null, so nothing unreadable is ever stored.
std::string write(const Value& document);

// A place in a document being read. Children point at their parent, so a path for
// the message is only built when reading fails; a child must not outlive its parent.
class In {
public:
    explicit In(const Value& root) noexcept : value_(&root) {}

    const Value& value() const noexcept { return *value_; }

    // Children of a temporary would point at a destroyed parent: name the parent first.
    In operator[](std::string_view key) const&;           // required: present and not null
    std::optional<In> find(std::string_view key) const&;  // optional: missing or null is absent
    In operator[](std::string_view key) const&& = delete;
    std::optional<In> find(std::string_view key) const&& = delete;

    template <std::integral T = int>
    T integer() const;  // a number without fraction that fits T
    double number() const;  // any finite JSON number
    bool truth() const;
    std::string text() const;
    const std::string& textRef() const;

    const Value::array_t& array() const;
    const Value::object_t& object() const;
    In element(std::size_t index) const&;  // of an array; the index must be inside it
    In member(const std::string& key, const Value& value) const&;  // a value of this object
    In element(std::size_t index) const&& = delete;
    In member(const std::string& key, const Value& value) const&& = delete;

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

    // An enumeration by its raw text; `parse` gives nothing for unknown texts.
    template <class E, class Parse>
    E enumeration(Parse parse) const;

    [[noreturn]] void fail(std::string_view problem) const;
    std::string path() const;

private:
    In(const Value& value, const In* parent, const std::string* key, std::size_t index) noexcept
        : value_(&value), parent_(parent), key_(key), index_(index) {}
    std::int64_t wholeNumber() const;
    std::uint64_t unsignedNumber() const;
    int mapKey(const std::string& key) const;

    const Value* value_;
    const In* parent_ = nullptr;
    const std::string* key_ = nullptr;  // the key under the parent object, or null for an array element
    std::size_t index_ = 0;
};

// The decimal key of an integer in an integer-keyed map ("3", "-1").
std::string integerKey(std::int64_t key);

Value rowsValue(const std::vector<std::vector<std::string>>& rows);
Value bytesValue(std::string_view bytes);

template <class Map, class Write>
Value integerMapValue(const Map& map, Write write) {
    Value object = Value::object();
    for (const auto& [key, value] : map) object[integerKey(key)] = write(value);
    return object;
}

template <class Set>
Value setValue(const Set& set) {
    Value array = Value::array();
    for (const auto& member : set) array.push_back(member);
    return array;
}

// Codecs of the table model's and the decision's stored forms.
Value toJson(Kind kind);
Value toJson(IntervalUnit unit);
Value toJson(const Column& column);
Value toJson(const Decision& decision);

template <class T>
T from(const In& in);
template <>
Kind from<Kind>(const In& in);
template <>
IntervalUnit from<IntervalUnit>(const In& in);
template <>
Column from<Column>(const In& in);
template <>
Decision from<Decision>(const In& in);

// ---- templates

template <std::integral T>
T In::integer() const {
    static_assert(!std::is_same_v<T, bool>, "a truth value is read with truth()");
    if (value_->is_number_unsigned()) {
        std::uint64_t v = unsignedNumber();
        if (std::in_range<T>(v)) return static_cast<T>(v);
    } else {
        std::int64_t v = wholeNumber();
        if (std::in_range<T>(v)) return static_cast<T>(v);
    }
    fail("is out of range");
}

template <class Set>
Set In::integerSet() const {
    Set set;
    const auto& items = array();
    for (std::size_t i = 0; i < items.size(); ++i) set.insert(element(i).integer<typename Set::value_type>());
    return set;
}

template <std::integral T>
std::vector<T> In::integers() const {
    const auto& items = array();
    std::vector<T> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) out.push_back(element(i).integer<T>());
    return out;
}

template <class Map, class Read>
Map In::integerMap(Read read) const {
    Map map;
    for (const auto& [key, value] : object()) {
        int k = mapKey(key);
        map.insert_or_assign(static_cast<typename Map::key_type>(k), read(member(key, value)));
    }
    return map;
}

template <class Map, class Read>
Map In::textMap(Read read) const {
    Map map;
    for (const auto& [key, value] : object()) map.insert_or_assign(key, read(member(key, value)));
    return map;
}

template <class T, class Read>
std::vector<T> In::list(Read read) const {
    const auto& items = array();
    std::vector<T> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) out.push_back(read(element(i)));
    return out;
}

template <class E, class Parse>
E In::enumeration(Parse parse) const {
    const std::string& raw = textRef();
    if (auto value = parse(std::string_view(raw))) return *value;
    fail("holds the unknown value \"" + raw + "\"");
}

}  // namespace lorvane::legacy::json

#include <string>
#include <string_view>


namespace lorvane::legacy {

// The stored document of a project. Throws Failure (naming the place) when a
// number is not finite; nothing is produced then.
std::string encodeProject(const Project& project);

// A project from its stored document. Throws Failure naming the first problem:
// a missing key, a wrong type, an unknown enumeration text, a bad map key.
Project decodeProject(std::string_view bytes);

namespace json {

Value toJson(Mode mode);
Value toJson(Page page);
Value toJson(const Uuid& id);
Value toJson(const Formula& formula);
Value toJson(const Setup& setup);
Value toJson(const Snapshot& snapshot);
Value toJson(const Recipe& recipe);
Value toJson(const CandidateSource& source);
Value toJson(const Project& project);

template <>
Mode from<Mode>(const In& in);
template <>
Page from<Page>(const In& in);
template <>
Uuid from<Uuid>(const In& in);
template <>
Formula from<Formula>(const In& in);
template <>
Setup from<Setup>(const In& in);
template <>
Snapshot from<Snapshot>(const In& in);
template <>
Recipe from<Recipe>(const In& in);
template <>
CandidateSource from<CandidateSource>(const In& in);
template <>
Project from<Project>(const In& in);

}  // namespace json

}  // namespace lorvane::legacy
