// corvane-cli's testbench and vector files: what they hold for a small filter worked out
// by hand, the report naming them, and every refusal leaving the files as they were.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_support.h"

namespace fs = std::filesystem;

namespace {

using corvane::test::Slurp;
using corvane::test::Spit;

// Line i of `out` is y[i] = x[i] + 2·x[i-1] + x[i-2] over the lines x of `in` (0 before
// the first), `lines` of each.
void ExpectSmoothed(const std::string& in, const std::string& out, size_t lines) {
    std::vector<int64_t> x, y;
    for (size_t at = 0; at < in.size(); at = in.find('\n', at) + 1)
        x.push_back(std::stoll(in.substr(at, 2), nullptr, 16));
    for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1)
        y.push_back(std::stoll(out.substr(at, 3), nullptr, 16));
    ASSERT_EQ(x.size(), lines);
    ASSERT_EQ(y.size(), lines);
    auto past = [&x](size_t i, size_t back) { return i >= back ? x[i - back] : 0; };
    for (size_t n = 0; n < x.size(); ++n)
        ASSERT_EQ(y[n], past(n, 0) + 2 * past(n, 1) + past(n, 2)) << n;
}

class TestbenchCli : public corvane::test::CliTest {
  protected:
    TestbenchCli() : CliTest("corvane-tbcli") {}

