// The simdjson reader and our writer against the codec they replace, on seeded
// projects and on those projects' documents changed one value at a time.
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Base/Failure.hpp"
#include "Base/Seeded.hpp"
#include "Project/LegacyJson.hpp"
#include "Project/ProjectJson.hpp"
#include "ProjectGenerator.hpp"

using namespace lorvane;
using Edit = nlohmann::json;

namespace {

// Holds either the decoded project with an empty error, or no project and the message, so two
// readers can be compared field by field.
struct Outcome {
    std::optional<Project> project;
    std::string error;
};

// The old messages named a byte position for text that is not JSON; simdjson does not.
std::string withoutPosition(std::string message) {
    // The space before the bracket goes too and the full stop stays: "not valid JSON (at byte 5)."
    // becomes "not valid JSON."
    return std::regex_replace(message, std::regex(" \\(at byte [0-9]+\\)"), "");
}

// Turns a decoder's result or its Failure into an Outcome. Other exceptions are not caught here,
// so they fail the test instead of counting as a refusal.
template <class Decode>
Outcome outcome(Decode decode, const std::string& document) {
    try {
        return {decode(document), ""};
    } catch (const Failure& failure) {
        return {std::nullopt, withoutPosition(failure.errorDescription())};
    }
}

// Two plain functions with one signature, so that expectSame can hand either codec to outcome.
Project decodeNew(const std::string& document) { return decodeProject(document); }
Project decodeOld(const std::string& document) { return legacy::decodeProject(document); }

// Two refusals count as agreement only when their messages match apart from the position.
void expectSame(const std::string& document) {
    Outcome fresh = outcome(decodeNew, document), old = outcome(decodeOld, document);
    EXPECT_EQ(fresh.error, old.error) << document;
    EXPECT_EQ(fresh.project, old.project) << document;
}

// One value of the document replaced, removed or added, somewhere at random.
void mutate(Edit& document, Seeded& random) {
    Edit* owner = &document;
    // Walks down from the root through non-empty arrays and objects until none is left or the draw
    // gives 0. The upper bound of draw has to be exclusive, since it also serves to pick an index,
    // so draw(0, 3) yields 0, 1 or 2.
    for (;;) {
        std::vector<Edit*> children;
        for (auto& child : *owner)
            if (child.is_structured() && !child.empty()) children.push_back(&child);
        if (children.empty() || random.draw(0, 3) == 0) break;
        owner = children[static_cast<std::size_t>(random.draw(0, static_cast<std::int64_t>(children.size())))];
    }
    // Only the root can be empty here, because the walk enters non-empty children alone. It offers
    // no position to draw, so the whole document becomes true.
    if (owner->empty()) {
        *owner = Edit(true);
        return;
    }
    auto position = random.draw(0, static_cast<std::int64_t>(owner->size()));
    Edit* target = nullptr;
    std::string key;
    // Object members have no numeric index, so an iterator is advanced to the position. The key is
    // kept because erasing a member needs it.
    if (owner->is_object()) {
        auto it = owner->begin();
        std::advance(it, position);
        key = it.key();
        target = &it.value();
    } else {
        target = &(*owner)[static_cast<std::size_t>(position)];
    }
    static const Edit replacements[] = {nullptr, true, 1, 1.5, -7, 1e20, "x", "Week", "category", Edit::array(),
                                        Edit::object(), Edit::array({1, "a"})};
    // Of the four possible draws, 0 removes a value, 1 adds a member or replaces an element, and 2
    // and 3 both replace the value.
    switch (random.draw(0, 4)) {
        case 0:
            if (owner->is_object()) owner->erase(key);
            else owner->erase(static_cast<std::size_t>(position));
            break;
        case 1:
            // The remainder keeps the index within the 12 replacements: position 14 adds
            // "unknown14" with the value 1.
            if (owner->is_object()) (*owner)["unknown" + std::to_string(position)] = replacements[position % 12];
            else *target = replacements[position % 12];
            break;
        default:
            *target = replacements[static_cast<std::size_t>(random.draw(0, 12))];
            break;
    }
}

}  // namespace

