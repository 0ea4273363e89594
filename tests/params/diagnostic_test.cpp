// The one message format of a refusal or failure, with whatever the user typed made safe.

#include <gtest/gtest.h>

#include <string>

#include "params/diagnostic.h"

namespace corvane {
namespace {

// A Refused line begins with its second argument, then the value in quotes and the reason, and the
// first argument never shows in the text. ValueShown::Plain writes the value without quotes, and
// ValueShown::No leaves it out. About gives a subject and a reason, while Message is its text
// alone.
TEST(Diagnostic, OneLineForEachKind) {
    struct Row {
        Diagnostic D;
        const char* Line;
    };
    // The last row cuts a 70-character value to 59 characters and an ellipsis, the same cut
    // QuotedText makes past 60 characters.
    const Row rows[] = {
        {Diagnostic::Refused("--input", "'s.ini' line 17", "1x",
                             "not a Verilog identifier: starts with a digit"),
         "'s.ini' line 17 \"1x\": not a Verilog identifier: starts with a digit"},
        {Diagnostic::Refused("--max-adder-depth", "--max-adder-depth", "5",
                             "it needs --target fpga", ValueShown::Plain),
         "--max-adder-depth 5: it needs --target fpga"},
        {Diagnostic::Refused("--real-coefficients", "--real-coefficients", "0.1,x",
                             "entry 2 \"x\" is not a number", ValueShown::No),
         "--real-coefficients: entry 2 \"x\" is not a number"},
        {Diagnostic::About("--response 'r.txt'", "the file name must end in .csv, .svg or .png"),
         "--response 'r.txt': the file name must end in .csv, .svg or .png"},
        {Diagnostic::Message("Run cancelled"), "Run cancelled"},
        // Typed or read text never reaches a terminal raw: escaped, and quoted text cut.
        {Diagnostic::Refused("--clock", "--clock", "a\x1b[2Jb", "not a Verilog identifier"),
         "--clock \"a\\x1b[2Jb\": not a Verilog identifier"},
        {Diagnostic::About("Cannot read coefficients file 'c\n.txt'", "No such file"),
         "Cannot read coefficients file 'c\\n.txt': No such file"},
        {Diagnostic::Refused("--input", "--input", std::string(70, 'a'), "too long"),
         "--input \"" /* 59 characters and the ellipsis */ "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaa"
         "\xE2\x80\xA6\": too long"},
    };
    for (const Row& r : rows) EXPECT_EQ(DiagnosticText(r.D), r.Line);
    // The exit class follows the kind: a refused value counts as a usage mistake, and a plain
    // message counts as a failed run.
    EXPECT_EQ(Diagnostic::Refused("--input", "--input", "x", "y").Class, ExitClass::Usage);
    EXPECT_EQ(Diagnostic::Message("out of memory").Class, ExitClass::RunFailed);
}

} // namespace
} // namespace corvane
