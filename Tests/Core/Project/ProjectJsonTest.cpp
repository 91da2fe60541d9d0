/*
 * Checks the project codec by encoding sample projects, editing the result as a JSON tree and
 * decoding the edited text again. Each edit must end either in an equal Project or in a Failure
 * whose message names the place in the document. Two tables describe the record types and steer a
 * recursive walk, which one test uses to damage each reachable key in turn. Fixture files then
 * hold the codec to earlier documents, and the last tests call json::Writer and json::Reader
 * directly, below the project level.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Base/Failure.hpp"
#include "Project/ProjectJson.hpp"
#include "JsonProblem.hpp"
#include "ProjectGenerator.hpp"
#include "ProjectSamples.hpp"
#include "TempFolder.hpp"

using namespace lorvane;
// Documents are edited with an independent JSON library.
using Value = nlohmann::json;
using testing::HasSubstr;

namespace {

// An empty result means the document was read. Just Failure is caught, so another exception type
// escapes and fails the calling test.
std::string readError(const std::string& document) {
    try {
        decodeProject(document);
    } catch (const Failure& failure) {
        return failure.errorDescription();
    }
    return "";
}

// Takes an edited tree. An argument that is already a std::string matches the overload above
// exactly, so raw text reaches the decoder unchanged instead of being dumped as a JSON string.
std::string readError(const Value& document) { return readError(document.dump()); }

Value stored(const Project& project) { return Value::parse(encodeProject(project)); }

// The keys each kind of record may leave out, and which members hold records.
const std::map<std::string, std::set<std::string>> optionalKeys = {
    {"Project", {"recipe", "originID", "candidateSource", "lastMethod", "bookmark", "table", "example", "pasted"}},
    {"Setup", {"decision"}},
    {"Decision", {"minimum", "ruleName"}},
    {"Snapshot", {"actual", "action", "actualCost", "comparison", "margin"}},
    {"Recipe", {}},
    {"CandidateSource", {"table"}},
    {"Formula", {}},
};
// Maps a record type to the members the walk descends into, each holding one record or an array of
// records. Types without an entry here are leaves. Members with free keys, such as "weights", are
// not listed, because their keys are data. A record type added here also needs a row in
// optionalKeys, whose at() throws for an unknown type.
const std::map<std::string, std::map<std::string, std::string>> recordMembers = {
    {"Project", {{"recipe", "Recipe"}, {"candidateSource", "CandidateSource"}, {"setup", "Setup"},
                 {"history", "Snapshot"}}},
    {"Setup", {{"decision", "Decision"}, {"terms", "Formula"}}},
    {"Snapshot", {{"setup", "Setup"}}},
};

// Calls `visit` with a pointer to every key of every record object in the document.
void eachRecordKey(Value& object, const std::string& type, const std::string& path,
                   const std::function<void(Value& owner, const std::string& key, const std::string& type,
                                            const std::string& path)>& visit) {
    // The key names are copied first because the visitor may erase and reinsert members, which
    // would invalidate iterators into the object.
    std::vector<std::string> keys;
    for (auto& [key, value] : object.items()) keys.push_back(key);
    for (const std::string& key : keys) {
        // The visitor runs before the descent, so it must put the member back before it returns.
        // Otherwise object[key] below would insert a null and the nested record would go
        // unvisited.
        visit(object, key, type, path.empty() ? key : path + "." + key);
        auto members = recordMembers.find(type);
        if (members == recordMembers.end()) continue;
        auto child = members->second.find(key);
        if (child == members->second.end()) continue;
        Value& value = object[key];
        std::string childPath = path.empty() ? key : path + "." + key;
        // Paths take the form the decoder uses in its messages: a dot before a member and an index
        // in brackets, as in "history[1].setup.mode".
        if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i)
                eachRecordKey(value[i], child->second, childPath + "[" + std::to_string(i) + "]", visit);
        } else {
            eachRecordKey(value, child->second, childPath, visit);
        }
    }
}

}  // namespace

TEST(ProjectJson, RoundTripsWithEveryOptionalPresentOrAbsent) {
    for (const Project& project : {test::fullProject(), test::bareProject(), Project()}) {
        // Comparing the bytes as well as the values pins key order and number formatting across a
        // decode and a second encode.
        std::string bytes = encodeProject(project);
        EXPECT_EQ(decodeProject(bytes), project);
        EXPECT_EQ(encodeProject(decodeProject(bytes)), bytes);
    }
    // An absent optional must be left out entirely; a key written as null would still count as
    // contained and fail here.
    Value bare = stored(test::bareProject());
    for (const std::string& key : optionalKeys.at("Project")) EXPECT_FALSE(bare.contains(key)) << key;
    EXPECT_FALSE(bare["setup"].contains("decision"));
    for (const std::string& key : optionalKeys.at("Snapshot")) EXPECT_FALSE(bare["history"][0].contains(key)) << key;

    // The full sample has to carry these optionals, since the walk in the next test visits just
    // the keys that are present.
    Value full = stored(test::fullProject());
    for (const std::string& key : optionalKeys.at("Project")) EXPECT_TRUE(full.contains(key)) << key;
    for (const std::string& key : optionalKeys.at("Snapshot")) EXPECT_TRUE(full["history"][0].contains(key)) << key;
    for (const std::string& key : optionalKeys.at("Decision"))
        EXPECT_TRUE(full["setup"]["decision"].contains(key)) << key;
}

// Damages one key at a time in a single shared document: erased, set to null, given a wrong type,
// then restored. The owner is a reference into that document, so each readError call sees the
// current damage. Null counts as missing for a required key and as absent for an optional one,
// while a wrong type is refused for both.
TEST(ProjectJson, EveryRequiredKeyMustBePresentWithItsType) {
    Value document = stored(test::fullProject());
    int required = 0;
    eachRecordKey(document, "Project", "",
                  [&](Value& owner, const std::string& key, const std::string& type, const std::string& path) {
                      Value kept = owner[key];
                      bool optional = optionalKeys.at(type).count(key) > 0;

                      owner.erase(key);
                      std::string missing = readError(document);
                      owner[key] = nullptr;
                      std::string null = readError(document);
                      // True is the wrong type for numbers, texts, arrays and objects alike; only
                      // a boolean member needs something else, so it gets 1.
                      owner[key] = kept.is_boolean() ? Value(1) : Value(true);
                      std::string wrongType = readError(document);
                      owner[key] = kept;

                      if (optional) {
                          EXPECT_EQ(missing, "") << path;
                          EXPECT_EQ(null, "") << path;
                      } else {
                          ++required;
                          EXPECT_THAT(missing, HasSubstr("\"" + path + "\" is missing")) << path;
                          EXPECT_THAT(null, HasSubstr("\"" + path + "\" is missing")) << path;
                      }
                      // The closing quote is left out of the pattern, so a message that names a
                      // place deeper than this path matches too.
                      EXPECT_THAT(wrongType, HasSubstr("\"" + path)) << path;
                  });
    EXPECT_GT(required, 90);  // the walk reached the nested records
    // Reading cleanly at the end shows that the restores left the document whole.
    EXPECT_EQ(readError(document), "");
}

// The text is written by hand, so a key renamed in both writer and reader fails here although it
// would survive a round trip.
TEST(ProjectJson, ReadsTheStoredSetupForm) {
    Value project = stored(test::bareProject());
    project["setup"] = Value::parse(
        "{\"target\":6,\"start\":-1,\"end\":-1,\"group\":-1,\"key\":0,\"mode\":\"Category\",\"inputs\":[3,1,5,2,4],"
        "\"hidden\":[],\"terms\":[],\"threshold\":25,\"horizon\":60,\"cutoff\":\"2024-05-01\",\"comparison\":"
        "\"\xE2\x89\xA5\",\"positive\":\"Yes\",\"decision\":{\"capacity\":20,\"percent\":false,\"period\":\"Week\","
        "\"extra\":1,\"missed\":1,\"reference\":-1,\"segment\":-1,\"available\":-1,\"transit\":-1,\"allowance\":-1,"
        "\"useRule\":false},\"useToday\":true,\"kinds\":{\"3\":\"category\"}}");
    // Qualified because inside a TEST body the plain name finds the Setup() member that googletest
    // declares in testing::Test to catch a misspelt SetUp.
    lorvane::Setup setup = decodeProject(project.dump()).setup;
    EXPECT_EQ(setup.target, 6);
    EXPECT_EQ(setup.mode, Mode::category);
    EXPECT_EQ(setup.inputs, (std::set<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(setup.threshold, 25.0);
    EXPECT_EQ(setup.comparison, "\xE2\x89\xA5");
    // Stops the test here if the optional is empty, before the lines below dereference it.
    ASSERT_TRUE(setup.decision);
    EXPECT_EQ(setup.decision->capacity, 20);
    EXPECT_EQ(setup.decision->period, IntervalUnit::week);
    EXPECT_FALSE(setup.decision->minimum);
    EXPECT_EQ(setup.kinds, (std::map<int, Kind>{{3, Kind::category}}));

    project["setup"]["decision"] = nullptr;
    EXPECT_FALSE(decodeProject(project.dump()).setup.decision);
}

TEST(ProjectJson, StoredFormsOfValues) {
    Project project = test::fullProject();
    Value document = stored(project);
    EXPECT_EQ(document["id"], project.id.text());
    EXPECT_EQ(document["id"].get<std::string>().find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(document["history"][0]["date"], 0);
    // The sum is exactly representable as a double, so the fraction can be compared without a
    // tolerance.
    EXPECT_EQ(document["history"][1]["date"], 7.5e8 + 0.125);
    // Integer map keys are stored as decimal text. Both sides are parsed trees, so neither key
    // order nor 0 against 0.0 matters in this comparison.
    EXPECT_EQ(document["weights"], Value::parse(R"({"-1":0,"10":2,"2":0.5})"));
    EXPECT_EQ(document["page"], "Watched");
    EXPECT_EQ(document["setup"]["mode"], "Goal by date");
    EXPECT_EQ(document["setup"]["kinds"]["-2"], "date");
    EXPECT_EQ(document["bookmark"], "TDEAL2hvbWUvdS9kYXRhLmNzdg==");

    // Repeated array elements are accepted and collapse in the set: 4,4,1 reads as {1, 4}.
    document["exact"] = Value::parse("[4,4,1]");
    document["id"] = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";  // lower-case digits read too
    Project read = decodeProject(document.dump());
    EXPECT_EQ(read.exact, (std::set<int>{1, 4}));
    // Lower-case input comes back in upper case, the form in which identifiers are written.
    EXPECT_EQ(read.id.text(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
}

TEST(ProjectJson, UnreadableValuesNameTheirPlace) {
    struct Case {
        std::function<void(Value&)> change;
        std::string message;
    };
    // Each change hits one place in a full project, which must already hold two history entries,
    // two candidates and a decision, because nlohmann's operator[] would otherwise create nulls
    // and shift the error. Integer rules are told apart: 60.5 is not whole, while 4294967296.0 is
    // whole but equals 2^32 and is out of range. Integer keys are matched as text, so "1.0" is
    // refused even though its value is whole.
    const Case cases[] = {
        {[](Value& d) { d["weights"]["x"] = 1; }, "\"weights\" has the key \"x\""},
        {[](Value& d) { d["groupNames"]["1.0"] = "a"; }, "\"groupNames\" has the key \"1.0\""},
        {[](Value& d) { d["setup"]["kinds"]["3"] = "Number"; }, "\"setup.kinds.3\" holds the unknown value"},
        {[](Value& d) { d["page"] = "predict"; }, "\"page\" holds the unknown value \"predict\""},
        {[](Value& d) { d["history"][1]["setup"]["mode"] = "Auto"; }, "\"history[1].setup.mode\""},
        {[](Value& d) { d["setup"]["decision"]["period"] = "Year"; }, "\"setup.decision.period\""},
        {[](Value& d) { d["recipe"]["unit"] = "week"; }, "\"recipe.unit\""},
        {[](Value& d) { d["id"] = "not-a-uuid"; }, "\"id\" is not a UUID"},
        {[](Value& d) { d["originID"] = "0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D"; }, "\"originID\" is not a UUID"},
        {[](Value& d) { d["bookmark"] = "TDEA"; d["bookmark"] = "TDE"; }, "\"bookmark\" is not Base64"},
        {[](Value& d) { d["candidateSource"]["bookmark"] = "a b="; }, "\"candidateSource.bookmark\""},
        {[](Value& d) { d["candidates"][1][0] = 5; }, "\"candidates[1][0]\""},
        {[](Value& d) { d["exact"][0] = 1.5; }, "\"exact[0]\" is not an integer"},
        {[](Value& d) { d["setup"]["horizon"] = 60.5; }, "\"setup.horizon\" is not an integer"},
        {[](Value& d) { d["groups"] = 4294967296.0; }, "\"groups\" is out of range"},
        {[](Value& d) { d["cachedAttributes"]["size"]["a"] = 1; }, "\"cachedAttributes.size.a\""},
        {[](Value& d) { d["previous"]["C1"] = "0.5"; }, "\"previous.C1\""},
        {[](Value& d) { d = Value::array(); }, "the document is an array"},
    };
    for (const auto& c : cases) {
        // Encoded afresh for each case, so that one change cannot hide the error of the next.
        Value document = stored(test::fullProject());
        c.change(document);
        EXPECT_THAT(readError(document), HasSubstr(c.message)) << c.message;
    }
    // Malformed text must surface as the same Failure type as a bad value. A string literal
    // converts equally well to either readError overload, so passing it there directly would be
    // ambiguous.
    EXPECT_THAT([] {
        try {
            decodeProject("{\"id\":");
        } catch (const Failure& f) {
            return f.errorDescription();
        }
        return std::string();
    }(), HasSubstr("not valid JSON"));
}

// Unknown keys are tolerated at several depths and with values of different types, null included.
// They are not kept, so reading and saving a document loses them.
TEST(ProjectJson, UnknownKeysAreIgnoredAndDropped) {
    Project project = test::fullProject();
    Value document = stored(project);
    document["future"] = {{"a", 1}};
    document["setup"]["note"] = true;
    document["setup"]["decision"]["z"] = nullptr;
    document["history"][0]["extra"] = "x";
    document["recipe"]["more"] = 2;
    Project read = decodeProject(document.dump());
    EXPECT_EQ(read, project);
    EXPECT_EQ(encodeProject(read), encodeProject(project));
}

TEST(ProjectJson, NonFiniteNumbersAreNeverWritten) {
    // The places cover a map value, plain and optional members, and records nested in arrays,
    // because JSON has no notation for NaN or infinity wherever the number sits.
    const std::function<void(Project&, double)> places[] = {
        [](Project& p, double x) { p.previous["C1"] = x; },
        [](Project& p, double x) { p.history[1].score = x; },
        [](Project& p, double x) { p.history[0].margin = x; },
        [](Project& p, double x) { p.weights[4] = x; },
        [](Project& p, double x) { p.filter = x; },
        [](Project& p, double x) { p.setup.threshold = x; },
        [](Project& p, double x) { p.setup.decision->minimum = x; },
        [](Project& p, double x) { p.history[0].setup.terms[1].literal = x; },
    };
    for (double x : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        for (const auto& place : places) {
            Project project = test::fullProject();
            place(project, x);
            EXPECT_THROW(encodeProject(project), Failure);
        }
    }
    Project project = test::fullProject();
    project.history[1].score = std::nan("");
    try {
        encodeProject(project);
        // Reached only if encoding returned normally, which would otherwise pass unnoticed.
        ADD_FAILURE();
    } catch (const Failure& failure) {
        EXPECT_THAT(failure.errorDescription(), HasSubstr("\"history[1].score\" is not a finite number"));
    }
}

TEST(ProjectJson, DocumentsOfTheEarlierCodecReadAsItReadThem) {
    // Written by the codec before this one (on nlohmann-json) for seeded projects that
    // have every optional value present and absent, odd texts and extreme numbers.
    const std::filesystem::path folder = std::filesystem::path(LORVANE_TEST_DATA) / "projects";
    // The stored files are compared with what generatedProject builds now, so a change to what the
    // generator makes for these seeds breaks the test even when the codec is unchanged.
    for (std::uint64_t seed : {1, 2, 3, 4, 8}) {
        std::string document = test::readFile(folder / ("seed-" + std::to_string(seed) + ".json"));
        Project read = decodeProject(document);
        EXPECT_EQ(read, test::generatedProject(seed)) << seed;
        // Values are compared rather than bytes, so the text written today may differ from the
        // stored text.
        EXPECT_EQ(decodeProject(encodeProject(read)), read) << seed;
    }
    // Those documents with one value removed, replaced or added, and what the earlier
    // reader made of each: its message, or the project it read (as it wrote it again).
    std::ifstream changed(folder / "changed.txt", std::ios::binary);
    // Without this stop a file that fails to open would just give no lines to check.
    ASSERT_TRUE(changed.is_open());
    int cases = 0;
    for (std::string line; std::getline(changed, line); ++cases) {
        // A line holds verdict, expected result and document, separated by tabs. If there is no
        // tab, first is npos, first + 1 wraps to 0 and the second search fails as well, so the one
        // assertion below covers both cases.
        std::size_t first = line.find('\t'), second = line.find('\t', first + 1);
        ASSERT_NE(second, std::string::npos);
        std::string verdict = line.substr(0, first), expected = line.substr(first + 1, second - first - 1);
        std::string document = line.substr(second + 1);
        // After "read" the expected field is itself a project document; after another verdict it
        // is the exact error message. Both sides are decoded, so formatting does not count.
        if (verdict == "read") EXPECT_EQ(decodeProject(document), decodeProject(expected)) << document;
        else EXPECT_EQ(readError(document), expected) << document;
    }
    EXPECT_GT(cases, 20);
}

// ---- the codecs of the table model's and the decision's records

namespace {

template <class T>
std::string written(const T& value) {
    json::Writer out;
    json::write(out, value);
    return out.finish();
}

// The reader is local and ends with the call, so T must own its data.
template <class T>
T readBack(const std::string& document) {
    json::Reader reader;
    return json::from<T>(reader.parse(document));
}


}  // namespace

TEST(JsonReader, UnknownEnumerationTextsAreUnreadable) {
    // Texts must match exactly: a capital letter, an added letter or a leading space each makes
    // the value unknown.
    for (const char* raw : {"Number", "numbers", "", " number"})
        EXPECT_THAT(test::jsonProblem(std::string(R"({"k":")") + raw + "\"}",
                                  [](const json::In& in) { json::from<Kind>(in["k"]); }),
                    HasSubstr("unknown value"))
            << raw;
    // A number in place of the text must be refused too, but the wording is left open.
    EXPECT_NE(test::jsonProblem(R"({"k":0})", [](const json::In& in) { json::from<Kind>(in["k"]); }), "");
    // One reader serves all the parses; each value is converted before the next parse begins.
    json::Reader reader;
    for (Kind kind : allKinds) {
        json::Writer out;
        out.text(rawValue(kind));
        EXPECT_EQ(json::from<Kind>(reader.parse(out.finish())), kind);
    }
    for (IntervalUnit unit : allIntervalUnits) {
        json::Writer out;
        out.text(rawValue(unit));
        EXPECT_EQ(json::from<IntervalUnit>(reader.parse(out.finish())), unit);
    }
    // The loops above would accept whatever text rawValue gives, so this line pins one stored
    // spelling.
    EXPECT_EQ(rawValue(IntervalUnit::batch), "Whole list");
}

TEST(ColumnJson, RoundTripsWithAndWithoutBounds) {
    Column number{"Amount", Kind::number, {}, "12.5", 1.0, 40.0, false};
    Column category{"Region", Kind::category, {"East", "West"}, "East", {}, {}, true};
    for (const Column& column : {number, category}) {
        std::string document = written(column);
        EXPECT_EQ(readBack<Column>(document), column);
        // The key is written only when the optional holds a value.
        EXPECT_EQ(Value::parse(document).contains("low"), column.low.has_value());
    }
    for (const char* key : {"name", "kind", "choices", "typical", "constant"}) {
        Value v = Value::parse(written(number));
        v.erase(key);
        // Called directly, the record codec throws json::Error, whereas decodeProject reports
        // Failure.
        EXPECT_THROW(readBack<Column>(v.dump()), json::Error) << key;
    }
}

TEST(DecisionJson, RoundTripsAndNeedsEveryRequiredKey) {
    // Members are set by position, so adding or reordering members of Decision changes what these
    // values mean.
    Decision full{25, true, IntervalUnit::month, 2.5, 4, 1, 2, 3, 4, 5, 0.4, true, "Top spenders"};
    Decision bare;
    bare.period = IntervalUnit::week;
    for (const Decision& decision : {full, bare}) {
        std::string document = written(decision);
        EXPECT_EQ(readBack<Decision>(document), decision);
        Value back = Value::parse(document);
        EXPECT_EQ(back.contains("minimum"), decision.minimum.has_value());
        EXPECT_EQ(back.contains("ruleName"), decision.ruleName.has_value());
    }
    // The two optional keys, "minimum" and "ruleName", are left out of this list because erasing
    // them must not throw.
    for (const char* key : {"capacity", "percent", "period", "extra", "missed", "reference", "segment", "available",
                            "transit", "allowance", "useRule"}) {
        Value v = Value::parse(written(full));
        v.erase(key);
        EXPECT_THROW(readBack<Decision>(v.dump()), json::Error) << key;
    }
    // The unknown "extra2" holds an array, so the reader has to pass over a nested value and not
    // just a single one.
    Decision read = readBack<Decision>(
        R"({"capacity":20,"percent":false,"period":"Week","extra":1,"missed":1,"reference":-1,"segment":-1,)"
        R"("available":-1,"transit":-1,"allowance":-1,"useRule":false,"extra2":[true]})");
    EXPECT_EQ(read.capacity, 20);
    EXPECT_EQ(read.period, IntervalUnit::week);
    EXPECT_FALSE(read.minimum);
    EXPECT_FALSE(read.ruleName);
}
