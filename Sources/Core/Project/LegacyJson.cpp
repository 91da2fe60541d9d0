/*
 * Converts projects to compact JSON text and back. On the way out, toJson overloads build a tree
 * of Value nodes, and the tree is checked for non-finite numbers before it becomes text. On the
 * way in, the text becomes a tree again and the from specializations walk it with In cursors,
 * which hold plain pointers into the tree and to their parent cursor, so both must stay alive
 * during the read. The first problem ends the work with a Failure whose message gives the place.
 * Each toJson and its from must agree on the keys and on which of them may be absent.
 */
#include "Project/LegacyJson.hpp"

#include <charconv>
#include <cmath>

#include "Base/Base64.hpp"
#include "Base/Failure.hpp"

namespace lorvane::legacy::json {

namespace {

// Takes a sentence fragment without a full stop, since the stop is added here. Being noreturn, it
// lets the functions that end in it, or in In::fail, go without a return value.
[[noreturn]] void unreadable(std::string_view problem) {
    throw Failure("The project data is unreadable: " + std::string(problem) + ".");
}

// The words are chosen to fit messages of the form "is a text, not an integer". The default case
// covers the signed, unsigned and floating number types alike.
const char* typeName(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::boolean: return "true or false";
        case Value::value_t::string: return "a text";
        case Value::value_t::array: return "an array";
        case Value::value_t::object: return "an object";
        case Value::value_t::binary: return "binary data";
        case Value::value_t::discarded: return "nothing";
        default: return "a number";
    }
}

// Puts a key or an index in front of the place found below it.
void prefix(std::string& path, const std::string& step) {
    // The path grows from the innermost step outwards, and a dot is added only before a key. For a
    // bad score in the third history entry it goes from "score" to "[2].score" to
    // "history[2].score".
    path.insert(0, path.empty() || path[0] == '[' ? step : step + ".");
}

// Finds the first non-finite number, depth first, and names its place.
bool findNonFinite(const Value& value, std::string& path) {
    switch (value.type()) {
        case Value::value_t::number_float:
            // Only floating values can be infinite or NaN, so the integer types fall to the
            // default case. The path is still empty here; the callers fill it in.
            return !std::isfinite(value.get<double>());
        case Value::value_t::array: {
            const auto& items = value.get_ref<const Value::array_t&>();
            for (std::size_t i = 0; i < items.size(); ++i)
                if (findNonFinite(items[i], path)) {
                    // Steps are added while the recursion unwinds, so no path text is built for a
                    // document whose numbers are all finite.
                    prefix(path, "[" + std::to_string(i) + "]");
                    return true;
                }
            return false;
        }
        case Value::value_t::object:
            // The library keeps object members sorted by key, so the first number found is first
            // in key order, not in the order in which toJson set the members.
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
    // The parse_error handler has to come before the one for its base class, or the byte position
    // would be lost. A Failure thrown inside one handler is not caught by the other.
    try {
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
    // This has to run before dump, which writes a non-finite number as null without complaint; the
    // reader would then report that key as missing.
    if (findNonFinite(document, path))
        throw Failure("The project cannot be saved because \"" + path + "\" is not a finite number.");
    // Invalid UTF-8 cannot come from our readers; if it ever does, keep the project savable.
    return document.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// Recurses up to the root, which adds nothing, and appends one step per level on the way back:
// "setup", then "setup.terms", then "setup.terms[2]", then "setup.terms[2].op".
std::string In::path() const {
    if (!parent_) return {};
    std::string above = parent_->path();
    // A null key marks an array element, whose index is joined on without a dot.
    if (!key_) return above + "[" + std::to_string(index_) + "]";
    return above.empty() ? *key_ : above + "." + *key_;
}

// The problem must read on from a place, as in "setup.horizon" is missing. The root has an empty
// path and is called "the document" instead.
void In::fail(std::string_view problem) const {
    std::string place = path();
    unreadable(place.empty() ? "the document " + std::string(problem)
                             : "\"" + place + "\" " + std::string(problem));
}

// The key must be present here, while find accepts its absence. Both go through object() first, so
// a parent of the wrong type fails in either.
In In::operator[](std::string_view key) const& {
    const auto& members = object();
    auto it = members.find(key);
    if (it == members.end() || it->second.is_null()) {
        std::string name(key);
        // A missing member has no value to point at, so this cursor borrows the parent's value and
        // serves only to get the key into the path. Pointing at the local name is fine because
        // fail throws before the name goes away.
        In named(*value_, this, &name, 0);
        named.fail("is missing");
    }
    // Points at the key stored in the tree, not at the argument, so the caller's key text may be
    // gone before the cursor is.
    return In(it->second, this, &it->first, 0);
}

// Only absence is tolerated: a member that is present with the wrong type still fails once the
// caller reads it.
std::optional<In> In::find(std::string_view key) const& {
    const auto& members = object();
    auto it = members.find(key);
    if (it == members.end() || it->second.is_null()) return std::nullopt;
    return In(it->second, this, &it->first, 0);
}

// integer() comes here for everything except unsigned values: negative integers, floating values,
// and non-numbers, which end in the last line.
std::int64_t In::wholeNumber() const {
    if (value_->is_number_integer()) return value_->get<std::int64_t>();
    if (value_->is_number_float()) {
        double d = value_->get<double>();
        // A floating value is accepted when it has no fraction, so 3.0 reads as 3 while 1.5 fails.
        if (d != std::trunc(d)) fail("is not an integer");
        // Both bounds are powers of two that a double holds exactly. The upper one is excluded
        // because 2^63 is one more than the largest int64, and casting a double outside the range
        // is undefined behaviour.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<std::int64_t>(d);
        fail("is out of range");
    }
    fail(std::string("is ") + typeName(*value_) + ", not an integer");
}

// Does no check of its own; integer() calls it after testing for an unsigned value. The separate
// path matters for large values: 18446744073709551615 read as a signed number would become -1 and
// pass the range test for an int.
std::uint64_t In::unsignedNumber() const { return value_->get<std::uint64_t>(); }

// Integers are accepted too and converted, so those beyond 2^53 may be rounded.
double In::number() const {
    if (!value_->is_number()) fail(std::string("is ") + typeName(*value_) + ", not a number");
    double d = value_->get<double>();
    // parse already turns away text such as 1e400, so this covers trees that were built in some
    // other way.
    if (!std::isfinite(d)) fail("is not a finite number");
    return d;
}

bool In::truth() const {
    if (!value_->is_boolean()) fail(std::string("is ") + typeName(*value_) + ", not true or false");
    return value_->get<bool>();
}

// The reference points into the document tree and is valid only as long as the tree is. Checking
// the type first yields a Failure with the place instead of the library's own exception.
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

// The null key makes path() print the index. The array type is checked again on each call, but the
// index is not.
In In::element(std::size_t index) const& { return In(array()[index], this, nullptr, index); }

// Keeps the addresses of both arguments, so they must be the entries stored in the tree, not
// copies. integerMap and textMap meet this by looping over references.
In In::member(const std::string& key, const Value& value) const& { return In(value, this, &key, 0); }

std::vector<std::string> In::strings() const {
    const auto& items = array();
    std::vector<std::string> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Testing the type directly means a cursor is made only for a bad item. A number as the
        // second header gives "headers[1]" is a number, not a text.
        if (!items[i].is_string()) element(i).textRef();  // fails with the place
        out.push_back(items[i].get_ref<const std::string&>());
    }
    return out;
}

// Each row gets its own cursor, so a bad cell is named by both indexes, as in "candidates[4][0]".
// Rows may differ in length.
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

// Fails on behalf of the whole map, so the message gives the map's place and quotes the key.
int In::mapKey(const std::string& key) const {
    int value = 0;
    const char* first = key.data();
    const char* last = key.data() + key.size();
    auto [end, error] = std::from_chars(first, last, value);
    // from_chars takes a minus sign but no plus sign or leading space, and reports a value too
    // large for int. Comparing end with last rejects trailing characters, as in "3x". Leading
    // zeros pass, so "03" and "3" both give 3; integerMap then keeps the value of "3", which sorts
    // later.
    if (key.empty() || error != std::errc() || end != last)
        fail("has the key \"" + key + "\", which is not an integer");
    return value;
}

// The inverse of mapKey. The keys are sorted as text in the document, so "10" comes before "2".
std::string integerKey(std::int64_t key) { return std::to_string(key); }

Value rowsValue(const std::vector<std::vector<std::string>>& rows) {
    // Starting from an explicit array makes an empty list come out as []. A default Value is null,
    // which the reader would take for a missing key.
    Value array = Value::array();
    array.get_ref<Value::array_t&>().reserve(rows.size());
    for (const auto& row : rows) array.push_back(Value(row));
    return array;
}

// Raw bytes need not be valid UTF-8, and write replaces invalid sequences, so they are stored as
// Base64 to survive the round trip.
Value bytesValue(std::string_view bytes) { return base64Encode(bytes); }

// ---- table model and decision

Value toJson(Kind kind) { return std::string(rawValue(kind)); }
// Enumerations are stored by their raw text, so rawValue and the lookup handed to enumeration()
// must stay inverses of each other.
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
    // The test is for presence, so a limit of 0 is still written. Leaving the key out is what find
    // reads back as absent.
    if (column.low) o["low"] = *column.low;
    if (column.high) o["high"] = *column.high;
    o["constant"] = column.constant;
    return o;
}

// Members are read in the order of these lines, which decides which of several problems is
// reported. Keys that are not asked for are ignored.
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

template <>
Decision from<Decision>(const In& in) {
    Decision decision;
    // integer() without a type argument reads an int, so 3000000000 fails as out of range where
    // int has 32 bits.
    decision.capacity = in["capacity"].integer();
    // This is a flag, not an amount: a number here is rejected.
    decision.percent = in["percent"].truth();
    decision.period = from<IntervalUnit>(in["period"]);
    decision.extra = in["extra"].number();
    decision.missed = in["missed"].number();
    decision.reference = in["reference"].integer();
    decision.segment = in["segment"].integer();
    decision.available = in["available"].integer();
    decision.transit = in["transit"].integer();
    decision.allowance = in["allowance"].integer();
    // The two optional members are read independently of useRule, and no combination of them is
    // refused here.
    if (auto minimum = in.find("minimum")) decision.minimum = minimum->number();
    decision.useRule = in["useRule"].truth();
    if (auto ruleName = in.find("ruleName")) decision.ruleName = ruleName->text();
    return decision;
}

}  // namespace lorvane::legacy::json


namespace lorvane::legacy {

namespace json {

namespace {

// Gives list and integerMap a function they can take as their read argument; it forwards to the
// matching from specialization.
template <class T>
T read(const In& in) {
    return from<T>(in);
}

}  // namespace

Value toJson(Mode mode) { return std::string(rawValue(mode)); }
Value toJson(Page page) { return std::string(rawValue(page)); }
Value toJson(const Uuid& id) { return id.text(); }

template <>
Mode from<Mode>(const In& in) {
    return in.enumeration<Mode>(modeFromRaw);
}

template <>
Page from<Page>(const In& in) {
    return in.enumeration<Page>(pageFromRaw);
}

template <>
Uuid from<Uuid>(const In& in) {
    // A text of the right type can still be malformed, so the parse result is tested and the
    // failure names the place.
    if (auto id = Uuid::parse(in.textRef())) return *id;
    in.fail("is not a UUID");
}

Value toJson(const Formula& formula) {
    // Each inner pair starts with a string, which is what makes the library build an object from
    // these braces rather than an array of arrays.
    return Value{{"op", formula.op}, {"column", formula.column}, {"literal", formula.literal}};
}

template <>
Formula from<Formula>(const In& in) {
    Formula formula;
    formula.op = in["op"].text();
    formula.column = in["column"].integer();
    formula.literal = in["literal"].number();
    return formula;
}

Value toJson(const Setup& setup) {
    Value o = Value::object();
    o["target"] = setup.target;
    o["start"] = setup.start;
    o["end"] = setup.end;
    o["group"] = setup.group;
    o["key"] = setup.key;
    o["mode"] = toJson(setup.mode);
    // Sets become plain arrays in the set's own order, which for a std::set<int> is ascending.
    o["inputs"] = setValue(setup.inputs);
    o["hidden"] = setValue(setup.hidden);
    Value terms = Value::array();
    for (const Formula& term : setup.terms) terms.push_back(toJson(term));
    // Moved, so the finished array is not copied node by node.
    o["terms"] = std::move(terms);
    o["threshold"] = setup.threshold;
    o["horizon"] = setup.horizon;
    o["cutoff"] = setup.cutoff;
    o["comparison"] = setup.comparison;
    o["positive"] = setup.positive;
    if (setup.decision) o["decision"] = toJson(*setup.decision);
    o["useToday"] = setup.useToday;
    // toJson is overloaded and cannot be passed by name alone, hence the lambda. The result is an
    // object with keys such as "2", and an empty map gives {}.
    o["kinds"] = integerMapValue(setup.kinds, [](Kind kind) { return toJson(kind); });
    return o;
}

template <>
Setup from<Setup>(const In& in) {
    Setup setup;
    setup.target = in["target"].integer();
    setup.start = in["start"].integer();
    setup.end = in["end"].integer();
    setup.group = in["group"].integer();
    setup.key = in["key"].integer();
    setup.mode = from<Mode>(in["mode"]);
    setup.inputs = in["inputs"].integerSet<std::set<int>>();
    setup.hidden = in["hidden"].integerSet<std::set<int>>();
    // Unlike the sets above, terms keep their order and any repeats.
    setup.terms = in["terms"].list<Formula>(read<Formula>);
    setup.threshold = in["threshold"].number();
    setup.horizon = in["horizon"].integer();
    setup.cutoff = in["cutoff"].text();
    setup.comparison = in["comparison"].text();
    setup.positive = in["positive"].text();
    if (auto decision = in.find("decision")) setup.decision = from<Decision>(*decision);
    setup.useToday = in["useToday"].truth();
    setup.kinds = in["kinds"].integerMap<std::map<int, Kind>>(read<Kind>);
    return setup;
}

Value toJson(const Snapshot& snapshot) {
    Value o = Value::object();
    o["id"] = toJson(snapshot.id);
    o["date"] = snapshot.date;
    o["row"] = snapshot.row;
    o["result"] = snapshot.result;
    o["score"] = snapshot.score;
    o["model"] = snapshot.model;
    o["setup"] = toJson(snapshot.setup);
    // These five are left out when unset, and each must have a matching optional() call in the
    // reader, or a snapshot without it could not be read back.
    if (snapshot.actual) o["actual"] = *snapshot.actual;
    if (snapshot.action) o["action"] = *snapshot.action;
    if (snapshot.actualCost) o["actualCost"] = *snapshot.actualCost;
    if (snapshot.comparison) o["comparison"] = *snapshot.comparison;
    if (snapshot.margin) o["margin"] = *snapshot.margin;
    return o;
}

// Combines find with a reader. The cursor stays in a named local while read runs, so any children
// made from it have a live parent.
template <class T, class Read>
std::optional<T> optional(const In& in, std::string_view key, Read read) {
    if (auto value = in.find(key)) return read(*value);
    return std::nullopt;
}

// The members are filled by position, so this list must follow their declaration order. Neighbours
// of the same type, such as actual and action, could be swapped without a compile error.
template <>
Snapshot from<Snapshot>(const In& in) {
    // Every member given, so no random identity is drawn only to be replaced
    // (a history holds thousands); braces evaluate in order, so the first problem is named.
    return Snapshot{
        from<Uuid>(in["id"]),
        in["date"].number(),
        in["row"].strings(),
        in["result"].text(),
        in["score"].number(),
        in["model"].text(),
        from<Setup>(in["setup"]),
        optional<std::string>(in, "actual", [](const In& v) { return v.text(); }),
        optional<std::string>(in, "action", [](const In& v) { return v.text(); }),
        optional<double>(in, "actualCost", [](const In& v) { return v.number(); }),
        optional<std::string>(in, "comparison", [](const In& v) { return v.text(); }),
        optional<double>(in, "margin", [](const In& v) { return v.number(); }),
    };
}

Value toJson(const Recipe& recipe) {
    Value o = Value::object();
    o["entity"] = recipe.entity;
    o["amount"] = recipe.amount;
    o["date"] = recipe.date;
    o["orderField"] = recipe.orderField;
    o["unit"] = toJson(recipe.unit);
    o["lookback"] = recipe.lookback;
    o["measure"] = recipe.measure;
    o["through"] = recipe.through;
    return o;
}

// Nothing inside a recipe is optional: once the project has one, each of its eight keys must be
// there.
template <>
Recipe from<Recipe>(const In& in) {
    Recipe recipe;
    recipe.entity = in["entity"].integer();
    recipe.amount = in["amount"].integer();
    recipe.date = in["date"].integer();
    recipe.orderField = in["orderField"].integer();
    recipe.unit = from<IntervalUnit>(in["unit"]);
    recipe.lookback = in["lookback"].integer();
    recipe.measure = in["measure"].text();
    recipe.through = in["through"].text();
    return recipe;
}

Value toJson(const CandidateSource& source) {
    Value o = Value::object();
    o["bookmark"] = bytesValue(source.bookmark);
    if (source.table) o["table"] = *source.table;
    o["headers"] = source.headers;
    o["mapping"] = source.mapping;
    return o;
}

template <>
CandidateSource from<CandidateSource>(const In& in) {
    CandidateSource source;
    source.bookmark = in["bookmark"].bytes();
    if (auto table = in.find("table")) source.table = table->text();
    source.headers = in["headers"].strings();
    // Order and repeats are kept here, which integerSet would lose.
    source.mapping = in["mapping"].integers();
    return source;
}

Value toJson(const Project& project) {
    Value o = Value::object();
    o["id"] = toJson(project.id);
    o["name"] = project.name;
    o["headers"] = project.headers;
    if (project.recipe) o["recipe"] = toJson(*project.recipe);
    if (project.originID) o["originID"] = toJson(*project.originID);
    if (project.candidateSource) o["candidateSource"] = toJson(*project.candidateSource);
    if (project.lastMethod) o["lastMethod"] = *project.lastMethod;
    if (project.bookmark) o["bookmark"] = bytesValue(*project.bookmark);
    if (project.table) o["table"] = *project.table;
    if (project.example) o["example"] = *project.example;
    // An empty pasted table is written as [] and reads back as present but empty, which stays
    // distinct from a project with none.
    if (project.pasted) o["pasted"] = rowsValue(*project.pasted);
    o["setup"] = toJson(project.setup);
    o["candidates"] = rowsValue(project.candidates);
    o["watch"] = rowsValue(project.watch);
    Value history = Value::array();
    // Reserved through the underlying vector, since Value itself offers no reserve.
    history.get_ref<Value::array_t&>().reserve(project.history.size());
    for (const Snapshot& snapshot : project.history) history.push_back(toJson(snapshot));
    o["history"] = std::move(history);
    o["page"] = toJson(project.page);
    // A non-finite weight is not noticed here but in write, which names it by its key, as in
    // "weights.3".
    o["weights"] = integerMapValue(project.weights, [](double weight) { return weight; });
    o["exact"] = setValue(project.exact);
    o["groups"] = project.groups;
    o["groupNames"] = integerMapValue(project.groupNames, [](const std::string& name) { return name; });
    o["filter"] = project.filter;
    o["descending"] = project.descending;
    o["useUnknown"] = project.useUnknown;
    // The nested text maps convert directly to nested objects because their keys are strings; the
    // integer-keyed maps need integerMapValue for that.
    o["cachedAttributes"] = project.cachedAttributes;
    o["scenario"] = project.scenario;
    o["previous"] = project.previous;
    return o;
}

template <>
Project from<Project>(const In& in) {
    // Filled in as a local, so a failure part-way leaves the caller without a half-read project.
    Project project;
    project.id = from<Uuid>(in["id"]);
    project.name = in["name"].text();
    project.headers = in["headers"].strings();
    if (auto recipe = in.find("recipe")) project.recipe = from<Recipe>(*recipe);
    if (auto origin = in.find("originID")) project.originID = from<Uuid>(*origin);
    if (auto source = in.find("candidateSource")) project.candidateSource = from<CandidateSource>(*source);
    if (auto method = in.find("lastMethod")) project.lastMethod = method->text();
    if (auto bookmark = in.find("bookmark")) project.bookmark = bookmark->bytes();
    if (auto table = in.find("table")) project.table = table->text();
    if (auto example = in.find("example")) project.example = example->text();
    if (auto pasted = in.find("pasted")) project.pasted = pasted->rows();
    project.setup = from<Setup>(in["setup"]);
    project.candidates = in["candidates"].rows();
    project.watch = in["watch"].rows();
    // Each entry carries a full setup of its own, so a failure can lie deep, as in
    // "history[12].setup.mode".
    project.history = in["history"].list<Snapshot>(read<Snapshot>);
    project.page = from<Page>(in["page"]);
    project.weights = in["weights"].integerMap<std::map<int, double>>([](const In& v) { return v.number(); });
    project.exact = in["exact"].integerSet<std::set<int>>();
    project.groups = in["groups"].integer();
    project.groupNames = in["groupNames"].integerMap<std::map<int, std::string>>([](const In& v) { return v.text(); });
    project.filter = in["filter"].number();
    project.descending = in["descending"].truth();
    project.useUnknown = in["useUnknown"].truth();
    // The outer reader receives one cursor per inner object and reads that as a map of texts. The
    // inner cursor is a named parameter, so its children can point at it.
    project.cachedAttributes = in["cachedAttributes"].textMap<std::map<std::string, std::map<std::string, std::string>>>(
        [](const In& inner) { return inner.textMap<std::map<std::string, std::string>>([](const In& v) { return v.text(); }); });
    project.scenario = in["scenario"].strings();
    project.previous = in["previous"].textMap<std::map<std::string, double>>([](const In& v) { return v.number(); });
    return project;
}

}  // namespace json

std::string encodeProject(const Project& project) { return json::write(json::toJson(project)); }

Project decodeProject(std::string_view bytes) {
    json::Value document = json::parse(bytes);
    // The document has to be a named local because the cursors point into it. The project holds
    // its own copies by the time it is returned. A root that is not an object, such as [], fails
    // at the first key with "the document is an array, not an object".
    return json::from<Project>(json::In(document));
}

}  // namespace lorvane::legacy
