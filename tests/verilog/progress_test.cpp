// Progress of a run: the phases in their order, fractions that only grow, the last
// phase finished, and a cancel flag set from the observer ending the run.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <vector>

#include "verilog/run_support.h"

namespace corvane::testing {
namespace {

// One report handed to the observer: the phase it came from and how far through that phase the run
// is.
struct Step {
    RunPhase Phase;
    double Fraction;
};

// 200 random 16-bit taps: shared patterns, several shared-term builds and pipelining.
DesignParameters SharingFilter() {
    // A fixed seed gives the same 200 taps on every run; rng() % 65536 - 32768 keeps each tap in
    // -32768..32767.
    std::mt19937_64 rng(11);
    std::vector<int64_t> coefficients;
    for (int i = 0; i < 200; ++i)
        coefficients.push_back(static_cast<int64_t>(rng() % 65536) - 32768);
    DesignParameters p = BaseParams(coefficients, -2048, 2047);
    // Each tap adds its smallest and largest product over the input range -2048..2047: a negative
    // tap is lowest at 2047 and a positive one at -2048, so c = 3 adds -6144 to lo and 6141 to hi.
    int64_t lo = 0, hi = 0;
    for (int64_t c : coefficients) {
        lo += c < 0 ? c * 2047 : c * -2048;
        hi += c < 0 ? c * -2048 : c * 2047;
    }
    SetOutputRange(p, lo, hi);
    p.MaxLevels = 6;
    return p;
}

// The callback runs inside SynthesisRun, so a step reaches `also` while the run is still going;
// that is how the cancel test can set its flag mid-phase. The outcome comes back through the
// reference.
std::vector<Step> Observe(DesignParameters p, RunOutcome& outcome,
                          const std::atomic<bool>* cancel = nullptr,
                          std::function<void(const Step&)> also = {}) {
    std::vector<Step> steps;
    CostCounters counters;
    outcome = SynthesisRun(p, counters, cancel, [&](RunPhase phase, double fraction) {
        steps.push_back({phase, fraction});
        if (also) also(steps.back());
    });
    return steps;
}

TEST(Progress, PhasesRunInOrderAndFractionsOnlyGrow) {
    Scratch dir;
    struct Case {
        bool Write;
        std::vector<RunPhase> Phases;
    };
    const std::vector<Case> cases = {
        {false,
         {RunPhase::Patterns, RunPhase::Sharing, RunPhase::Network, RunPhase::Timing,
          RunPhase::Counting}},
        {true,
         {RunPhase::Patterns, RunPhase::Sharing, RunPhase::Network, RunPhase::Timing,
          RunPhase::Writing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Write ? "Generate" : "Calculate");
        DesignParameters p = SharingFilter();
        p.WriteModule = c.Write;
        p.OutputFile = (dir.Path() / "filter.v").string();
        RunOutcome outcome;
        const std::vector<Step> steps = Observe(p, outcome);
        ASSERT_TRUE(outcome.Success) << outcome.Message;
        ASSERT_FALSE(steps.empty());

        std::vector<RunPhase> seen;
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_GE(steps[i].Fraction, 0.0);
            EXPECT_LE(steps[i].Fraction, 1.0);
            // Only a change of phase adds to seen, so a phase that came back after another would
            // appear twice and fail the comparison below. Within a phase each report must be
            // strictly above the one before it.
            if (seen.empty() || seen.back() != steps[i].Phase) {
                seen.push_back(steps[i].Phase);
            } else {
                EXPECT_GT(steps[i].Fraction, steps[i - 1].Fraction) << "step " << i;
            }
        }
        EXPECT_EQ(seen, c.Phases);
        // The run must end with a report of exactly 1.0, not merely close to it.
        EXPECT_EQ(steps.back().Fraction, 1.0);
        // The phases with a measure of their own report on the way, not only at 0.
        for (RunPhase phase : {RunPhase::Patterns, RunPhase::Sharing, RunPhase::Network}) {
            int count = 0;
            for (const Step& s : steps) count += s.Phase == phase;
            EXPECT_GE(count, 10) << PhaseName(phase);
        }
    }
}

// The cancel flag is set at the first report of stopAt. The last step must still belong to stopAt,
// and the scratch folder must stay empty even when the run stops while writing.
TEST(Progress, CancelFlagSetDuringAPhaseEndsTheRunAtTheNextReport) {
    Scratch dir;
    for (RunPhase stopAt : {RunPhase::Sharing, RunPhase::Network, RunPhase::Writing}) {
        SCOPED_TRACE(PhaseName(stopAt));
        DesignParameters p = SharingFilter();
        p.WriteModule = true;
        p.OutputFile = (dir.Path() / "filter.v").string();
        std::atomic<bool> cancel{false};
        RunOutcome outcome;
        const std::vector<Step> steps = Observe(p, outcome, &cancel, [&](const Step& s) {
            if (s.Phase == stopAt) cancel.store(true);
        });
        EXPECT_FALSE(outcome.Success);
        EXPECT_EQ(outcome.Message, "Run cancelled");
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back().Phase, stopAt);
        EXPECT_TRUE(dir.Entries().empty());
    }
}

TEST(Progress, MeterPassesWholePercentStepsForwardOnly) {
    std::vector<Step> passed;
    ProgressMeter meter([&](RunPhase phase, double f) { passed.push_back({phase, f}); });
    // Traced: 0.004 is still percent 0 and is dropped. 0.257 passes as 0.25, floored to a whole
    // percent; the later 0.25 adds nothing new. The return to Patterns is dropped. 2.0 is clamped
    // to 1.0, and -1.0 starts Network at 0.0.
    const std::vector<Step> reported = {
        {RunPhase::Patterns, 0.0},   {RunPhase::Patterns, 0.004}, // same percent
        {RunPhase::Patterns, 0.257}, {RunPhase::Patterns, 0.25},  // back within a phase
        {RunPhase::Sharing, 0.5},    {RunPhase::Patterns, 0.9},   // back to an earlier phase
        {RunPhase::Sharing, 2.0},    {RunPhase::Network, -1.0},   // clamped
    };
    for (const Step& s : reported) meter.Report(s.Phase, s.Fraction);
    const std::vector<Step> expected = {
        {RunPhase::Patterns, 0.0}, {RunPhase::Patterns, 0.25}, {RunPhase::Sharing, 0.5},
        {RunPhase::Sharing, 1.0},  {RunPhase::Network, 0.0},
    };
    ASSERT_EQ(passed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(passed[i].Phase, expected[i].Phase) << i;
        // The meter passes whole-percent values, so compare with a tolerance rather than exactly.
        EXPECT_DOUBLE_EQ(passed[i].Fraction, expected[i].Fraction) << i;
    }
}

} // namespace
} // namespace corvane::testing
