/*
 * Exercises the base64 functions and the JSON reader, writer and error type on small documents,
 * comparing values, whole messages or parts of them. Most reading tests pass a document and a
 * callback to test::jsonProblem and compare the message it returns, where "" means that nothing
 * went wrong. Writing tests drive a Writer through nested begin and end calls, and finish() then
 * yields the text. The round-trip tests parse that text with a json::Reader and compare it with
 * what went in. In two places nlohmann's parser serves as a second opinion on the same text.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Base/Base64.hpp"
#include "Base/Json.hpp"
#include "JsonProblem.hpp"

using namespace lorvane;
using json::In;
using json::Writer;
using testing::HasSubstr;
// Documents are edited with an independent JSON library.
using Edit = nlohmann::json;

namespace {


// The problem of writing with its place, or "" when it wrote.
template <class Write>
std::string writeProblem(Write write) {
    try {
        // Both the calls made by the callback and finish() run inside the try, so a problem raised
        // at either point comes back as a message.
        Writer out;
        write(out);
        out.finish();
    } catch (const json::Error& error) {
        return error.what();
    }
    return "";
}

}  // namespace

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // The last vector has an explicit length, because a plain literal would end at its zero byte.
    // Its bits regroup into the values 63, 63, 56 and 0, which gives "//4A" and so covers the
    // slash and a zero byte.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(base64Encode(bytes), text);
        EXPECT_EQ(base64Decode(text), bytes) << text;
    }
    std::string all;
    // The counter is an int because a char could not reach 256. The 256 bytes are 85 groups of
    // three and one left over, so the encoding ends in padding too.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

TEST(Base64, RejectsUnpaddedAndForeignText) {
    // The faults differ: missing padding, too much of it, a foreign character, padding at the
    // front or in the middle, the "-" and "_" of the URL alphabet, and a trailing space. The
    // decoder answers each with nullopt, not with the part it could read.
    for (const char* text : {"Zg", "Zg=", "Z===", "Zm9v!A==", "=Zg=", "Zg==Zg==", "Zm-v", "Zm_v", "Zm9 "})
        EXPECT_EQ(base64Decode(text), std::nullopt) << text;
}

TEST(JsonReader, IntegersMustBeWholeNumbersOfTheRightType) {
    struct Case {
        const char* document;
        // Empty when reading must fail.
        std::optional<int> value;
    };
    // What counts is the value, not the spelling: 3.0 is read as 3, while 1.5 is refused.
    // 2147483647 is the largest 32-bit int, and the cases 2147483648 and -2147483649 lie just one
    // step outside the range.
    const Case cases[] = {
        {R"({"n":1})", 1},           {R"({"n":-3})", -3},         {R"({"n":3.0})", 3},
        {R"({"n":-0})", 0},          {R"({"n":1.5})", {}},        {R"({"n":true})", {}},
        {R"({"n":false})", {}},      {R"({"n":"1"})", {}},        {R"({"n":null})", {}},
        {R"({})", {}},               {R"({"n":[1]})", {}},        {R"({"n":2147483648})", {}},
        {R"({"n":-2147483649})", {}}, {R"({"n":1e300})", {}},     {R"({"n":2147483647})", 2147483647},
    };
    for (const auto& c : cases) {
        int read = 0;
        std::string error = test::jsonProblem(c.document, [&](const In& in) { read = in["n"].integer(); });
        if (c.value) {
            EXPECT_EQ(error, "") << c.document;
            EXPECT_EQ(read, *c.value) << c.document;
        } else {
            // Wrong type, fraction, overflow and missing key share one requirement: the message
            // names the key in quotes.
            EXPECT_THAT(error, HasSubstr("\"n\"")) << c.document;
        }
    }
}

TEST(JsonReader, NumbersTruthValuesAndTextsAreNotConverted) {
    // The inner expectation checks the value and the outer one that nothing was thrown. A number
    // written without a fraction is still readable as a double.
    EXPECT_EQ(test::jsonProblem(R"({"x":2})", [](const In& in) { EXPECT_EQ(in["x"].number(), 2.0); }), "");
    EXPECT_EQ(test::jsonProblem(R"({"x":-2.5e-3})", [](const In& in) { EXPECT_EQ(in["x"].number(), -2.5e-3); }), "");
    for (const char* bad : {R"({"x":true})", R"({"x":"2"})", R"({"x":null})", R"({"x":{}})"})
        EXPECT_NE(test::jsonProblem(bad, [](const In& in) { in["x"].number(); }), "") << bad;
    // 1 and 0 do not stand in for true and false, nor does the text "true".
    for (const char* bad : {R"({"x":1})", R"({"x":0})", R"({"x":"true"})"})
        EXPECT_NE(test::jsonProblem(bad, [](const In& in) { in["x"].truth(); }), "") << bad;
    for (const char* bad : {R"({"x":1})", R"({"x":false})", R"({"x":["a"]})"})
        EXPECT_NE(test::jsonProblem(bad, [](const In& in) { in["x"].text(); }), "") << bad;
    // One element of the wrong type fails the whole list. In the next case "b" stands where a row
    // is expected.
    EXPECT_NE(test::jsonProblem(R"({"x":["a",1]})", [](const In& in) { in["x"].strings(); }), "");
    EXPECT_NE(test::jsonProblem(R"({"x":[["a"],"b"]})", [](const In& in) { in["x"].rows(); }), "");
    // The lookup itself throws on an array, before any value is read from it.
    EXPECT_NE(test::jsonProblem(R"([1])", [](const In& in) { in["x"]; }), "");
}

TEST(JsonReader, OptionalKeysAreAbsentWhenMissingOrNull) {
    json::Reader reader;
    In in = reader.parse(R"({"a":null,"b":0})");
    EXPECT_FALSE(in.find("a"));
    EXPECT_FALSE(in.find("c"));
    // The value is 0, yet the key counts as present: the test is for presence, not for the value.
    // It is an ASSERT because the next line dereferences the result.
    ASSERT_TRUE(in.find("b"));
    EXPECT_EQ(in.find("b")->integer(), 0);
}

TEST(JsonReader, TheMessageNamesThePlaceOfTheFirstProblem) {
    // The place grows with each step down: keys are joined by dots and elements add their index
    // from 0. The first element reads well and the second holds true, so the place is a.b[1].c.
    std::string error = test::jsonProblem(R"({"a":{"b":[{"c":1},{"c":true}]}})", [](const In& in) {
        In a = in["a"];
        In b = a["b"];
        b.eachElement([](const In& item) { item["c"].integer(); });
    });
    EXPECT_THAT(error, HasSubstr("\"a.b[1].c\""));
    EXPECT_THAT(error, HasSubstr("not an integer"));
    EXPECT_THAT(test::jsonProblem(R"({"a":{}})", [](const In& in) {
                    In a = in["a"];
                    a["kinds"];
                }), HasSubstr("\"a.kinds\" is missing"));
    // Bad syntax, bad UTF-8 and numbers too large for a double are found while parsing, so these
    // callbacks have nothing to do.
    EXPECT_THAT(test::jsonProblem(R"({"a":)", [](const In&) {}), HasSubstr("not valid JSON"));
    EXPECT_THAT(test::jsonProblem("{\"a\":\"\xff\"}", [](const In&) {}), HasSubstr("not valid JSON"));
    EXPECT_THAT(test::jsonProblem(R"({"a":1e400})", [](const In&) {}), HasSubstr("out of range"));
    EXPECT_THAT(test::jsonProblem(R"({"a":[-1e999]})", [](const In&) {}), HasSubstr("out of range"));
}

TEST(JsonReader, IntegerKeyedMapsNeedDecimalKeys) {
    std::map<int, double> weights;
    // The keys are JSON texts that are turned into ints, so "-1" with a leading minus is accepted.
    EXPECT_EQ(test::jsonProblem(R"({"w":{"2":0.5,"10":2,"-1":3}})",
                      [&](const In& in) { weights = in["w"].integerMap<std::map<int, double>>(
                                              [](const In& v) { return v.number(); }); }),
              "");
    EXPECT_EQ(weights, (std::map<int, double>{{-1, 3.0}, {2, 0.5}, {10, 2.0}}));
    // Only plain decimal digits with an optional minus pass: no spaces, plus sign, fraction or hex
    // prefix. The last key is decimal but too large for an int, and it gets the same message.
    for (const char* key : {"x", "", "1.5", " 1", "1 ", "+1", "0x1", "99999999999"}) {
        // The key is spliced in as it stands, which works because none of them needs escaping.
        // With 1.5 the document is {"w":{"1.5":1}}.
        std::string document = std::string(R"({"w":{")") + key + R"(":1}})";
        EXPECT_THAT(test::jsonProblem(document, [](const In& in) {
                        in["w"].integerMap<std::map<int, double>>([](const In& v) { return v.number(); });
                    }),
                    HasSubstr("which is not an integer"))
            << key;
    }
}

TEST(JsonReader, SetsDropDuplicates) {
    std::set<int> exact;
    // The message is not compared here, but a failed read would leave the set empty and the next
    // line would catch it.
    test::jsonProblem(R"({"e":[4,4,1]})", [&](const In& in) { exact = in["e"].integerSet<std::set<int>>(); });
    EXPECT_EQ(exact, (std::set<int>{1, 4}));
    EXPECT_NE(test::jsonProblem(R"({"e":[1,"2"]})", [](const In& in) { in["e"].integerSet<std::set<int>>(); }), "");
}

// Callers word the message themselves, so the place and the problem come apart: no place for a
// text that is not JSON, an empty one for the root.
TEST(JsonError, CarriesThePlaceAndTheProblemApart) {
    // Returns a copy of the error, so that it can be examined after the reader and the handler are
    // gone. An empty optional means that reading succeeded.
    auto readError = [](const std::string& document, const std::function<void(const In&)>& read) {
        json::Reader reader;
        try {
            read(reader.parse(document));
        } catch (const json::Error& error) {
            // Both returns spell out the optional type, because a lambda without a declared return
            // type needs the same type from every return.
            return std::optional<json::Error>(error);
        }
        return std::optional<json::Error>();
    };
    struct Case {
        std::string document;
        std::function<void(const In&)> read;
        std::optional<std::string> path;
        // described is the full what() text, which puts a subject before the problem: "it" without
        // a path, "the document" for the root, otherwise the path in quotes. The first document is
        // 5 bytes long and ends too soon, hence byte 6.
        std::string problem, described;
    } cases[] = {
        {R"({"a":)", [](const In&) {}, std::nullopt, "is not valid JSON (at byte 6)", "it is not valid JSON (at byte 6)"},
        {"[1]", [](const In& in) { in["x"]; }, "", "is an array, not an object", "the document is an array, not an object"},
        {R"({"a":{"b":true}})", [](const In& in) {
             const In a = in["a"];
             a["b"].integer();
         }, "a.b", "is true or false, not an integer",
         "\"a.b\" is true or false, not an integer"},
    };
    for (const auto& c : cases) {
        auto error = readError(c.document, c.read);
        // An ASSERT, since the lines below dereference the error.
        ASSERT_TRUE(error) << c.document;
        EXPECT_EQ(error->path(), c.path) << c.document;
        EXPECT_EQ(error->problem(), c.problem) << c.document;
        EXPECT_STREQ(error->what(), c.described.c_str()) << c.document;
    }
    Writer out;
    out.beginArray();
    // Takes index 0, so the NaN that follows is reported at [1].
    out.number(1);
    try {
        out.number(std::nan(""));
        ADD_FAILURE() << "a NaN was written";
    } catch (const json::Error& error) {
        // path() gives the bare place; the quotes around it belong to what().
        EXPECT_EQ(error.path(), "[1]");
        EXPECT_EQ(error.problem(), "is not a finite number");
    }
}

TEST(JsonWriter, RefusesNonFiniteNumbersAndNamesThem) {
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double x : bad) {
        std::string error = writeProblem([&](Writer& out) {
            out.beginObject();
            out.member("name", "a");
            out.key("history");
            out.beginArray();
            // This empty object takes index 0 of the array, so the bad score sits in element 1.
            // The writer has to count finished elements to name it.
            out.beginObject();
            out.endObject();
            out.beginObject();
            out.member("score", x);
            out.endObject();
            out.endArray();
            out.endObject();
        });
        EXPECT_THAT(error, HasSubstr("\"history[1].score\"")) << x;
    }
    EXPECT_THAT(writeProblem([](Writer& out) {
                    out.beginObject();
                    out.key("previous");
                    // A map's entries are named by their keys. A1 is finite and goes through, so
                    // the message must point at B2.
                    out.textMap(std::map<std::string, double>{{"A1", 1.0}, {"B2", std::nan("")}},
                                [](Writer& w, double v) { w.number(v); });
                    out.endObject();
                }),
                HasSubstr("\"previous.B2\""));
    EXPECT_THAT(writeProblem([](Writer& out) {
                    out.beginArray();
                    out.number(1);
                    out.number(HUGE_VAL);
                    out.endArray();
                }),
                HasSubstr("\"[1]\""));
    // The good case for contrast: member() writes a key and its value at once, while key() leaves
    // the value to the next call. The output has no spaces.
    Writer out;
    out.beginObject();
    out.member("a", 1.5);
    out.key("b");
    out.beginArray();
    out.integer(1);
    out.text("x");
    out.endArray();
    out.endObject();
    EXPECT_EQ(out.finish(), R"({"a":1.5,"b":[1,"x"]})");
}

TEST(JsonWriter, WritesWhatTheReaderReadsBack) {
    Writer out;
    out.beginObject();
    out.key("bytes");
    // The explicit length keeps the leading zero byte, which would otherwise make the text empty.
    out.bytes(std::string("\x00\x01\xfe", 3));
    out.key("rows");
    // An empty cell, an empty row and a cell with quotes in it must all come back as distinct
    // things.
    out.rows({{"a", ""}, {}, {"é", "\"q\""}});
    out.key("w");
    out.integerMap(std::map<int, double>{{-1, 0.25}, {3, 2}}, [](Writer& w, double v) { w.number(v); });
    out.key("set");
    out.integers(std::set<int>{5, 1});
    // The sum is not the double nearest to 0.3, so a writer that rounded to fewer digits would
    // fail the exact comparison below.
    out.member("x", 0.1 + 0.2);
    out.endObject();
    std::string document = out.finish();
    json::Reader reader;
    In in = reader.parse(document);
    EXPECT_EQ(in["bytes"].bytes(), std::string("\x00\x01\xfe", 3));
    EXPECT_EQ(in["rows"].rows(), (std::vector<std::vector<std::string>>{{"a", ""}, {}, {"é", "\"q\""}}));
    auto weights = in["w"].integerMap<std::map<int, double>>([](const In& v) { return v.number(); });
    EXPECT_EQ(weights, (std::map<int, double>{{-1, 0.25}, {3, 2.0}}));
    EXPECT_EQ(in["set"].integerSet<std::set<int>>(), (std::set<int>{1, 5}));
    EXPECT_EQ(in["x"].number(), 0.1 + 0.2);
    // The expected text stops right after the 2, which leaves open whether a fraction such as .0
    // follows.
    EXPECT_THAT(document, HasSubstr(R"("w":{"-1":0.25,"3":2)"));
    // bytes() refuses text that is not proper base64; here one padding sign is missing.
    EXPECT_NE(test::jsonProblem(R"({"b":"Zg="})", [](const In& in) { in["b"].bytes(); }), "");
}

TEST(JsonReader, LongWholeNumbersReadAsDoublesAndOtherNumbersAsWritten) {
    struct Case {
        const char* number;
        std::optional<double> value;  // nothing: unreadable
        // Part of the message expected when there is no value.
        const char* problem;
    };
    // The two long numbers do not fit 64 bits and are rounded to the nearest double.
    // 18446744073709551615 is the largest unsigned 64-bit value. A number too small for a double,
    // 1e-400, becomes 0 without an error, while one too large is refused.
    const Case cases[] = {
        {"123456789012345678901234567890", 123456789012345678901234567890.0, ""},
        {"-98765432109876543210", -98765432109876543210.0, ""},
        {"18446744073709551615", 18446744073709551615.0, ""},
        {"1e-400", 0.0, ""},
        {"01", {}, "not valid JSON"},
        {"1.", {}, "not valid JSON"},
        {"-", {}, "not valid JSON"},
        {"1e400", {}, "out of range"},
        {"-1e400", {}, "out of range"},
    };
    for (const auto& c : cases) {
        // Before and after a wide integer elsewhere, which takes the reader's second pass.
        for (const char* around : {R"({"x":%,"y":[1]})", R"({"y":[123456789012345678901234567890],"x":%})"}) {
            std::string document(around);
            // The % marks where the number goes, so 01 gives {"x":01,"y":[1]} in the first frame.
            document.replace(document.find('%'), 1, c.number);
            double read = 0;
            std::string error = test::jsonProblem(document, [&](const In& in) { read = in["x"].number(); });
            if (c.value) {
                EXPECT_EQ(error, "") << document;
                EXPECT_EQ(read, *c.value) << document;
            } else {
                EXPECT_THAT(error, HasSubstr(c.problem)) << document;
            }
        }
    }
    // Digits inside texts are texts, and a wide integer is still no integer.
    EXPECT_EQ(test::jsonProblem(R"({"s":"1e400","k":{"123456789012345678901234567890":1}})", [](const In& in) {
                  EXPECT_EQ(in["s"].text(), "1e400");
              }), "");
    // integer() must not fall back on the rounded double that number() would give.
    EXPECT_THAT(test::jsonProblem(R"({"n":123456789012345678901234567890})", [](const In& in) { in["n"].integer(); }),
                HasSubstr("\"n\" is out of range"));
}

TEST(JsonReader, FindsKeysInAnyOrderAndReadsTheFirstOfTwins) {
    // The keys are asked for in another order than they are written, and b occurs twice, with 2
    // first and 20 last.
    std::string error = test::jsonProblem(R"({"c":3,"b":2,"a":1,"b":20})", [](const In& in) {
        EXPECT_EQ(in["a"].integer(), 1);
        EXPECT_EQ(in["b"].integer(), 2);
        EXPECT_EQ(in["c"].integer(), 3);
        EXPECT_EQ(in["a"].integer(), 1);  // again, behind the last one found
        EXPECT_FALSE(in.find("d"));
        // Asked again after a search that found nothing, b must still be 2 and not its twin's 20.
        EXPECT_EQ(in["b"].integer(), 2);
    });
    EXPECT_EQ(error, "");
    // The twin stands behind the cursor only after the first one was found.
    EXPECT_EQ(test::jsonProblem(R"({"a":1,"b":2,"a":3})", [](const In& in) {
                  EXPECT_EQ(in["a"].integer(), 1);
                  EXPECT_EQ(in["a"].integer(), 1);
                  EXPECT_EQ(in["b"].integer(), 2);
                  // Right after b the document has the second a, so a search that simply went on
                  // from there would give 3. The answer must stay 1.
                  EXPECT_EQ(in["a"].integer(), 1);
              }), "");
    std::map<int, double> weights;
    // Integer maps follow the same rule: of two equal keys the first value, 5, is kept.
    test::jsonProblem(R"({"w":{"1":5,"1":6}})", [&](const In& in) {
        weights = in["w"].integerMap<std::map<int, double>>([](const In& v) { return v.number(); });
    });
    EXPECT_EQ(weights, (std::map<int, double>{{1, 5.0}}));
}

TEST(JsonWriter, TextsAndNumbersReadBackExactly) {
    std::string every;
    // Covers the control characters, the quote and the backslash, all of which need escaping. Zero
    // is left to the text "a\0b", which has an explicit length.
    for (int c = 1; c < 128; ++c) every += static_cast<char>(c);
    // The lengths vary from 0 past 8 and 16 to 100 quotes, each of which needs an escape. The e
    // with a separate accent must come back as two characters, not composed into one.
    const std::string texts[] = {every, std::string("a\0b", 3), "\xE2\x80\xA8\xF0\x9F\x98\x80", "e\xCC\x81",
                                 std::string(100, '"'), "", "short", "exactly8", "sixteen-bytes-16", "\\\\"};
    // Includes negative zero, the smallest subnormal double and both ends of the finite range.
    const double numbers[] = {0.1, 1.0 / 3, -0.0, 1e21, 1e22, 123456789012345678.0, 5e-324, 2.5e-308,
                              std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 1e16, 42};
    Writer out;
    out.beginObject();
    out.key("texts");
    out.beginArray();
    for (const std::string& text : texts) out.text(text);
    out.endArray();
    out.key("numbers");
    out.beginArray();
    for (double number : numbers) out.number(number);
    out.endArray();
    out.endObject();
    std::string document = out.finish();
    EXPECT_EQ(Edit::parse(document)["texts"][0], every);  // an independent reader agrees
    json::Reader reader;
    In in = reader.parse(document);
    In readTexts = in["texts"];
    In readNumbers = in["numbers"];
    std::size_t i = 0;
    // Elements arrive in document order, so one running index is enough to pair them with the
    // source array. It is set back to 0 before the numbers.
    readTexts.eachElement([&](const In& text) { EXPECT_EQ(text.text(), texts[i++]); });
    i = 0;
    readNumbers.eachElement([&](const In& number) {
        double value = number.number();
        EXPECT_EQ(value, numbers[i]);
        // -0.0 == 0.0 holds, so only the sign bit shows that the minus survived.
        EXPECT_EQ(std::signbit(value), std::signbit(numbers[i]));
        ++i;
    });
    // Numbers are written with just enough digits to read back the same. Doubles near
    // 123456789012345678 lie 16 apart, so 123456789012345680.0 names the same one.
    EXPECT_THAT(document, HasSubstr("[0.1,0.3333333333333333,-0.0,1e+21,1e+22,123456789012345680.0,"));
}

TEST(JsonWriter, InvalidUtf8IsReplacedSoTheDocumentStaysReadable) {
    Writer out;
    out.beginArray();
    // The literal is split because the "e" of "end" would otherwise be read as another hex digit
    // of the escape.
    out.text("ok\xFF" "end");
    out.text("\xC3");
    // A surrogate encoded in UTF-8. Its three bytes are replaced one by one, so three replacement
    // characters (EF BF BD) are expected, not one.
    out.text("\xED\xA0\x80");
    out.endArray();
    std::string document = out.finish();
    json::Reader reader;
    std::vector<std::string> read = reader.parse(document).strings();
    EXPECT_EQ(read, (std::vector<std::string>{"ok\xEF\xBF\xBD" "end", "\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}));
}

TEST(JsonReader, TextsReadAsJsonHasThemOrAreNotJson) {
    struct Case {
        const char* inside;  // between the quotes, as it stands in the document
        std::optional<std::string> text;  // nothing: not JSON
    };
    // Doubled backslashes leave the escape for the JSON reader to resolve. In the first case the
    // pair d83d and de00 combines to 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600, which is F0 9F 98
    // 80 in UTF-8.
    const Case cases[] = {
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\u0000", std::string("\0", 1)},
        {"\\u00e9\\n\\t\\\"\\\\\\/", "\xC3\xA9\n\t\"\\/"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\\ud800", {}},          // a lone high surrogate
        {"\\udc00", {}},          // a lone low surrogate
        {"\\x", {}},              // not an escape
        {"\t", {}},               // control characters must be escaped
        {"\xC0\xAF", {}},         // an overlong form
        {"\xED\xA0\x80", {}},     // a surrogate in UTF-8
        {"\xF4\x90\x80\x80", {}}, // beyond U+10FFFF
        {"\xE2\x82", {}},         // cut short
    };
    for (const auto& c : cases) {
        std::string document = std::string(R"({"t":")") + c.inside + "\"}";
        std::string read;
        std::string error = test::jsonProblem(document, [&](const In& in) { read = in["t"].text(); });
        if (c.text) {
            EXPECT_EQ(error, "") << c.inside;
            EXPECT_EQ(read, *c.text) << c.inside;
        } else {
            EXPECT_THAT(error, HasSubstr("not valid JSON")) << c.inside;
        }
    }
}

TEST(JsonReader, TextThatIsNotJsonIsNamedByTheByteWhereItStops) {
    // The byte an independent reader names for each (its place from 1; the length
    // + 1 when the text ends too soon).
    const char* documents[] = {
        "", "   ", "{", "[", "{\"id\":", "{\"a\":1,}", "[1,]", "{,}", "[1 2]", "{\"a\" 1}", "{1:2}", "[1]]",
        "{\"a\":1}x", "{\"a\":1} \"b\"", "{\"a\":1 \"b\"}", "{\"a\":true false}", "[tru]", "nul", "not a project",
        "{\"a\":01}", "[1.]", "[-]", "{\"a\":1e}", "[1e+]", "[00]", "[-01]", "[\"\\u12\"]", "[\"\\ud800\"]",
        "[\"\\udc00\"]", "[\"\\ud800\\u0041\"]", "[\"\\x\"]", "[\"a\tb\"]", "[\"\xff\"]", "[\"a\xC3\"]",
        "[\"\xE0\x80\x80\"]", "[\"\xED\xA0\x80\"]", "[\"\xF4\x90\x80\x80\"]", "{\"k\":[1,2,{\"x\":nul}]}",
    };
    for (const char* document : documents) {
        // Bytes are counted from 1, and even the empty text is named at byte 1. So 0 can only mean
        // that the independent parser accepted the document, which the ASSERT below rules out.
        std::size_t expected = 0;
        try {
            Edit parsed = Edit::parse(document);
        } catch (const Edit::parse_error& error) {
            expected = error.byte;
        }
        ASSERT_NE(expected, 0u) << document;
        // The whole message is compared, so both the wording and the byte must match.
        EXPECT_EQ(test::jsonProblem(document, [](const In&) {}), "it is not valid JSON (at byte " + std::to_string(expected) + ")")
            << document;
    }
}
