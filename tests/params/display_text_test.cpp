// Echoed input made safe to show: escapes for control characters and broken UTF-8, cut
// quotes, single characters named as typed.
#include <gtest/gtest.h>

#include <string>

#include "params/display_text.h"

using namespace corvane;

namespace {

TEST(DisplayText, EscapesControlsAndInvalidBytesOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain 1,2;3* $-_", "plain 1,2;3* $-_"},
        {"\x1b[2J", "\\x1b[2J"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"\x7f", "\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc2\x9b"
         "31m",
         "\\u009b31m"}, // C1 control (CSI)
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xc3", "\\xc3"},                   // cut sequence
        {"\xc0\xaf", "\\xc0\\xaf"},          // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"}, // surrogate
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(EscapedText(in), out);
        EXPECT_EQ(EscapedText(EscapedText(in)), out); // safe to apply at every sink
    }
}

TEST(DisplayText, QuotesCutByCharacters) {
    EXPECT_EQ(QuotedText("abc", 3), "\"abc\"");
    EXPECT_EQ(QuotedText("abcd", 3), "\"ab\xE2\x80\xA6\"");
    EXPECT_EQ(QuotedText("", 3), "\"\"");
    // Characters, not bytes: three two-byte letters fit, and a cut never splits one.
    EXPECT_EQ(QuotedText("\xc3\xa9\xc3\xa9\xc3\xa9", 3), "\"\xc3\xa9\xc3\xa9\xc3\xa9\"");
    EXPECT_EQ(QuotedText("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 3),
              "\"\xc3\xa9\xc3\xa9\xE2\x80\xA6\"");
    // Escapes are made after the cut, so one is never split either.
    EXPECT_EQ(QuotedText("\x1b\x1b\x1b\x1b", 3), "\"\\x1b\\x1b\xE2\x80\xA6\"");
    EXPECT_EQ(QuotedText(std::string(60, 'a')), "\"" + std::string(60, 'a') + "\"");
    EXPECT_EQ(QuotedText(std::string(61, 'a')), "\"" + std::string(59, 'a') + "\xE2\x80\xA6\"");
    // The same cut for messages that quote in their own way.
    EXPECT_EQ(CutText(std::string(100000, 'a')), std::string(59, 'a') + "\xE2\x80\xA6");
    EXPECT_EQ(CutText("a\x1b"), "a\\x1b");
}

TEST(DisplayText, OneCharacterAsTyped) {
    EXPECT_EQ(DescribeCharAt("12ab", 2), "'a'");
    EXPECT_EQ(DescribeCharAt("1 2", 1), "a space");
    EXPECT_EQ(DescribeCharAt("x\xc3\xa9y", 1), "'\xc3\xa9'");
    EXPECT_EQ(DescribeCharAt("\x1b", 0), "'\\x1b'");
    EXPECT_EQ(DescribeCharAt("\xff", 0), "'\\xff'");
}

} // namespace