// Crosses the codecs: the new reader takes documents from both writers, and the old reader takes
// those of the new writer. Encoding once more after decoding must give the same bytes.
TEST(JsonDifferential, GeneratedProjectsReadTheSameThroughBothCodecs) {
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        Project project = test::generatedProject(seed);
        std::string fresh = encodeProject(project), old = legacy::encodeProject(project);
        ASSERT_EQ(decodeProject(old), project) << old;
        ASSERT_EQ(decodeProject(fresh), project) << fresh;
        ASSERT_EQ(legacy::decodeProject(fresh), project) << fresh;
        EXPECT_EQ(encodeProject(decodeProject(fresh)), fresh);
    }
}

TEST(JsonDifferential, ChangedDocumentsFailOrReadTheSameThroughBothReaders) {
    Seeded random;
    // 400 seeds with 8 rounds make 3200 mutated documents. Each count must pass 800, so the
    // comparison cannot rest on refusals or on successes alone.
    int failed = 0, read = 0;
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        Project project = test::generatedProject(seed);
        for (int round = 0; round < 8; ++round) {
            // Parsed anew in each round, so that changes do not pile up.
            Edit document = Edit::parse(legacy::encodeProject(project));
            mutate(document, random);
            std::string text = document.dump();
            expectSame(text);
            // expectSame has already compared the readers; this decoding only counts how the
            // document fared.
            try {
                decodeProject(text);
                ++read;
            } catch (const Failure&) {
                ++failed;
            }
        }
        // Cut short or with a byte changed: not JSON, or still JSON that reads the same.
        std::string text = encodeProject(project);
        // Stays below the size, so the cut drops at least the last byte and the index used for the
        // changed byte is valid.
        auto at = static_cast<std::size_t>(random.draw(0, static_cast<std::int64_t>(text.size())));
        expectSame(text.substr(0, at));
        std::string changed = text;
        changed[at] = static_cast<char>(random.draw(0, 256));
        expectSame(changed);
    }
    // Both kinds of outcome are well represented.
    EXPECT_GT(failed, 800);
    EXPECT_GT(read, 800);
}

TEST(JsonDifferential, NumbersAndTextsAtTheirLimitsReadTheSame) {
    Edit base = Edit::parse(encodeProject(test::generatedProject(1)));
    const char* numbers[] = {"1e400",    "-1e400", "1e-400", "-0",  "0.0", "1E2",   "1e+2",  "01",      "1.",
                             ".5",       "-",      "+1",     "0x10", "1e",  "123456789012345678901234567890",
                             "18446744073709551615", "-9223372036854775809", "9223372036854775807",
                             "2147483647.0", "2147483648", "4.9e-324", "1.7976931348623157e308"};
    for (const char* number : numbers) {
        for (const char* key : {"groups", "filter"}) {
            Edit document = base;
            document[key] = 0;
            // The number is spliced into the dumped text, because an Edit value cannot hold
            // spellings such as 01 or 1e400. The 0 only marks the place.
            std::string text = document.dump();
            std::string marker = std::string("\"") + key + "\":0";
            text.replace(text.find(marker), marker.size(), std::string("\"") + key + "\":" + number);
            expectSame(text);
        }
    }
    const char* texts[] = {"\\ud800", "\\udc00", "\\ud83d\\ude00", "\\u0000", "\\x", "\\", "\t", "\xC0\xAF",
                           "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "ok"};
    for (const char* inner : texts) {
        std::string text = base.dump();
        std::string marker = "\"name\":";
        std::size_t at = text.find(marker) + marker.size();
        // Finds the closing quote by the comma and the next key's quote behind it. The replaced
        // span includes both quotes of the value, so "Abc" is a span of five bytes.
        std::size_t end = text.find("\",\"", at + 1);
        text.replace(at, end + 1 - at, std::string("\"") + inner + "\"");
        expectSame(text);
    }
}
