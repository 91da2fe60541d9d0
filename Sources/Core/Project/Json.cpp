/*
 * Reads and writes stored documents strictly, on top of nlohmann-json. When reading, parse turns
 * bytes into a Value, and In walks it as a chain of places, each pointing at its parent, so that a
 * failed check can name where it happened. The accessors check the JSON type before converting,
 * which makes a mismatch a Failure with a path instead of a library exception. The toJson and from
 * functions of a type must agree on keys and on which of them may be absent. Before producing
 * text, write searches the whole document for non-finite numbers.
 */
#include "Project/Json.hpp"

#include <charconv>
#include <cmath>

#include "Base/Base64.hpp"
#include "Base/Failure.hpp"

namespace lorvane::json {

namespace {

[[noreturn]] void unreadable(std::string_view problem) {
    throw Failure("The project data is unreadable: " + std::string(problem) + ".");
}

const char* typeName(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::boolean: return "true or false";
        case Value::value_t::string: return "a text";
        case Value::value_t::array: return "an array";
        case Value::value_t::object: return "an object";
        case Value::value_t::binary: return "binary data";
        case Value::value_t::discarded: return "nothing";
        // The signed, unsigned and floating types of the library all count as a number in
        // messages.
        default: return "a number";
    }
}

// Puts a key or an index in front of the place found below it.
void prefix(std::string& path, const std::string& step) {
    // The path grows from the inside out: "[2]", then "choices[2]", then "column.choices[2]". An
    // index follows its key without a dot, and the innermost step has nothing to be joined to.
    path.insert(0, path.empty() || path[0] == '[' ? step : step + ".");
}

// Finds the first non-finite number, depth first, and names its place.
bool findNonFinite(const Value& value, std::string& path) {
    switch (value.type()) {
        case Value::value_t::number_float:
            // The path stays empty here; the callers add their steps while the recursion returns.
            // A document that is itself a bad number therefore has an empty path.
            return !std::isfinite(value.get<double>());
        case Value::value_t::array: {
            const auto& items = value.get_ref<const Value::array_t&>();
            for (std::size_t i = 0; i < items.size(); ++i)
                if (findNonFinite(items[i], path)) {
                    prefix(path, "[" + std::to_string(i) + "]");
                    return true;
                }
            return false;
        }
        case Value::value_t::object:
            for (const auto& [key, member] : value.get_ref<const Value::object_t&>())
                if (findNonFinite(member, path)) {
                    prefix(path, key);
                    return true;
                }
            return false;
        default:
            return false;
    }
}

}  // namespace

Value parse(std::string_view bytes) {
    try {
        // The parse_error handler has to stand before the one for its base class, or the byte
        // position would be lost.
        return Value::parse(bytes.begin(), bytes.end());
    } catch (const Value::parse_error& error) {
        unreadable("it is not valid JSON (at byte " + std::to_string(error.byte) + ")");
    } catch (const Value::exception&) {
        // A number beyond the range of a double, such as 1e400.
        unreadable("it holds a number out of range");
    }
}

