#include "verilog/fpga_axis_cost.h"

#include <algorithm>

#include "params/bit_count.h"

namespace corvane {

namespace {

// Measured with Yosys 0.23 and nextpnr-ice40 0.4 on AXI4-Stream tops of this target
// (counters of one to three bits): the beat flag and the handshake take three xc7 LUTs and
// four SB_LUT4, the beat flag sharing a logic cell with its LUT. A w-bit counter that
// counts down (skip) or cycles (phase) takes a LUT per bit on iCE40 and a carry chain
// beyond two bits; its zero tests take a reduction each. The flip-flops of the counters
// load LUTs (all but the lowest bit of a counter of two or more bits, which also feeds
// the chain); those of the input delay line take a logic cell each.
constexpr int64_t kXc7HandshakeLuts = 3;
constexpr int64_t kIce40HandshakeLuts = 4;

struct TopCounts {
    int64_t Xc7Luts = 0, Xc7Carry4 = 0, Ice40Luts = 0, Ice40Carry = 0, LutFed = 0;
};

int64_t CeilDiv(int64_t a, int64_t b) {
    return (a + b - 1) / b;
}

} // namespace

void AddAxisTopFpgaCost(const DesignParameters& params, const AxisCore& shape, int64_t topFlipFlops,
                        FpgaCostEstimate& e) {
    const int64_t n = params.Decimation;
    const int64_t delay = shape.HasInput ? AxisInputDelay(n, shape.Latency) : 0;
    const AxisSchedule schedule = AxisScheduleFor(n, shape.HasInput ? shape.Latency + delay : 0);
    const int64_t phase = n > 1 ? BitCount(n - 1) : 0;
    const int64_t skip = BitCount(schedule.SkipEdges);
    TopCounts t{kXc7HandshakeLuts, 0, kIce40HandshakeLuts, 0, 1};
    if (skip > 0) {
        t.Xc7Luts += 1;
        t.Xc7Carry4 += skip > 1 ? CeilDiv(skip - 1, 4) : 0;
        // The bits, then "new_beat" and the counter's enable: each a zero test with the
        // beat, merged into one LUT for a single bit.
        t.Ice40Luts += skip + (skip == 1 ? 1 : 2 * CeilDiv(skip, 3));
        t.Ice40Carry += std::max<int64_t>(skip - 2, 0);
        t.LutFed += std::max<int64_t>(skip - 1, 1);
    }
    if (phase > 0) {
        t.Xc7Luts += phase == 1 ? 3 : 2 * phase;
        t.Xc7Carry4 += phase > 1 ? CeilDiv(phase - 1, 4) : 0;
        t.Ice40Luts += 2 * phase;
        t.Ice40Carry += std::max<int64_t>(phase - 2, 0);
        t.LutFed += std::max<int64_t>(phase - 1, 1);
    }
    e.Xc7Luts += t.Xc7Luts;
    e.Xc7Carry4 += t.Xc7Carry4;
    e.Ice40Luts += t.Ice40Luts;
    e.Ice40CarryBits += t.Ice40Carry;
    e.Ice40LogicCells += t.Ice40Luts + topFlipFlops - std::min(t.LutFed, topFlipFlops);
}

} // namespace corvane
