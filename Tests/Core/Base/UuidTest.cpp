/*
 * Checks random identifiers and the strict 36-character text form, which is read in either case
 * and written in upper case.
 */
#include <gtest/gtest.h>

#include "Base/Uuid.hpp"

using namespace lorvane;

TEST(Uuid, RandomIdsAreVersionFourAndDistinct) {
    Uuid a = Uuid::random(), b = Uuid::random();
    EXPECT_NE(a, b);
    std::string text = a.text();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    // Position 19 holds the variant, whose top two bits are 10, leaving only 8, 9, A or B.
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
}

TEST(Uuid, TextIsUpperCaseAndParsesBack) {
    auto id = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::parse(id->text()), id);
}

// Covers missing and misplaced hyphens, a wrong separator, a non-hex letter, and texts one
// character too short or too long.
TEST(Uuid, MalformedTextsDoNotParse) {
    for (const char* text : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
                             "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F"})
        EXPECT_FALSE(Uuid::parse(text)) << text;
}