    // Runs corvane-cli in the work folder on the filter 1,2,1 over 0..255, exact,
    // combinational, without decimation, plus `extra`.
    Result Run(const std::vector<std::string>& extra) const {
        std::vector<std::string> args = {"--coefficients",
                                         "1,2,1",
                                         "--input-min",
                                         "0",
                                         "--input-max",
                                         "255",
                                         "--additive-term",
                                         "0",
                                         "--dc-gain-factor",
                                         "0",
                                         "--decimation",
                                         "1",
                                         "--max-levels",
                                         "100",
                                         "--strip-lsbs",
                                         "0",
                                         "--strip-msbs",
                                         "0",
                                         "--registered-output",
                                         "no",
                                         "--internal-strip-ratio",
                                         "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return CliTest::Run(args);
    }
};

// Ten samples: the testbench's first run takes five (the impulse 255 and one sample of
// rest, one step sample, the window of the largest sum cut to two samples), a run after a
// reset of its own the other five. The vectors hold them as one stream, line i of the
// outputs being y[i] = x[i] + 2·x[i-1] + x[i-2] with 0 before the first sample, 10 bits
// (1020 at most), whatever the latency.
TEST_F(TestbenchCli, WritesTheVectorsAndNamesThemInTheReport) {
    const Result r = Run({"-o", "smooth.v", "--testbench", "smooth_tb.v", "--vectors", "v",
                          "--test-samples", "10", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("\"latency\": 0"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\"testbench_file\": \"smooth_tb.v\""), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\"vectors\": [\"v.in.hex\", \"v.out.hex\"]"), std::string::npos) << r.Out;
    const std::string in = Slurp(work / "v.in.hex"), out = Slurp(work / "v.out.hex");
    EXPECT_EQ(in.substr(0, 15), "ff\n00\nff\nff\nff\n");
    EXPECT_EQ(out.substr(0, 20), "0ff\n1fe\n1fe\n2fd\n3fc\n");
    ExpectSmoothed(in, out, 10);
    const std::string tb = Slurp(work / "smooth_tb.v");
    EXPECT_NE(tb.find("module smooth_tb;"), std::string::npos);
    EXPECT_NE(tb.find("smooth dut ("), std::string::npos);
    EXPECT_TRUE(fs::exists(work / "smooth.v"));

    // The testbench follows --module-name, not the file name.
    const Result named = Run({"-o", "smooth.v", "--module-name", "lp3", "--testbench", "t.v"});
    ASSERT_EQ(named.Status, 0) << named.Err;
    const std::string tbNamed = Slurp(work / "t.v");
    EXPECT_NE(tbNamed.find("module lp3_tb;"), std::string::npos);
    EXPECT_NE(tbNamed.find("lp3 dut ("), std::string::npos);
    EXPECT_NE(named.Out.find("t.v"), std::string::npos) << named.Out;

    // Without the options the JSON report says that nothing of the kind was written.
    const Result plain = Run({"-o", "smooth.v", "--json"});
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    EXPECT_NE(plain.Out.find("\"testbench_file\": null, \"vectors\": null"), std::string::npos)
        << plain.Out;
}

// The AXI4-Stream top gets its own testbench and vectors of the bare module's alignment:
// line n of the outputs is y[n] = x[n] + 2·x[n-1] + x[n-2] over the input lines, for
// both interfaces (the bare module's testbench resets between its runs, which the
// vectors take as one stream).
TEST_F(TestbenchCli, WritesTheStreamingTestbenchAndVectors) {
    const Result bare = Run({"-o", "bare.v", "--vectors", "e"});
    ASSERT_EQ(bare.Status, 0) << bare.Err;
    const Result r = Run({"-o", "smooth.v", "--interface", "axis", "--testbench", "smooth_tb.v",
                          "--vectors", "v", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("\"testbench_file\": \"smooth_tb.v\""), std::string::npos) << r.Out;
    ExpectSmoothed(Slurp(work / "v.in.hex"), Slurp(work / "v.out.hex"), 2000);
    ExpectSmoothed(Slurp(work / "e.in.hex"), Slurp(work / "e.out.hex"), 2000);
    const std::string tb = Slurp(work / "smooth_tb.v");
    EXPECT_NE(tb.find("module smooth_tb;"), std::string::npos);
    EXPECT_NE(tb.find(".s_axis_tvalid(tb_s_valid)"), std::string::npos);
    EXPECT_NE(Slurp(work / "smooth.v").find("module smooth_core("), std::string::npos);
}

// 1,256 over the default range 0..1 with 8 LSBs truncated: floor((x[n] + 256·x[n-1]) /
// 256) = x[n-1], so stripping leaves the newest tap nothing to change and the module
// shows x[n] as soon as it has taken it (latency -1). The vectors do not shift by the
// latency: line n of the outputs is y[n] = x[n-1], 0 first.
TEST_F(TestbenchCli, WritesTheFilesWhenStrippingMakesTheLatencyNegative) {
    const Result r =
        CliTest::Run({"--coefficients", "1,256", "--strip-lsbs", "8", "--lsb-mode", "truncation",
                      "-o", "f.v", "--testbench", "t.v", "--vectors", "v", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("\"latency\": -1"), std::string::npos) << r.Out;
    const std::string in = Slurp(work / "v.in.hex");
    EXPECT_EQ(in.size(), 2000u * 2);
    EXPECT_EQ(Slurp(work / "v.out.hex"), "0\n" + in.substr(0, in.size() - 2));
    EXPECT_NE(Slurp(work / "t.v").find("module f_tb;"), std::string::npos);
}

// A decimation far beyond the sample count gives no output edge: the run ends at once
// with the count that would give one, and writes nothing.
TEST_F(TestbenchCli, AHugeDecimationEndsWithTheSamplesItWouldNeed) {
    for (const char* option : {"--testbench", "--vectors"}) {
        const Result r = Run({"--decimation", "4611686018427387904", "-o", "m.v", option, "t"});
        EXPECT_EQ(r.Status, 2) << r.Err;
        EXPECT_NE(r.Err.find(std::string(option) + ": no output to compare with 2000 input "
                                                   "samples; at least 4611686018427387904 "
                                                   "are needed"),
                  std::string::npos)
            << r.Err;
        EXPECT_EQ(WorkEntries(), std::vector<std::string>{});
    }
}

TEST_F(TestbenchCli, RefusesBadUseAndWritesNothing) {
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::vector<std::string> Mentions;
    };
    const Case cases[] = {
        {{"--testbench", "t_tb.v"}, 2, {"--testbench", "-o"}},
        {{"--vectors", "v"}, 2, {"--vectors", "-o"}},
        {{"-o", "m.v", "--test-samples", "100"}, 2, {"--test-samples", "--testbench"}},
        {{"-o", "m.v", "--testbench", "t_tb.v", "--test-samples", "0"},
         2,
         {"--test-samples", "'0'"}},
        {{"-o", "m.v", "--testbench", "t_tb.v", "--test-samples", "2k"}, 2, {"'2k'"}},
        {{"-o", "m.v", "--testbench", "m.v"}, 2, {"m.v"}},
        {{"-o", "m.v", "--testbench", "missing/t_tb.v"}, 1, {"missing/t_tb.v"}},
        {{"-o", "m.v", "--vectors", "missing/v"}, 1, {"missing/v.in.hex"}},
        {{"-o", "m.v", "--vectors", "v", "--testbench", "v.in.hex"}, 2, {"v.in.hex"}},
        {{"-o", "m.v", "--testbench", "t_tb.v", "--interface", "axis", "--decimation", "3",
          "--test-samples", "2"},
         2,
         {"--testbench", "at least 3", "--test-samples"}},
    };
    Spit(work / "m.v", "old module\n");
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.Args) line += a + " ";
        const Result r = Run(c.Args);
        EXPECT_EQ(r.Status, c.Status) << line << r.Err;
        for (const std::string& m : c.Mentions)
            EXPECT_NE(r.Err.find(m), std::string::npos) << line << r.Err;
        EXPECT_EQ(Slurp(work / "m.v"), "old module\n") << line;
        EXPECT_EQ(WorkEntries(), std::vector<std::string>{"m.v"}) << line;
    }
}

} // namespace