std::string write(const Value& document) {
    std::string path;
    // This must run before dump, which would write NaN or an infinity as null without complaint.
    if (findNonFinite(document, path))
        throw Failure("The project cannot be saved because \"" + path + "\" is not a finite number.");
    // Invalid UTF-8 cannot come from our readers; if it ever does, keep the project savable.
    return document.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// Recurses up to the root, whose path is empty, and appends one step on the way back: "columns",
// then "columns[2]", then "columns[2].name".
std::string In::path() const {
    if (!parent_) return {};
    std::string above = parent_->path();
    if (!key_) return above + "[" + std::to_string(index_) + "]";
    return above.empty() ? *key_ : above + "." + *key_;
}

void In::fail(std::string_view problem) const {
    std::string place = path();
    unreadable(place.empty() ? "the document " + std::string(problem)
                             : "\"" + place + "\" " + std::string(problem));
}

In In::operator[](std::string_view key) const& {
    const auto& members = object();
    auto it = members.find(key);
    if (it == members.end() || it->second.is_null()) {
        std::string name(key);
        // No member exists to point at, so a temporary place carries the requested key just for
        // the message. It borrows the local name, which is fine because fail throws before the
        // block ends.
        In named(*value_, this, &name, 0);
        named.fail("is missing");
    }
    // The child keeps pointers to the key and value inside the document, so the document must stay
    // alive and unchanged while places are in use.
    return In(it->second, this, &it->first, 0);
}

// Only the member may be absent: if this place is not an object, object() still fails.
std::optional<In> In::find(std::string_view key) const& {
    const auto& members = object();
    auto it = members.find(key);
    if (it == members.end() || it->second.is_null()) return std::nullopt;
    return In(it->second, this, &it->first, 0);
}

std::int64_t In::wholeNumber() const {
    // Also true for unsigned values, which above the signed range would not survive this
    // conversion; integer() sends those through unsignedNumber first.
    if (value_->is_number_integer()) return value_->get<std::int64_t>();
    if (value_->is_number_float()) {
        double d = value_->get<double>();
        // 3.0 is accepted as 3, while 1.5 is refused. NaN fails here too, since it differs from
        // itself; an infinity passes and is caught by the range check.
        if (d != std::trunc(d)) fail("is not an integer");
        // The lower limit is exactly representable and allowed. The upper one is 2^63, one more
        // than the largest std::int64_t, so it must be excluded: casting it would be undefined.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<std::int64_t>(d);
        fail("is out of range");
    }
    fail(std::string("is ") + typeName(*value_) + ", not an integer");
}

// Does no check of its own; the caller must have seen is_number_unsigned.
std::uint64_t In::unsignedNumber() const { return value_->get<std::uint64_t>(); }

double In::number() const {
    if (!value_->is_number()) fail(std::string("is ") + typeName(*value_) + ", not a number");
    // Integers are accepted as well, but beyond 2^53 they may be rounded to the nearest double.
    double d = value_->get<double>();
    if (!std::isfinite(d)) fail("is not a finite number");
    return d;
}

bool In::truth() const {
    if (!value_->is_boolean()) fail(std::string("is ") + typeName(*value_) + ", not true or false");
    return value_->get<bool>();
}

// The reference points into the document and lasts no longer than it; text() gives a copy instead.
const std::string& In::textRef() const {
    if (!value_->is_string()) fail(std::string("is ") + typeName(*value_) + ", not a text");
    return value_->get_ref<const std::string&>();
}

std::string In::text() const { return textRef(); }

const Value::array_t& In::array() const {
    if (!value_->is_array()) fail(std::string("is ") + typeName(*value_) + ", not an array");
    return value_->get_ref<const Value::array_t&>();
}

const Value::object_t& In::object() const {
    if (!value_->is_object()) fail(std::string("is ") + typeName(*value_) + ", not an object");
    return value_->get_ref<const Value::object_t&>();
}

// The type is checked but the index is not: one past the end is undefined behavior.
In In::element(std::size_t index) const& { return In(array()[index], this, nullptr, index); }

// Only the address of key is kept, so the string must outlive the returned place; a temporary
// would leave it dangling.
In In::member(const std::string& key, const Value& value) const& { return In(value, this, &key, 0); }

std::vector<std::string> In::strings() const {
    const auto& items = array();
    std::vector<std::string> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A place is built only for an item that is not a text, and textRef then throws, so the
        // line below sees texts only.
        if (!items[i].is_string()) element(i).textRef();  // fails with the place
        out.push_back(items[i].get_ref<const std::string&>());
    }
    return out;
}

std::vector<std::vector<std::string>> In::rows() const {
    const auto& items = array();
    std::vector<std::vector<std::string>> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) out.push_back(element(i).strings());
    return out;
}

std::string In::bytes() const {
    auto decoded = base64Decode(textRef());
    if (!decoded) fail("is not Base64 data");
    return std::move(*decoded);
}

