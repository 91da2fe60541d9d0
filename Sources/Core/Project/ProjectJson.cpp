#include "Project/ProjectJson.hpp"

namespace lorvane {

namespace json {

namespace {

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
    if (auto id = Uuid::parse(in.textRef())) return *id;
    in.fail("is not a UUID");
}

Value toJson(const Formula& formula) {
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
    o["inputs"] = setValue(setup.inputs);
    o["hidden"] = setValue(setup.hidden);
    Value terms = Value::array();
    for (const Formula& term : setup.terms) terms.push_back(toJson(term));
    o["terms"] = std::move(terms);
    o["threshold"] = setup.threshold;
    o["horizon"] = setup.horizon;
    o["cutoff"] = setup.cutoff;
    o["comparison"] = setup.comparison;
    o["positive"] = setup.positive;
    if (setup.decision) o["decision"] = toJson(*setup.decision);
    o["useToday"] = setup.useToday;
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
    if (snapshot.actual) o["actual"] = *snapshot.actual;
    if (snapshot.action) o["action"] = *snapshot.action;
    if (snapshot.actualCost) o["actualCost"] = *snapshot.actualCost;
    if (snapshot.comparison) o["comparison"] = *snapshot.comparison;
    if (snapshot.margin) o["margin"] = *snapshot.margin;
    return o;
}

template <class T, class Read>
std::optional<T> optional(const In& in, std::string_view key, Read read) {
    if (auto value = in.find(key)) return read(*value);
    return std::nullopt;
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
    if (project.pasted) o["pasted"] = rowsValue(*project.pasted);
    o["setup"] = toJson(project.setup);
    o["candidates"] = rowsValue(project.candidates);
    o["watch"] = rowsValue(project.watch);
    Value history = Value::array();
    history.get_ref<Value::array_t&>().reserve(project.history.size());
    for (const Snapshot& snapshot : project.history) history.push_back(toJson(snapshot));
    o["history"] = std::move(history);
    o["page"] = toJson(project.page);
    o["weights"] = integerMapValue(project.weights, [](double weight) { return weight; });
    o["exact"] = setValue(project.exact);
    o["groups"] = project.groups;
    o["groupNames"] = integerMapValue(project.groupNames, [](const std::string& name) { return name; });
    o["filter"] = project.filter;
    o["descending"] = project.descending;
    o["useUnknown"] = project.useUnknown;
    o["cachedAttributes"] = project.cachedAttributes;
    o["scenario"] = project.scenario;
    o["previous"] = project.previous;
    return o;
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
    project.weights = in["weights"].integerMap<std::map<int, double>>([](const In& v) { return v.number(); });
    project.exact = in["exact"].integerSet<std::set<int>>();
    project.groups = in["groups"].integer();
    project.groupNames = in["groupNames"].integerMap<std::map<int, std::string>>([](const In& v) { return v.text(); });
    project.filter = in["filter"].number();
    project.descending = in["descending"].truth();
    project.useUnknown = in["useUnknown"].truth();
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
    return json::from<Project>(json::In(document));
}

}  // namespace lorvane
