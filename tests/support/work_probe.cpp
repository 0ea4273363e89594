// Runs one engine step once, at the size given, for the growth tests: they count the
// step's instructions with Callgrind (work_count.h), a figure that stays the same from
// run to run however loaded the machine is, where elapsed time does not.
//
//   corvane_work_probe build-network TAPS        one-bit input, every coefficient 1
//   corvane_work_probe parse-coefficients COUNT  COUNT + 1 numbers, "*" last: 2 * COUNT + 1 taps
//
// Prints what the step made, so that the test can tell that it ran in full.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "params/coefficient_list.h"
#include "synth/build_network.h"
#include "synth/synth_fixture.h"

namespace {

int BuildNetworkOnce(int taps) {
    corvane::testing::FilterSpec spec;
    spec.Coefficients.assign(static_cast<size_t>(taps), 1);
    spec.InputMin = 0;
    spec.InputMax = 1;
    const corvane::DesignParameters p = corvane::testing::MakeParameters(spec);
    corvane::RunValues v = corvane::SetUpRun(p);
    const corvane::Network net = corvane::BuildNetwork(p, v);
    std::printf("nodes %zu chains %zu\n", net.Nodes.size(), net.InputChains.size());
    return 0;
}

int ParseOnce(long count) {
    std::string text;
    for (long i = 0; i < count; ++i) text += (i % 2 ? "-0x1f ; " : " 7,");
    text += "1*";
    const corvane::CoefficientListResult r = corvane::ParseCoefficientText(text);
    if (!r.Ok) {
        std::printf("refused: %s\n", r.Problem.What.c_str());
        return 1;
    }
    std::printf("coefficients %zu\n", r.Coefficients.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        const std::string step = argv[1];
        const long size = std::strtol(argv[2], nullptr, 10);
        if (step == "build-network" && size > 0) return BuildNetworkOnce(static_cast<int>(size));
        if (step == "parse-coefficients" && size > 0) return ParseOnce(size);
    }
    std::fprintf(stderr,
                 "usage: corvane_work_probe build-network TAPS | parse-coefficients COUNT\n");
    return 2;
}
