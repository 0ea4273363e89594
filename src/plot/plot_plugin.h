#pragma once
// The plot plugin's interface. corvane-cli opens the plugin only when a PNG or SVG is
// asked for, so a run without a picture never loads Qt. Plain C types cross the
// boundary, and the entry point's name carries the interface version: a plugin of
// another interface fails to load with a clear reason instead of misreading the call.

#include <cstddef>
#include <cstdint>

extern "C" {

enum CorvanePlotFormat : int32_t { kCorvanePlotSvg = 1, kCorvanePlotPng = 2 };

struct CorvanePlotRequest {
    int32_t Format; // a CorvanePlotFormat
    // The curves of a ResponseTable, each `Points` long; IdealDb null without a real design.
    const double* Frequency;
    const double* IdealDb;
    const double* QuantizedDb;
    size_t Points;
    int64_t Decimation;
    // The band edges to mark, in cycles per input sample; 0 for a band not given.
    double PassbandEdge;
    double StopbandEdge;
    // Receives the file's bytes (isError 0) or the reason it was not drawn (isError 1),
    // once; returns 0 when it could not keep them.
    int32_t (*Sink)(void* context, int32_t isError, const char* data, size_t size);
    void* Context;
};

// 1 when the file was drawn and handed to the sink, 0 otherwise (the sink has the reason).
typedef int32_t (*CorvanePlotRenderFn)(const CorvanePlotRequest* request);

} // extern "C"

namespace corvane::plot {

// The plugin's file name, and the name of its one exported function.
inline constexpr char kPlotPluginFile[] = "corvane-plot.so";
inline constexpr char kPlotPluginEntry[] = "corvane_plot_render_v2";

} // namespace corvane::plot
