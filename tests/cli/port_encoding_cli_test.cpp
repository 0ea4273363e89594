// The report says how the data ports read. A range of negative values only leaves the
// constant sign bit out of the port: the text says "value = port - 2^width" there and
// keeps its plain words elsewhere; JSON names every port's encoding.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/flat_json.h"

namespace {

class PortEncodingCli : public corvane::test::CliTest {
  protected:
    PortEncodingCli() : CliTest("corvane-portcli") {}
};

std::map<std::string, std::string> TextReport(const std::string& out) {
    std::map<std::string, std::string> r;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        const size_t colon = l.find(':');
        if (colon == std::string::npos) continue;
        const size_t v = l.find_first_not_of(' ', colon + 1);
        r[l.substr(0, colon)] = v == std::string::npos ? "" : l.substr(v);
    }
    return r;
}

// A JSON member as written: strings quoted, null as null.
std::string Member(const corvane::test::JsonValue& v) {
    using Type = corvane::test::JsonValue::Type;
    switch (v.Kind) {
    case Type::Null:
        return "null";
    case Type::Bool:
        return v.Bool ? "true" : "false";
    case Type::String:
        return "\"" + v.Text + "\"";
    default:
        return v.Text;
    }
}

struct Case {
    const char* Name;
    std::vector<std::string> Args;
    std::string Input, Output;                 // the text report's lines
    std::string InputEncoding, OutputEncoding; // JSON members
};

TEST_F(PortEncodingCli, ReportSaysHowThePortsRead) {
    const std::vector<std::string> neutral = {"--additive-term", "0", "--dc-gain-factor", "0",
                                              "--decimation",    "1", "--strip-lsbs",     "0"};
    // Port widths as the module comments give them: bits(153) = 8 for -154..-6, its
    // 8-bit sum less one saturated MSB is 7 bits for -128..-1; -400..-100 needs bits(399)
    // = 9; 1,4,6,4,1 over -128..127 spans -2048..2032, 12 bits.
    const Case cases[] = {
        {"negative both",
         {"--coefficients", "1", "--input-min", "-154", "--input-max", "-6", "--strip-msbs", "1",
          "--msb-mode", "saturate"},
         "-154 to -6 (8-bit port, value = port - 256)",
         "7 bits, negative (value = port - 128)",
         "\"negative\"",
         "\"negative\""},
        {"negative output of an unsigned input",
         {"--coefficients", "1,2", "--input-min", "0", "--input-max", "100", "--additive-term",
          "-400"},
         "0 to 100",
         "9 bits, negative (value = port - 512)",
         "\"unsigned\"",
         "\"negative\""},
        {"two's complement",
         {"--coefficients", "1,4,6*", "--input-min", "-128", "--input-max", "127"},
         "-128 to 127",
         "12 bits, signed",
         "\"twos_complement\"",
         "\"twos_complement\""},
        {"unsigned, without 0",
         {"--coefficients", "1", "--input-min", "5", "--input-max", "300"},
         "5 to 300",
         "9 bits, unsigned",
         "\"unsigned\"",
         "\"unsigned\""},
        // A constant input gives no input port: nothing to say about it.
        {"constant negative input",
         {"--coefficients", "1", "--input-min", "-5", "--input-max", "-5", "--additive-term", "9"},
         "-5 to -5",
         "3 bits, unsigned",
         "null",
         "\"unsigned\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = neutral;
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const Result text = Run(args);
        ASSERT_EQ(text.Status, 0) << text.Err;
        std::map<std::string, std::string> rep = TextReport(text.Out);
        EXPECT_EQ(rep["input"], c.Input);
        EXPECT_EQ(rep["output"], c.Output);

        args.push_back("--json");
        const Result json = Run(args);
        ASSERT_EQ(json.Status, 0) << json.Err;
        std::map<std::string, corvane::test::JsonValue> obj;
        std::string error;
        ASSERT_TRUE(corvane::test::FlatJsonReader().Read(json.Out, obj, error)) << error;
        ASSERT_EQ(obj.count("input_encoding"), 1u);
        EXPECT_EQ(Member(obj["input_encoding"]), c.InputEncoding);
        EXPECT_EQ(Member(obj["output_encoding"]), c.OutputEncoding);
    }
}

} // namespace
