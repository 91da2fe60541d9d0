/*
 * Checks the JSON layer from the bottom up: Base64 text, reading with strict types, writing, and
 * then whole columns and decisions. Most reader tests go through problem(), which parses a
 * document, hands it to a small reading function and turns a Failure into its message, so that an
 * empty string means the document was read. The reader is expected to refuse rather than convert,
 * and to name the path of the value it refused. Round trips pass through written text and not just
 * through values in memory, so the writer's output is tested with the reader.
 */
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Base/Base64.hpp"
#include "Base/Failure.hpp"
#include "Project/Json.hpp"

using namespace lorvane;
using json::In;
using json::Value;
using testing::HasSubstr;

namespace {

// The Failure message of reading, or "" when it read.
template <class Read>
std::string problem(const std::string& document, Read read) {
    // Only a Failure becomes text; another exception leaves the function and fails the test.
    // Expectations inside the reading function still count.
    try {
        Value value = json::parse(document);
        read(In(value));
    } catch (const Failure& failure) {
        return failure.errorDescription();
    }
    return "";
}

}  // namespace

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // The last vector contains a zero byte, so its length is given explicitly; a plain literal
    // would end after two bytes. Its bits also yield the '/' of the standard alphabet.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(base64Encode(bytes), text);
        EXPECT_EQ(base64Decode(text), bytes) << text;
    }
    std::string all;
    // Covers each byte value once, including zero and those that are negative as a signed char.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

TEST(Base64, RejectsUnpaddedAndForeignText) {
    // These are texts with too little padding, padding in the wrong place, two encodings joined,
    // the URL alphabet's '-' and '_', and a space; none may be decoded leniently.
    for (const char* text : {"Zg", "Zg=", "Z===", "Zm9v!A==", "=Zg=", "Zg==Zg==", "Zm-v", "Zm_v", "Zm9 "})
        EXPECT_EQ(base64Decode(text), std::nullopt) << text;
}

TEST(JsonReader, IntegersMustBeWholeNumbersOfTheRightType) {
    struct Case {
        const char* document;
        std::optional<int> value;
    };
    // An empty value means the document must be refused. 3.0 counts as whole, while 1.5, truth
    // values and quoted digits do not, and 2147483648 lies one past the largest int.
    const Case cases[] = {
        {R"({"n":1})", 1},           {R"({"n":-3})", -3},         {R"({"n":3.0})", 3},
        {R"({"n":-0})", 0},          {R"({"n":1.5})", {}},        {R"({"n":true})", {}},
        {R"({"n":false})", {}},      {R"({"n":"1"})", {}},        {R"({"n":null})", {}},
        {R"({})", {}},               {R"({"n":[1]})", {}},        {R"({"n":2147483648})", {}},
        {R"({"n":-2147483649})", {}}, {R"({"n":1e300})", {}},     {R"({"n":2147483647})", 2147483647},
    };
    for (const auto& c : cases) {
        int read = 0;
        std::string error = problem(c.document, [&](const In& in) { read = in["n"].integer(); });
        if (c.value) {
            EXPECT_EQ(error, "") << c.document;
            EXPECT_EQ(read, *c.value) << c.document;
        } else {
            // The refusal has to name the key, for a missing value just as for a wrong one.
            EXPECT_THAT(error, HasSubstr("\"n\"")) << c.document;
        }
    }
}

TEST(JsonReader, NumbersTruthValuesAndTextsAreNotConverted) {
    // A whole number may be read as a floating one; that is the one widening accepted here.
    EXPECT_EQ(problem(R"({"x":2})", [](const In& in) { EXPECT_EQ(in["x"].number(), 2.0); }), "");
    EXPECT_EQ(problem(R"({"x":-2.5e-3})", [](const In& in) { EXPECT_EQ(in["x"].number(), -2.5e-3); }), "");
    for (const char* bad : {R"({"x":true})", R"({"x":"2"})", R"({"x":null})", R"({"x":{}})"})
        EXPECT_NE(problem(bad, [](const In& in) { in["x"].number(); }), "") << bad;
    for (const char* bad : {R"({"x":1})", R"({"x":0})", R"({"x":"true"})"})
        EXPECT_NE(problem(bad, [](const In& in) { in["x"].truth(); }), "") << bad;
    for (const char* bad : {R"({"x":1})", R"({"x":false})", R"({"x":["a"]})"})
        EXPECT_NE(problem(bad, [](const In& in) { in["x"].text(); }), "") << bad;
    // One wrong element spoils the whole list, even after good ones.
    EXPECT_NE(problem(R"({"x":["a",1]})", [](const In& in) { in["x"].strings(); }), "");
    EXPECT_NE(problem(R"({"x":[["a"],"b"]})", [](const In& in) { in["x"].rows(); }), "");
    // Asking an array for a key is a failure in itself, before a value is converted.
    EXPECT_NE(problem(R"([1])", [](const In& in) { in["x"]; }), "");
}

