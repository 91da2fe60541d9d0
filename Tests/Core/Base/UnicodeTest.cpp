/*
 * Covers UTF-8 checking and text transformations, then error descriptions, cancellation and the
 * current day. Expected strings are spelled as bytes, so composed and decomposed forms stay
 * distinguishable. The cancellation and day tests rely on scope objects whose destructors restore
 * the earlier state, which is why their inner blocks matter.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>
#include <thread>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Base/Today.hpp"
#include "Base/Unicode.hpp"

using namespace lorvane;

TEST(Unicode, StrictValidation) {
    EXPECT_TRUE(isValidUtf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    // In order: an overlong form, a surrogate, a value above U+10FFFF, a truncated sequence, a
    // lone continuation byte and a byte that UTF-8 never uses.
    for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFE"})
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
    // The truncated two-byte tail becomes one replacement character, not one per byte.
    EXPECT_EQ(repairUtf8("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_TRUE(isValidUtf8(repairUtf8("\xED\xA0\x80x")));
}

TEST(Unicode, CaseAndComposition) {
    EXPECT_EQ(lower("\xC3\x89T\xC3\xA9 ID"), "\xC3\xA9t\xC3\xA9 id");
    EXPECT_EQ(upper("\xC3\xA9t\xC3\xA9-3f"), "\xC3\x89T\xC3\x89-3F");
    EXPECT_EQ(nfc("A\xCC\x8A"), "\xC3\x85");
    EXPECT_EQ(nfc("ascii"), "ascii");
}

TEST(Unicode, Trimming) {
    EXPECT_EQ(trimSpaces(" \t\xC2\xA0x y\xE2\x80\x89 "), "x y");
    // trimSpaces leaves line ends alone; trimSpacesAndNewlines also removes them, including
    // U+2028.
    EXPECT_EQ(trimSpaces("\nx\n"), "\nx\n");
    EXPECT_EQ(trimSpacesAndNewlines("\r\n x \xE2\x80\xA8"), "x");
    EXPECT_EQ(trimSpaces("   "), "");
    EXPECT_EQ(scalarCount("\xC3\xA9t\xC3\xA9"), 3u);
}

TEST(Failure, DescribeAnyError) {
    EXPECT_EQ(describe(std::make_exception_ptr(Failure("No records in this table."))), "No records in this table.");
    // The system's message carries no final full stop; describe adds it.
    EXPECT_EQ(describe(std::make_exception_ptr(std::system_error(ENOENT, std::generic_category()))),
              "No such file or directory.");
    EXPECT_EQ(describe(std::make_exception_ptr(std::runtime_error("boom"))), "boom");
    EXPECT_EQ(describe(nullptr), "");
}

TEST(Cancel, TokensArePerThreadAndScoped) {
    auto token = std::make_shared<CancelToken>();
    EXPECT_NO_THROW(checkCancel());
    {
        CancelScope scope(token);
        EXPECT_NO_THROW(checkCancel());
        token->cancel();
        EXPECT_THROW(checkCancel(), Cancelled);
        bool otherThreadSaw = true;
        // The new thread has no token of its own, so the cancellation here must not show there.
        std::thread([&] { otherThreadSaw = isCancelled(); }).join();
        EXPECT_FALSE(otherThreadSaw);
        {
            // The inner scope hides the cancelled token; once it ends, the outer one applies
            // again.
            CancelScope inner(std::make_shared<CancelToken>());
            EXPECT_NO_THROW(checkCancel());
        }
        EXPECT_TRUE(isCancelled());
    }
    EXPECT_FALSE(isCancelled());
}

TEST(Today, PinnedForTests) {
    std::int64_t real = today();
    EXPECT_GT(real, 19000);
    {
        TodayPin pin(19787);
        EXPECT_EQ(today(), 19787);
    }
    // Midnight may pass between the two readings, so a difference of one day is allowed.
    EXPECT_NEAR(static_cast<double>(today()), static_cast<double>(real), 1.0);
}

TEST(Unicode, FullLowerCasing) {
    EXPECT_EQ(lowerFull("ABC d"), "abc d");
    // Full lower casing may lengthen text: one letter becomes i plus a combining dot above.
    EXPECT_EQ(lowerFull("\xC4\xB0"), "i\xCC\x87");                    // İ
    EXPECT_EQ(lowerFull("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");      // ΣΑ: not final
    EXPECT_EQ(lowerFull("\xCE\x91\xCE\xA3."), "\xCE\xB1\xCF\x82.");    // ΑΣ. : final before punctuation
    EXPECT_EQ(lowerFull("\xCE\xA3"), "\xCF\x83");                      // alone: not after a letter
    EXPECT_EQ(lowerFull("\xC3\x84"), "\xC3\xA4");
}

TEST(Unicode, LeadingCharacters) {
    EXPECT_EQ(leadingCharacters("abcdef", 3), "abc");
    EXPECT_EQ(leadingCharacters("ab", 3), "ab");
    // Counts characters as a reader sees them: CR LF is one, so two characters are three bytes
    // here, and a combining accent stays with its letter.
    EXPECT_EQ(leadingCharacters("a\r\nbc", 2), "a\r\n");
    EXPECT_EQ(leadingCharacters("e\xCC\x81x", 1), "e\xCC\x81");
    EXPECT_EQ(leadingCharacters("abc", 0), "");
}
