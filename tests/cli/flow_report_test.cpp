// corvane-cli's output width option, the pipeline and clock-cycle lines of the report,
// and the pass-band ripple and stop-band attenuation with their marks in the plot.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/flat_json.h"

namespace {

using corvane::test::JsonValue;
using corvane::test::Slurp;
using std::numbers::pi;

class FlowCli : public corvane::test::CliTest {
  protected:
    FlowCli() : CliTest("corvane-flow") {}

    std::map<std::string, JsonValue> Json(const Result& r) const {
        std::map<std::string, JsonValue> object;
        std::string error;
        EXPECT_TRUE(corvane::test::FlatJsonReader().Read(r.Out, object, error)) << error << "\n"
                                                                                << r.Out;
        return object;
    }
    static double Number(std::map<std::string, JsonValue>& o, const std::string& key) {
        EXPECT_EQ(o[key].Kind, JsonValue::Type::Number) << key;
        return o[key].Kind == JsonValue::Type::Number ? std::stod(o[key].Text) : NAN;
    }
};

// The coefficient 1 on 0..255 (8 bits). Rounding adds 2^(L-1) before L LSBs go, which
// widens the sum to 9 bits: L = 1..8 leave 9 - L bits; truncation leaves 8 - L.
TEST_F(FlowCli, OutputWidthDerivesTheLsbsStripped) {
    struct Case {
        std::vector<std::string> Extra;
        int Width, Lsbs;
        const char* Mode;
    };
    for (const Case& c : {Case{{}, 3, 6, "rounding"}, Case{{}, 8, 0, "rounding"},
                          Case{{"--lsb-mode", "truncation"}, 3, 5, "truncation"},
                          Case{{"--lsb-mode", "convergent"}, 3, 6, "convergent"},
                          Case{{"--strip-msbs", "2"}, 4, 3, "rounding"}}) {
        std::vector<std::string> args{
            "--coefficients", "1",   "--input-min",    "0",
            "--input-max",    "255", "--output-width", std::to_string(c.Width)};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        const Result text = Run(args);
        ASSERT_EQ(text.Status, 0) << text.Err;
        const std::string forWidth = " (for --output-width " + std::to_string(c.Width) + ")";
        EXPECT_EQ(
            ReportValue(text, "strip LSBs"),
            (c.Lsbs == 0 ? std::string("none") : std::to_string(c.Lsbs) + " bits, " + c.Mode) +
                forWidth);
        EXPECT_TRUE(ReportValue(text, "output").starts_with(std::to_string(c.Width) + " bits"))
            << ReportValue(text, "output");
        args.push_back("--json");
        const Result json = Run(args);
        ASSERT_EQ(json.Status, 0) << json.Err;
        auto o = Json(json);
        EXPECT_EQ(Number(o, "strip_lsbs"), c.Lsbs);
        EXPECT_EQ(Number(o, "output_width"), c.Width);
        EXPECT_EQ(Number(o, "requested_output_width"), c.Width);
    }
    // Without the option the key is null and the line says nothing more.
    const Result plain = Run({"--coefficients", "1", "--input-max", "255", "--strip-lsbs", "2"});
    EXPECT_EQ(ReportValue(plain, "strip LSBs"), "2 bits, rounding");
    auto o = Json(Run({"--coefficients", "1", "--input-max", "255", "--json"}));
    EXPECT_EQ(o["requested_output_width"].Kind, JsonValue::Type::Null);
}

TEST_F(FlowCli, OutputWidthOutOfReachIsRefusedWithTheRange) {
    struct Case {
        std::vector<std::string> Extra;
        std::string Width, Reason;
    };
    for (const Case& c :
         {Case{{}, "9", "the output can have 1 to 8 bits"},
          Case{{}, "0", "the output can have 1 to 8 bits"},
          Case{{}, "x", "not a whole number of bits; the output can have 1 to 8 bits"},
          Case{{"--strip-msbs", "3"}, "6", "the output can have 1 to 5 bits with 3 MSBs stripped"},
          Case{{"--strip-msbs", "8"}, "1", "no output bit is left with 8 MSBs stripped"}}) {
        std::vector<std::string> args{
            "--coefficients", "1",     "--input-min", "0",  "--input-max", "255",
            "--output-width", c.Width, "-o",          "f.v"};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        const Result r = Run(args);
        EXPECT_EQ(r.Status, 2);
        // One line: the stripping that no LSB count rescues is not blamed on --strip-lsbs.
        EXPECT_EQ(r.Err, "corvane-cli: --output-width \"" + c.Width + "\": " + c.Reason + "\n");
        args.push_back("--json");
        const Result json = Run(args);
        EXPECT_EQ(json.Status, 2);
        EXPECT_EQ(json.Out, "{\"error\": \"invalid field\", \"fields\": [{\"option\": "
                            "\"--output-width\", \"source\": \"--output-width\", \"text\": \"" +
                                c.Width + "\", \"reason\": \"" + c.Reason + "\"}]}\n");
        EXPECT_TRUE(WorkEntries().empty());
    }
    const Result both =
        Run({"--coefficients", "1", "--output-width", "3", "--strip-lsbs", "2", "--json"});
    EXPECT_EQ(both.Status, 2);
    EXPECT_NE(both.Err.find("--output-width and --strip-lsbs exclude each other"),
              std::string::npos)
        << both.Err;
}

// A settings file's stripping gives way to --output-width, and the settings written then
// hold the LSBs derived, so they rebuild the same module without the option.
TEST_F(FlowCli, OutputWidthOverSavedSettings) {
    ASSERT_EQ(Run({"--coefficients", "1", "--input-max", "255", "--strip-lsbs", "1",
                   "--save-settings", "a.ini"})
                  .Status,
              0);
    const Result derived =
        Run({"--settings", "a.ini", "--output-width", "3", "--save-settings", "b.ini", "--json"});
    ASSERT_EQ(derived.Status, 0) << derived.Err;
    auto o = Json(derived);
    EXPECT_EQ(Number(o, "strip_lsbs"), 6);
    auto again = Json(Run({"--settings", "b.ini", "--json"}));
    EXPECT_EQ(Number(again, "strip_lsbs"), 6);
    EXPECT_EQ(Number(again, "output_width"), 3);
    EXPECT_EQ(again["requested_output_width"].Kind, JsonValue::Type::Null);
}

// A filter within the level limit has no pipelining register: 0 stages without the
// output register, 1 with it. The clock-cycle latency is the same for both interfaces
// (each edge takes a sample; the simulation suite checks it against the modules).
TEST_F(FlowCli, PipelineStagesAndClockLatency) {
    for (auto [registered, stages] : {std::pair{"no", 0}, std::pair{"yes", 1}}) {
        auto o = Json(Run({"--coefficients", "3,-5,7", "--input-min", "-8", "--input-max", "7",
                           "--registered-output", registered, "--json"}));
        EXPECT_EQ(Number(o, "pipeline_stages"), stages) << registered;
        EXPECT_EQ(Number(o, "latency_cycles"), stages) << registered;
    }
    const std::vector<std::string> lowPass{"--coefficients",      "-4,-9,0,31,78,118,134*",
                                           "--input-min",         "-2048",
                                           "--input-max",         "2047",
                                           "--decimation",        "4",
                                           "--strip-lsbs",        "9",
                                           "--registered-output", "yes",
                                           "--max-levels",        "8"};
    const Result enable = Run(lowPass);
    ASSERT_EQ(enable.Status, 0) << enable.Err;
    std::vector<std::string> axisArgs = lowPass;
    axisArgs.insert(axisArgs.end(), {"--interface", "axis"});
    const Result axis = Run(axisArgs);
    ASSERT_EQ(axis.Status, 0) << axis.Err;
    const std::string latency = ReportValue(enable, "latency");
    const std::string cycles = latency.substr(0, latency.find(' '));
    EXPECT_EQ(ReportValue(enable, "latency in clocks"),
              cycles + " clock cycles (ce_in high at every edge)");
    EXPECT_EQ(ReportValue(axis, "latency in clocks"),
              cycles + " clock cycles (s_axis_tvalid and m_axis_tready high at every edge)");
    EXPECT_EQ(ReportValue(enable, "pipeline stages"), ReportValue(axis, "pipeline stages"));
    EXPECT_TRUE(ReportValue(enable, "pipeline stages")
                    .ends_with(" (pipelining register stages, output register included)"));
    // The lines come after the latency and leave the others aligned as before.
    EXPECT_NE(enable.Out.find("latency:            " + latency + "\npipeline stages:    "),
              std::string::npos)
        << enable.Out;
}

// [1, 1] has |H| = 2 cos(pi f); the real design 0.3, 1, 0.3 at 4 bits quantises to
// 2, 7, 2 (scale 7): |Hq| = 7 + 4 cos(2 pi f), |Hr| = 1 + 0.6 cos(2 pi f). All fall from
// 0 to 0.5, so the figures are those of the band edges.
TEST_F(FlowCli, BandFiguresMatchClosedForms) {
    const Result text = Run({"--coefficients", "1,1", "--passband", "0.1", "--stopband", "0.4"});
    ASSERT_EQ(text.Status, 0) << text.Err;
    char expected[200];
    std::snprintf(expected, sizeof expected, "%.4f dB peak to peak over 0 to 0.1",
                  -20 * std::log10(std::cos(pi * 0.1)));
    EXPECT_EQ(ReportValue(text, "passband ripple"), expected);
    std::snprintf(expected, sizeof expected,
                  "at least %.2f dB below the pass band's peak, from 0.4 to 0.5",
                  -20 * std::log10(std::cos(pi * 0.4)));
    EXPECT_EQ(ReportValue(text, "stopband"), expected);

    auto o = Json(Run({"--real-coefficients", "0.3,1,0.3", "--coefficient-bits", "4", "--passband",
                       "0.12", "--stopband", "0.31", "--json"}));
    auto q = [](double f) { return 7 + 4 * std::cos(2 * pi * f); };
    auto r = [](double f) { return 1 + 0.6 * std::cos(2 * pi * f); };
    EXPECT_NEAR(Number(o, "passband_ripple_db"), 20 * std::log10(q(0) / q(0.12)), 1e-9);
    EXPECT_NEAR(Number(o, "stopband_attenuation_db"), 20 * std::log10(q(0) / q(0.31)), 1e-9);
    EXPECT_NEAR(Number(o, "ideal_passband_ripple_db"), 20 * std::log10(r(0) / r(0.12)), 1e-9);
    EXPECT_NEAR(Number(o, "ideal_stopband_attenuation_db"), 20 * std::log10(r(0) / r(0.31)), 1e-9);
    EXPECT_EQ(Number(o, "passband"), 0.12);
    EXPECT_EQ(Number(o, "stopband"), 0.31);

    // The stop band alone is measured against the peak below it; an integer list has no
    // ideal figures, and a command without bands none at all.
    auto stop = Json(Run({"--coefficients", "1,-1", "--stopband", "0.3", "--json"}));
    EXPECT_NEAR(Number(stop, "stopband_attenuation_db"), 20 * std::log10(std::sin(pi * 0.3)), 1e-9);
    for (const char* key : {"passband_ripple_db", "ideal_passband_ripple_db",
                            "ideal_stopband_attenuation_db", "passband"})
        EXPECT_EQ(stop[key].Kind, JsonValue::Type::Null) << key;
    // [1, -1] is 0 at f = 0: no finite ripple (null in JSON); an all-zero list has no
    // figures at all.
    EXPECT_EQ(ReportValue(Run({"--coefficients", "1,-1", "--passband", "0.1"}), "passband ripple"),
              "unbounded (|H| reaches 0 between 0 and 0.1)");
    auto dcZero = Json(Run({"--coefficients", "1,-1", "--passband", "0.1", "--json"}));
    EXPECT_EQ(dcZero["passband_ripple_db"].Kind, JsonValue::Type::Null);
    EXPECT_EQ(ReportValue(Run({"--coefficients", "0,0", "--stopband", "0.2"}), "stopband"),
              "undefined (the response is 0 over 0 to 0.2)");
    auto none = Json(Run({"--coefficients", "1,1", "--json"}));
    for (const char* key :
         {"passband_ripple_db", "stopband_attenuation_db", "passband", "stopband"})
        EXPECT_EQ(none[key].Kind, JsonValue::Type::Null) << key;
}

TEST_F(FlowCli, BandEdgesOutsideTheRangeAreRefused) {
    const char* const kRange = "not a frequency between 0 and 0.5 (cycles per input sample)";
    for (const std::string bad : {"0", "0.5", "-0.1", "x", "", "0.2.1", "nan"}) {
        const Result r = Run({"--coefficients", "1,1", "--passband", bad});
        EXPECT_EQ(r.Status, 2) << bad;
        EXPECT_EQ(r.Err, "corvane-cli: --passband \"" + bad + "\": " + kRange + "\n");
    }
    const Result order =
        Run({"--coefficients", "1,1", "--passband", "0.3", "--stopband", "0.2", "--json"});
    EXPECT_EQ(order.Status, 2);
    EXPECT_EQ(order.Err, "corvane-cli: --passband \"0.3\" and --stopband \"0.2\": the pass band "
                         "must end below the stop band\n");
    auto o = Json(order);
    EXPECT_EQ(o["error"].Text, "2 invalid fields");
}

#ifdef CORVANE_CLI_DRAWS_PLOTS
// The plot marks both bands (named in its legend); the CSV table does not change.
TEST_F(FlowCli, PlotMarksTheBandsAndTheTableStaysAsItWas) {
    ASSERT_EQ(Run({"--coefficients", "1,2,1", "--passband", "0.1", "--stopband", "0.4",
                   "--response", "b.svg"})
                  .Status,
              0);
    ASSERT_EQ(Run({"--coefficients", "1,2,1", "--response", "n.svg"}).Status, 0);
    const std::string marked = Slurp(work / "b.svg"), plain = Slurp(work / "n.svg");
    EXPECT_NE(marked.find("pass band 0 to 0.1"), std::string::npos);
    EXPECT_NE(marked.find("stop band 0.4 to 0.5"), std::string::npos);
    EXPECT_EQ(plain.find("pass band"), std::string::npos);
    ASSERT_EQ(Run({"--coefficients", "1,2,1", "--passband", "0.1", "--stopband", "0.4",
                   "--response", "b.csv"})
                  .Status,
              0);
    ASSERT_EQ(Run({"--coefficients", "1,2,1", "--response", "n.csv"}).Status, 0);
    EXPECT_EQ(Slurp(work / "b.csv"), Slurp(work / "n.csv"));
}
#endif

TEST_F(FlowCli, HelpNamesTheOptions) {
    const Result r = Run({"--help"});
    for (const char* row : {"  --output-width W ", "  --passband F ", "  --stopband F "})
        EXPECT_NE(r.Out.find(row), std::string::npos) << row;
}

} // namespace