TEST(JsonReader, OptionalKeysAreAbsentWhenMissingOrNull) {
    Value value = json::parse(R"({"a":null,"b":0})");
    In in(value);
    EXPECT_FALSE(in.find("a"));
    EXPECT_FALSE(in.find("c"));
    // Zero is a present value: find() answers whether the key holds something other than null, not
    // whether that is true.
    ASSERT_TRUE(in.find("b"));
    EXPECT_EQ(in.find("b")->integer(), 0);
}

TEST(JsonReader, TheMessageNamesThePlaceOfTheFirstProblem) {
    std::string error = problem(R"({"a":{"b":[{"c":1},{"c":true}]}})", [](const In& in) {
        In a = in["a"];
        In b = a["b"];
        // The first element reads well, so the failure comes from index 1 and the path must be
        // a.b[1].c.
        for (std::size_t i = 0; i < b.array().size(); ++i) {
            In item = b.element(i);
            item["c"].integer();
        }
    });
    EXPECT_THAT(error, HasSubstr("\"a.b[1].c\""));
    EXPECT_THAT(error, HasSubstr("not an integer"));
    EXPECT_THAT(problem(R"({"a":{}})", [](const In& in) {
                    In a = in["a"];
                    // The lookup alone raises the failure; no conversion follows it.
                    a["kinds"];
                }), HasSubstr("\"a.kinds\" is missing"));
    EXPECT_THAT(problem(R"({"a":)", [](const In&) {}), HasSubstr("not valid JSON"));
    // The byte 0xFF never occurs in UTF-8, so the text is not valid JSON even though its quotes
    // and braces match.
    EXPECT_THAT(problem("{\"a\":\"\xff\"}", [](const In&) {}), HasSubstr("not valid JSON"));
    // A double ends near 1.8e308, so 1e400 would become infinity; it is refused while parsing,
    // before the reading function runs.
    EXPECT_THAT(problem(R"({"a":1e400})", [](const In&) {}), HasSubstr("out of range"));
    EXPECT_THAT(problem(R"({"a":[-1e999]})", [](const In&) {}), HasSubstr("out of range"));
}

TEST(JsonReader, IntegerKeyedMapsNeedDecimalKeys) {
    std::map<int, double> weights;
    EXPECT_EQ(problem(R"({"w":{"2":0.5,"10":2,"-1":3}})",
                      [&](const In& in) { weights = in["w"].integerMap<std::map<int, double>>(
                                              [](const In& v) { return v.number(); }); }),
              "");
    // The keys are compared as numbers, so -1, 2 and 10 come in that order whatever their order in
    // the text.
    EXPECT_EQ(weights, (std::map<int, double>{{-1, 3.0}, {2, 0.5}, {10, 2.0}}));
    // The whole key must be a plain decimal int: no space, plus sign, fraction or hexadecimal
    // form, and nothing beyond the range of int.
    for (const char* key : {"x", "", "1.5", " 1", "1 ", "+1", "0x1", "99999999999"}) {
        std::string document = std::string(R"({"w":{")") + key + R"(":1}})";
        EXPECT_THAT(problem(document, [](const In& in) {
                        in["w"].integerMap<std::map<int, double>>([](const In& v) { return v.number(); });
                    }),
                    HasSubstr("which is not an integer"))
            << key;
    }
}

TEST(JsonReader, SetsDropDuplicates) {
    std::set<int> exact;
    // The message is not looked at: had reading failed, the set would be empty and the next line
    // would tell.
    problem(R"({"e":[4,4,1]})", [&](const In& in) { exact = in["e"].integerSet<std::set<int>>(); });
    EXPECT_EQ(exact, (std::set<int>{1, 4}));
    EXPECT_NE(problem(R"({"e":[1,"2"]})", [](const In& in) { in["e"].integerSet<std::set<int>>(); }), "");
}

TEST(JsonReader, UnknownEnumerationTextsAreUnreadable) {
    // Near misses in case, number or spacing are not forgiven.
    for (const char* raw : {"Number", "numbers", "", " number"})
        EXPECT_THAT(problem(std::string(R"({"k":")") + raw + "\"}",
                            [](const In& in) { json::from<Kind>(in["k"]); }),
                    HasSubstr("unknown value"))
            << raw;
    EXPECT_NE(problem(R"({"k":0})", [](const In& in) { json::from<Kind>(in["k"]); }), "");
    // Going over the full lists means a value added to an enumeration is tested without a change
    // here.
    for (Kind kind : allKinds) {
        Value v = json::toJson(kind);
        EXPECT_EQ(json::from<Kind>(In(v)), kind);
    }
    for (IntervalUnit unit : allIntervalUnits) {
        Value v = json::toJson(unit);
        EXPECT_EQ(json::from<IntervalUnit>(In(v)), unit);
    }
    EXPECT_EQ(json::toJson(IntervalUnit::batch), "Whole list");
}

TEST(JsonWriter, RefusesNonFiniteNumbersAndNamesThem) {
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double x : bad) {
        // The first history entry is an empty object, so the bad score sits at index 1 and the
        // message must say history[1].score.
        Value document = {{"name", "a"}, {"history", Value::array({Value::object(), Value{{"score", x}}})}};
        try {
            json::write(document);
            // Reached only when write() returned, which for these three values is the error.
            ADD_FAILURE() << "wrote " << x;
        } catch (const Failure& failure) {
            EXPECT_THAT(failure.errorDescription(), HasSubstr("\"history[1].score\""));
        }
    }
    Value map = {{"previous", {{"A1", 1.0}, {"B2", std::nan("")}}}};
    EXPECT_THROW(json::write(map), Failure);
    EXPECT_EQ(json::write(Value{{"a", 1.5}, {"b", Value::array({1, "x"})}}), R"({"a":1.5,"b":[1,"x"]})");
}

