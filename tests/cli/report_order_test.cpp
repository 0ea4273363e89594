// The text report of an FPGA run leads its cost lines with the FPGA estimate; the ASIC
// report and the JSON object keep their order and keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_support.h"

namespace {

class ReportOrder : public corvane::test::CliTest {
  protected:
    ReportOrder() : CliTest("corvane-report-order") {}
};

const std::vector<std::string> kOrderFilter{
    "--coefficients", "-4,-9,0,31,78,118,134*", "--input-min", "-2048", "--input-max", "2047"};

std::vector<std::string> OrderWith(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ReportOrder, FpgaCostLeadsTheCostLinesOfAnFpgaRun) {
    struct Case {
        std::vector<std::string> Options;
        std::vector<const char*> Order; // labels, in the order they must appear
    };
    const Case cases[] = {
        {{"--target", "fpga"},
         {"target:", "fpga cost, xc7:", "fpga cost, ice40:", "inverters:", "area:", "power:",
          "output:", "latency:"}},
        {{"--target", "fpga", "--fpga-family", "xc7"},
         {"target:", "fpga cost, xc7:", "inverters:", "area:", "latency:"}},
        {{}, {"interface:", "inverters:", "area:", "power:", "output:", "latency:"}},
    };
    for (const Case& c : cases) {
        const Result r = Run(OrderWith(kOrderFilter, c.Options));
        ASSERT_EQ(r.Status, 0) << r.Err;
        size_t at = 0;
        for (const char* label : c.Order) {
            const size_t found = r.Out.find(std::string("\n") + label);
            ASSERT_NE(found, std::string::npos) << label << "\n" << r.Out;
            EXPECT_GT(found, at) << label << " out of order\n" << r.Out;
            at = found;
        }
        // Each line once.
        EXPECT_EQ(r.Out.find("fpga cost, xc7:"), r.Out.rfind("fpga cost, xc7:")) << r.Out;
    }
    // JSON keeps every key of the ASIC cost beside the FPGA one.
    const Result json = Run(OrderWith(kOrderFilter, {"--target", "fpga", "--json"}));
    ASSERT_EQ(json.Status, 0) << json.Err;
    for (const char* key : {"\"inverters\"", "\"area_sqmm\"", "\"power_uw_per_mhz\"",
                            "\"fpga_cost\"", "\"flip_flops\""})
        EXPECT_NE(json.Out.find(key), std::string::npos) << key;
    EXPECT_LT(json.Out.find("\"inverters\""), json.Out.find("\"fpga_cost\""));
}

} // namespace
