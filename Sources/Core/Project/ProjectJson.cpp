#include "Project/ProjectJson.hpp"

#include "Base/Failure.hpp"

namespace lorvane {

namespace json {

namespace {

template <class T>
T read(const In& in) {
    return from<T>(in);
}

template <class T, class Read>
std::optional<T> optional(const In& in, std::string_view key, Read read) {
    if (auto value = in.find(key)) return read(*value);
    return std::nullopt;
}

std::string readText(const In& in) { return in.text(); }

// A made Setup dates its cutoff today, which takes a formatted date; a history
// holds thousands of setups whose stored cutoff replaces it, so they start as
// copies of one made once.
const Setup& blankSetup() {
    static const Setup blank;
    return blank;
}
double readNumber(const In& in) { return in.number(); }

// A record member written by its own codec; an optional one is left out when absent.
template <class T>
void record(Writer& out, std::string_view name, const T& value) {
    out.key(name);
    write(out, value);
}
template <class T>
void record(Writer& out, std::string_view name, const std::optional<T>& value) {
    if (value) record(out, name, *value);
}

void rowsMember(Writer& out, std::string_view name, const std::vector<Row>& rows) {
    out.key(name);
    out.rows(rows);
}

}  // namespace

template <>
Kind from<Kind>(const In& in) {
    return in.enumeration<Kind>();
}

template <>
IntervalUnit from<IntervalUnit>(const In& in) {
    return in.enumeration<IntervalUnit>();
}

void write(Writer& out, const Column& column) {
    out.beginObject();
    out.member("name", column.name);
    out.member("kind", rawValue(column.kind));
    out.member("choices", column.choices);
    out.member("typical", column.typical);
    out.member("low", column.low);
    out.member("high", column.high);
    out.member("constant", column.constant);
    out.endObject();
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

void write(Writer& out, const Decision& decision) {
    out.beginObject();
    out.member("capacity", decision.capacity);
    out.member("percent", decision.percent);
    out.member("period", rawValue(decision.period));
    out.member("extra", decision.extra);
    out.member("missed", decision.missed);
    out.member("reference", decision.reference);
    out.member("segment", decision.segment);
    out.member("available", decision.available);
    out.member("transit", decision.transit);
    out.member("allowance", decision.allowance);
    out.member("minimum", decision.minimum);
    out.member("useRule", decision.useRule);
    out.member("ruleName", decision.ruleName);
    out.endObject();
}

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

template <>
Mode from<Mode>(const In& in) {
    return in.enumeration<Mode>();
}

template <>
Page from<Page>(const In& in) {
    return in.enumeration<Page>();
}

void write(Writer& out, const Uuid& id) { out.text(id.text()); }

template <>
Uuid from<Uuid>(const In& in) {
    if (auto id = Uuid::parse(in.textView())) return *id;
    in.fail("is not a UUID");
}

void write(Writer& out, const Formula& formula) {
    out.beginObject();
    out.member("op", formula.op);
    out.member("column", formula.column);
    out.member("literal", formula.literal);
    out.endObject();
}

template <>
Formula from<Formula>(const In& in) {
    Formula formula;
    formula.op = in["op"].text();
    formula.column = in["column"].integer();
    formula.literal = in["literal"].number();
    return formula;
}

void write(Writer& out, const Setup& setup) {
    out.beginObject();
    out.member("target", setup.target);
    out.member("start", setup.start);
    out.member("end", setup.end);
    out.member("group", setup.group);
    out.member("key", setup.key);
    out.member("mode", rawValue(setup.mode));
    out.key("inputs");
    out.integers(setup.inputs);
    out.key("hidden");
    out.integers(setup.hidden);
    out.key("terms");
    out.beginArray();
    for (const Formula& term : setup.terms) write(out, term);
    out.endArray();
    out.member("threshold", setup.threshold);
    out.member("horizon", setup.horizon);
    out.member("cutoff", setup.cutoff);
    out.member("comparison", setup.comparison);
    out.member("positive", setup.positive);
    record(out, "decision", setup.decision);
    out.member("useToday", setup.useToday);
    out.key("kinds");
    out.integerMap(setup.kinds, [](Writer& w, Kind kind) { w.text(rawValue(kind)); });
    out.endObject();
}

template <>
Setup from<Setup>(const In& in) {
    Setup setup = blankSetup();
    setup.target = in["target"].integer();
    setup.start = in["start"].integer();
    setup.end = in["end"].integer();
    setup.group = in["group"].integer();
    setup.key = in["key"].integer();
    setup.mode = from<Mode>(in["mode"]);
    setup.inputs = in["inputs"].integerSet<std::set<int>>();
    setup.hidden = in["hidden"].integerSet<std::set<int>>();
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

void write(Writer& out, const Snapshot& snapshot) {
    out.beginObject();
    record(out, "id", snapshot.id);
    out.member("date", snapshot.date);
    out.member("row", snapshot.row);
    out.member("result", snapshot.result);
    out.member("score", snapshot.score);
    out.member("model", snapshot.model);
    record(out, "setup", snapshot.setup);
    out.member("actual", snapshot.actual);
    out.member("action", snapshot.action);
    out.member("actualCost", snapshot.actualCost);
    out.member("comparison", snapshot.comparison);
    out.member("margin", snapshot.margin);
    out.endObject();
}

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
        optional<std::string>(in, "actual", readText),
        optional<std::string>(in, "action", readText),
        optional<double>(in, "actualCost", readNumber),
        optional<std::string>(in, "comparison", readText),
        optional<double>(in, "margin", readNumber),
    };
}

void write(Writer& out, const Recipe& recipe) {
    out.beginObject();
    out.member("entity", recipe.entity);
    out.member("amount", recipe.amount);
    out.member("date", recipe.date);
    out.member("orderField", recipe.orderField);
    out.member("unit", rawValue(recipe.unit));
    out.member("lookback", recipe.lookback);
    out.member("measure", recipe.measure);
    out.member("through", recipe.through);
    out.endObject();
}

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

void write(Writer& out, const CandidateSource& source) {
    out.beginObject();
    out.key("bookmark");
    out.bytes(source.bookmark);
    out.member("table", source.table);
    out.member("headers", source.headers);
    out.key("mapping");
    out.integers(source.mapping);
    out.endObject();
}

template <>
CandidateSource from<CandidateSource>(const In& in) {
    CandidateSource source;
    source.bookmark = in["bookmark"].bytes();
    if (auto table = in.find("table")) source.table = table->text();
    source.headers = in["headers"].strings();
    source.mapping = in["mapping"].integers();
    return source;
}

void write(Writer& out, const Project& project) {
    out.beginObject();
    record(out, "id", project.id);
    out.member("name", project.name);
    out.member("headers", project.headers);
    record(out, "recipe", project.recipe);
    record(out, "originID", project.originID);
    record(out, "candidateSource", project.candidateSource);
    out.member("lastMethod", project.lastMethod);
    if (project.bookmark) {
        out.key("bookmark");
        out.bytes(*project.bookmark);
    }
    out.member("table", project.table);
    out.member("example", project.example);
    if (project.pasted) rowsMember(out, "pasted", *project.pasted);
    record(out, "setup", project.setup);
    rowsMember(out, "candidates", project.candidates);
    rowsMember(out, "watch", project.watch);
    out.key("history");
    out.beginArray();
    for (const Snapshot& snapshot : project.history) write(out, snapshot);
    out.endArray();
    out.member("page", rawValue(project.page));
    out.key("weights");
    out.integerMap(project.weights, [](Writer& w, double weight) { w.number(weight); });
    out.key("exact");
    out.integers(project.exact);
    out.member("groups", project.groups);
    out.key("groupNames");
    out.integerMap(project.groupNames, [](Writer& w, const std::string& name) { w.text(name); });
    out.member("filter", project.filter);
    out.member("descending", project.descending);
    out.member("useUnknown", project.useUnknown);
    out.key("cachedAttributes");
    out.textMap(project.cachedAttributes, [](Writer& w, const std::map<std::string, std::string>& values) {
        w.textMap(values, [](Writer& inner, const std::string& value) { inner.text(value); });
    });
    out.member("scenario", project.scenario);
    out.key("previous");
    out.textMap(project.previous, [](Writer& w, double score) { w.number(score); });
    out.endObject();
}

template <>
Project from<Project>(const In& in) {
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
    project.history = in["history"].list<Snapshot>(read<Snapshot>);
    project.page = from<Page>(in["page"]);
    project.weights = in["weights"].integerMap<std::map<int, double>>(readNumber);
    project.exact = in["exact"].integerSet<std::set<int>>();
    project.groups = in["groups"].integer();
    project.groupNames = in["groupNames"].integerMap<std::map<int, std::string>>(readText);
    project.filter = in["filter"].number();
    project.descending = in["descending"].truth();
    project.useUnknown = in["useUnknown"].truth();
    project.cachedAttributes = in["cachedAttributes"].textMap<std::map<std::string, std::map<std::string, std::string>>>(
        [](const In& inner) { return inner.textMap<std::map<std::string, std::string>>(readText); });
    project.scenario = in["scenario"].strings();
    project.previous = in["previous"].textMap<std::map<std::string, double>>(readNumber);
    return project;
}

}  // namespace json

namespace {

std::size_t textBytes(const Row& row) {
    std::size_t bytes = 2;
    for (const std::string& cell : row) bytes += cell.size() + 3;
    return bytes;
}

std::size_t textBytes(const std::vector<Row>& rows) {
    std::size_t bytes = 2;
    for (const Row& row : rows) bytes += textBytes(row) + 1;
    return bytes;
}

// About the size of the document: its rows and histories, which make most of a
// large one, with some room for the rest.
std::size_t estimatedSize(const Project& project) {
    std::size_t bytes = 4096 + textBytes(project.candidates) + textBytes(project.watch) +
                        (project.pasted ? textBytes(*project.pasted) : 0) + 32 * project.previous.size();
    for (const Snapshot& snapshot : project.history)
        bytes += 768 + textBytes(snapshot.row) + snapshot.result.size() + snapshot.model.size();
    return bytes;
}

}  // namespace

std::string encodeProject(const Project& project) {
    json::Writer out;
    out.reserve(estimatedSize(project));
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
        return json::from<Project>(reader.parse(bytes, readableAfter));
    } catch (const json::Error& error) {
        throw Failure("The project data is unreadable: " + std::string(error.what()) + ".");
    }
}

Project decodeProject(std::string_view bytes) {
    json::Reader reader;
    return decodeProject(bytes, reader);
}

}  // namespace lorvane
