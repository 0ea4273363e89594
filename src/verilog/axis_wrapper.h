#pragma once
// The AXI4-Stream top module: handshakes, backpressure and the output-period count
// around the filter module, which is then written as "<name>_core" with enables that
// the wrapper drives.

#include <cstdint>
#include <string>

#include "params/design_parameters.h"

namespace corvane {

// What the wrapper needs to know of the filter module it instantiates.
struct AxisCore {
    bool HasInput = false;   // the core has clock, reset, enables and the input port
    int InputPortWidth = 0;  // bits of the core's input port
    int64_t OutputWidth = 0; // bits of the core's output port
    int64_t Latency = 0;     // input samples from x[n] to the core showing y[n - Latency]
};

// Input beats by which the wrapper delays the core's input. Leading zero taps give the
// core a negative latency: its results come ahead of the stream, and more than one
// result of the reset state ahead is more than the one-beat output buffer can hold
// without stalling the input. The delay line, reset to the history sample, keeps the
// lead at one output period at most.
int64_t AxisInputDelay(int64_t decimation, int64_t latency);

// How the wrapper lines the core's output periods up with the output beats. Output
// beat j carries y[N(j+1) - 1]; the core shows it after the output-rate edge that takes
// input N(j+1) - 1 + Latency (the latency counted with the input delay).
struct AxisSchedule {
    int64_t Phase = 0;      // the output-rate edges take inputs n with n mod N == Phase
    int64_t SkipEdges = 0;  // leading output-rate edges that show results before y[N-1]
    int64_t EarlyBeats = 0; // beats of the reset state, before the first output-rate edge
};
AxisSchedule AxisScheduleFor(int64_t decimation, int64_t latency);

// The parameters of the core: the same filter with the "_core" name, and clock enable
// names that do not clash with its other ports even where the design leaves them empty.
DesignParameters AxisCoreParameters(const DesignParameters& params);

// Refuses names that would clash with the wrapper's own ports and nets, and a missing
// reset. Throws SynthesisError naming the problem.
void CheckAxisNames(const DesignParameters& params);

// Counts the wrapper's cells into `counters` and, when `text` is given, appends the top
// module. `core` holds the core's (adjusted) parameters. Returns the top module's
// latency: the core's and the input delay.
int64_t AxisWrapper(const DesignParameters& params, const DesignParameters& core,
                    const AxisCore& shape, CostCounters& counters, std::string* text);

// The module file: the top module, then the core. The core's name is not the file's,
// which Verilator's lint flags; the comment pair around the core waives that for it
// alone.
std::string AxisFileText(const std::string& top, const std::string& core, bool unixLineEnds);

} // namespace corvane