int In::mapKey(const std::string& key) const {
    int value = 0;
    const char* first = key.data();
    const char* last = key.data() + key.size();
    auto [end, error] = std::from_chars(first, last, value);
    // from_chars takes "-1" but neither "+1" nor leading spaces. "3x" stops before the end, and a
    // number too large for int sets the error, so both are refused.
    if (key.empty() || error != std::errc() || end != last)
        fail("has the key \"" + key + "\", which is not an integer");
    return value;
}

std::string integerKey(std::int64_t key) { return std::to_string(key); }

Value rowsValue(const std::vector<std::vector<std::string>>& rows) {
    // Starts as an array so that no rows are stored as [] and not as null, which array() would
    // refuse.
    Value array = Value::array();
    array.get_ref<Value::array_t&>().reserve(rows.size());
    for (const auto& row : rows) array.push_back(Value(row));
    return array;
}

// Raw bytes need not be valid UTF-8, and write would replace the invalid ones; Base64 keeps them
// intact.
Value bytesValue(std::string_view bytes) { return base64Encode(bytes); }

// ---- table model and decision

Value toJson(Kind kind) { return std::string(rawValue(kind)); }
// The text itself is stored, such as "Week", so changing it in the table makes documents holding
// the old text unreadable.
Value toJson(IntervalUnit unit) { return std::string(rawValue(unit)); }

template <>
Kind from<Kind>(const In& in) {
    return in.enumeration<Kind>(kindFromRaw);
}

template <>
IntervalUnit from<IntervalUnit>(const In& in) {
    return in.enumeration<IntervalUnit>(intervalUnit);
}

Value toJson(const Column& column) {
    Value o = Value::object();
    o["name"] = column.name;
    o["kind"] = toJson(column.kind);
    o["choices"] = column.choices;
    o["typical"] = column.typical;
    // An absent limit gets no key, and find turns the missing key back into an empty optional.
    if (column.low) o["low"] = *column.low;
    if (column.high) o["high"] = *column.high;
    o["constant"] = column.constant;
    return o;
}

template <>
Column from<Column>(const In& in) {
    Column column;
    column.name = in["name"].text();
    column.kind = from<Kind>(in["kind"]);
    column.choices = in["choices"].strings();
    column.typical = in["typical"].text();
    if (auto low = in.find("low")) column.low = low->number();
    if (auto high = in.find("high")) column.high = high->number();
    column.constant = in["constant"].truth();
    return column;
}

Value toJson(const Decision& decision) {
    Value o = Value::object();
    o["capacity"] = decision.capacity;
    o["percent"] = decision.percent;
    o["period"] = toJson(decision.period);
    o["extra"] = decision.extra;
    o["missed"] = decision.missed;
    // Column numbers are written even when they are -1, because reading requires their keys.
    o["reference"] = decision.reference;
    o["segment"] = decision.segment;
    o["available"] = decision.available;
    o["transit"] = decision.transit;
    o["allowance"] = decision.allowance;
    if (decision.minimum) o["minimum"] = *decision.minimum;
    o["useRule"] = decision.useRule;
    if (decision.ruleName) o["ruleName"] = *decision.ruleName;
    return o;
}

// The defaults of Decision do not fill gaps: without "available" reading fails instead of giving
// -1. A new field read with [] would thus refuse documents stored before it; find would accept
// them. Keys not asked for are ignored.
template <>
Decision from<Decision>(const In& in) {
    Decision decision;
    decision.capacity = in["capacity"].integer();
    decision.percent = in["percent"].truth();
    decision.period = from<IntervalUnit>(in["period"]);
    decision.extra = in["extra"].number();
    decision.missed = in["missed"].number();
    decision.reference = in["reference"].integer();
    decision.segment = in["segment"].integer();
    decision.available = in["available"].integer();
    decision.transit = in["transit"].integer();
    decision.allowance = in["allowance"].integer();
    if (auto minimum = in.find("minimum")) decision.minimum = minimum->number();
    decision.useRule = in["useRule"].truth();
    if (auto ruleName = in.find("ruleName")) decision.ruleName = ruleName->text();
    return decision;
}

}  // namespace lorvane::json
