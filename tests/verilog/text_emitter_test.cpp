#include "verilog/module_text.h"
#include "verilog/text_emitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

// Lines and pieces of a line, with both line ends, as the writers use them.
TEST(TextEmitter, EndsEveryLineWithTheRunsLineEnd) {
    struct Case {
        bool Unix;
        const char* Expected;
    };
    for (const Case c : {Case{true, "module m(\n\n    wire    sum-12;\nendmodule\n"},
                         Case{false, "module m(\r\n\r\n    wire    sum-12;\r\nendmodule\r\n"}}) {
        std::string text;
        TextEmitter out(&text, LineEndFor(c.Unix));
        EXPECT_TRUE(out.Writing());
        out.Line("module m(");
        out.Empty();
        out.Append("    wire    sum");
        out.AppendNumber(-12);
        out.Append(';');
        out.EndLine();
        out.Line("endmodule");
        EXPECT_EQ(text, c.Expected) << (c.Unix ? "unix" : "pc");
    }
}

// A Calculate run has no text: whole lines are dropped without a check at each call.
TEST(TextEmitter, WithoutATextWritesNothing) {
    TextEmitter out(nullptr, LineEndFor(true));
    EXPECT_FALSE(out.Writing());
    out.Line("module m(");
    out.Empty();
}

// Widths, positions and counts are 64-bit: the ends of the range too.
TEST(TextEmitter, NumbersInDecimalOverTheWholeRange) {
    struct Case {
        int64_t Value;
        const char* Text;
    };
    for (const Case c : {Case{0, "0"}, Case{-1, "-1"}, Case{1000, "1000"},
                         Case{std::numeric_limits<int64_t>::max(), "9223372036854775807"},
                         Case{std::numeric_limits<int64_t>::min(), "-9223372036854775808"}}) {
        std::string text = "x";
        AppendDec(text, c.Value);
        EXPECT_EQ(text, std::string("x") + c.Text);
        EXPECT_EQ(Dec(c.Value), c.Text);
    }
}

// With a sink the text is handed on in blocks that end at line ends, once a block is
// full and at Flush: together they are the text the emitter would have kept.
TEST(TextEmitter, HandsOnBlocksOfWholeLines) {
    std::vector<std::string> blocks;
    std::string buffer;
    TextEmitter out(&buffer, LineEndFor(false),
                    [&blocks](std::string_view b) { blocks.emplace_back(b); });
    EXPECT_TRUE(out.Streaming());
    std::string expected;
    const std::string line(1000, 'x');
    for (int64_t i = 0; i < 9000; ++i) {
        out.Append(line);
        out.AppendNumber(i);
        out.EndLine();
        expected += line + std::to_string(i) + "\r\n";
    }
    out.Line("endmodule");
    expected += "endmodule\r\n";
    EXPECT_EQ(blocks.size(), 2u); // about 9 MB: two full blocks so far
    out.Flush();
    out.Flush(); // nothing left: no empty block
    ASSERT_EQ(blocks.size(), 3u);
    std::string joined;
    for (const std::string& b : blocks) {
        EXPECT_TRUE(b.ends_with("\r\n"));
        joined += b;
    }
    EXPECT_EQ(joined, expected);
    EXPECT_TRUE(buffer.empty());
}

// A concatenation written through an emitter hands each wrapped line on as the next
// starts and keeps only the last: with it ended by Line, the text is the one a
// concatenation held whole gives.
TEST(TextEmitter, ConcatenationLinesGoOutAsTheyWrap) {
    std::string whole, streamed;
    TextEmitter out(&streamed, LineEndFor(false));
    ConcatText held("    assign nxt_fifo     = ", true, LineEndFor(false));
    ConcatText passed("    assign nxt_fifo     = ", true, LineEndFor(false), &out);
    for (int i = 0; i < 40; ++i) {
        const std::string piece = "fifo[" + std::to_string(1000 + i) + "],";
        held.Add(piece);
        passed.Add(piece);
    }
    EXPECT_EQ(passed.Text().find('\n'), std::string::npos);
    EXPECT_EQ(passed.Text().rfind(std::string(27, ' '), 0), 0u);
    out.Line(passed.Text());
    whole = held.Text() + "\r\n";
    EXPECT_EQ(streamed, whole);
    EXPECT_GE(std::count(whole.begin(), whole.end(), '\n'), 4);
}

} // namespace
} // namespace corvane
