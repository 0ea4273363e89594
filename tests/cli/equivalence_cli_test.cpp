// corvane-cli's equivalence proof files: the script and the reference beside it, named in
// the report, and the refusals that leave every file unwritten.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_support.h"

namespace fs = std::filesystem;

namespace {

using corvane::test::Slurp;

// The fixture gives every case the same small filter, so a case adds only the options it tests.
class EquivalenceCli : public corvane::test::CliTest {
  protected:
    EquivalenceCli() : CliTest("corvane-eqcli") {}

    // Prepends the fixed filter (taps 1,2,1, inputs 0 to 7) to the case's own options and runs the
    // command in the scratch folder.
    Result RunOn(const std::vector<std::string>& extra) const {
        std::vector<std::string> args = {"--coefficients", "1,2,1", "--input-min", "0",
                                         "--input-max",    "7"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }
};

TEST_F(EquivalenceCli, WritesTheScriptAndTheReferenceAndNamesThem) {
    fs::create_directory(work / "proof");
    // The script goes into a subfolder, and the reference is expected beside it, named after the
    // module file with "_ref" added: smooth.v gives proof/smooth_ref.v.
    const Result r = RunOn({"-o", "smooth.v", "--equivalence", "proof/check.tcl", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("\"equivalence\": [\"proof/check.tcl\", \"proof/smooth_ref.v\"]"),
              std::string::npos)
        << r.Out;
    const std::string script = Slurp(work / "proof" / "check.tcl");
    const std::string reference = Slurp(work / "proof" / "smooth_ref.v");
    EXPECT_NE(script.find("yosys read_verilog -DSYNTHESIS smooth.v"), std::string::npos);
    EXPECT_NE(script.find("miter -equiv"), std::string::npos);
    EXPECT_NE(reference.find("module smooth_ref ("), std::string::npos);
    // The reference multiplies: it is not the module's adders written again.
    EXPECT_NE(reference.find("'sd2 * ref_x1"), std::string::npos) << reference;
    EXPECT_TRUE(fs::exists(work / "smooth.v"));
}

// Each case pairs its options with a fragment of the expected message; only a nonzero status is
// required, not a particular code.
TEST_F(EquivalenceCli, RefusalsWriteNothing) {
    struct Refusal {
        std::vector<std::string> Args;
        std::string Says;
    };
    const std::vector<Refusal> refusals = {
        {{"--equivalence", "p.tcl"}, "--equivalence needs -o"},
        {{"-o", "m.v", "--equivalence", "p.tcl", "--interface", "axis"}, "AXI4-Stream"},
        {{"-o", "m.v", "--equivalence", "p.tcl", "--reset", ""}, "needs a reset port"},
        {{"-o", "m.v", "--equivalence", ""}, "--equivalence needs a file name"},
        {{"-o", "m.vhd", "--equivalence", "p.tcl", "--language", "vhdl", "--input", "x", "--output",
          "y"},
         "takes Verilog"},
    };
    // After every refusal, none of the files any case names may exist, the module included, so
    // each check must come before anything is written.
    for (const Refusal& f : refusals) {
        const Result r = RunOn(f.Args);
        EXPECT_NE(r.Status, 0) << f.Says;
        EXPECT_NE(r.Err.find(f.Says), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(work / "m.v")) << f.Says;
        EXPECT_FALSE(fs::exists(work / "m.vhd")) << f.Says;
        EXPECT_FALSE(fs::exists(work / "p.tcl")) << f.Says;
        EXPECT_FALSE(fs::exists(work / "m_ref.v")) << f.Says;
    }
}

} // namespace