TEST(JsonWriter, WritesWhatTheReaderReadsBack) {
    Value document = {{"bytes", json::bytesValue(std::string("\x00\x01\xfe", 3))},
                      {"rows", json::rowsValue({{"a", ""}, {}, {"é", "\"q\""}})},
                      {"w", json::integerMapValue(std::map<int, double>{{-1, 0.25}, {3, 2}},
                                                  [](double v) { return v; })},
                      {"set", json::setValue(std::set<int>{5, 1})},
                      {"x", 0.1 + 0.2}};
    Value back = json::parse(json::write(document));
    In in(back);
    EXPECT_EQ(in["bytes"].bytes(), std::string("\x00\x01\xfe", 3));
    EXPECT_EQ(in["rows"].rows(), (std::vector<std::vector<std::string>>{{"a", ""}, {}, {"é", "\"q\""}}));
    auto weights = in["w"].integerMap<std::map<int, double>>([](const In& v) { return v.number(); });
    EXPECT_EQ(weights, (std::map<int, double>{{-1, 0.25}, {3, 2.0}}));
    EXPECT_EQ(in["set"].integerSet<std::set<int>>(), (std::set<int>{1, 5}));
    // The sum is not exactly 0.3, so equality holds only if the number is written with enough
    // digits to give the same double back.
    EXPECT_EQ(in["x"].number(), 0.1 + 0.2);
    // JSON keys are text, so the integers appear in quotes. The expected piece stops after the 2
    // and so matches both 2 and 2.0.
    EXPECT_THAT(json::write(document), HasSubstr(R"("w":{"-1":0.25,"3":2)"));
    EXPECT_NE(problem(R"({"b":"Zg="})", [](const In& in) { in["b"].bytes(); }), "");
}

TEST(ColumnJson, RoundTripsWithAndWithoutBounds) {
    Column number{"Amount", Kind::number, {}, "12.5", 1.0, 40.0, false};
    Column category{"Region", Kind::category, {"East", "West"}, "East", {}, {}, true};
    for (const Column& column : {number, category}) {
        Value back = json::parse(json::write(json::toJson(column)));
        EXPECT_EQ(json::from<Column>(In(back)), column);
        // An absent bound is left out of the document; a present one is written under its key.
        EXPECT_EQ(back.contains("low"), column.low.has_value());
    }
    // Each of these keys is required, even choices, which is empty for this column. The bounds are
    // not listed because they may be absent.
    for (const char* key : {"name", "kind", "choices", "typical", "constant"}) {
        Value v = json::toJson(number);
        v.erase(key);
        EXPECT_THROW(json::from<Column>(In(v)), Failure) << key;
    }
}

TEST(DecisionJson, RoundTripsAndNeedsEveryRequiredKey) {
    // Sets each field, with differing values in neighbouring ones, so that two swapped keys would
    // break the equality.
    Decision full{25, true, IntervalUnit::month, 2.5, 4, 1, 2, 3, 4, 5, 0.4, true, "Top spenders"};
    Decision bare;
    bare.period = IntervalUnit::week;
    for (const Decision& decision : {full, bare}) {
        Value back = json::parse(json::write(json::toJson(decision)));
        EXPECT_EQ(json::from<Decision>(In(back)), decision);
        EXPECT_EQ(back.contains("minimum"), decision.minimum.has_value());
        EXPECT_EQ(back.contains("ruleName"), decision.ruleName.has_value());
    }
    // minimum and ruleName are not in this list: a decision without them is still complete.
    for (const char* key : {"capacity", "percent", "period", "extra", "missed", "reference", "segment", "available",
                            "transit", "allowance", "useRule"}) {
        Value v = json::toJson(full);
        v.erase(key);
        EXPECT_THROW(json::from<Decision>(In(v)), Failure) << key;
    }
    // A stored document with an unknown key, extra2, must still be read, and the two optional
    // fields it lacks stay empty.
    Value stored = json::parse(
        R"({"capacity":20,"percent":false,"period":"Week","extra":1,"missed":1,"reference":-1,"segment":-1,)"
        R"("available":-1,"transit":-1,"allowance":-1,"useRule":false,"extra2":[true]})");
    Decision read = json::from<Decision>(In(stored));
    EXPECT_EQ(read.capacity, 20);
    EXPECT_EQ(read.period, IntervalUnit::week);
    EXPECT_FALSE(read.minimum);
    EXPECT_FALSE(read.ruleName);
}
