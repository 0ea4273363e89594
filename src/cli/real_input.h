#pragma once
// corvane-cli's real-valued designs: the list quantised to the integer coefficients the
// engine builds, the report's facts about it, and the response file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/band_figures.h"
#include "engine/quantize.h"
#include "engine/real_design.h" // RealFileText, shared with the window
#include "engine/response.h"

namespace corvane::cli {

// The window's quantise dialog builds the same design.
using RealDesign = QuantizedDesign;

// "--coefficient-bits": an integer from 2 to 40.
std::optional<int> ParseCoefficientBits(const std::string& text, std::string& error);

enum class RealSource { Option, File };

// Parses and quantises (a file's text through RealFileText first); false with `error`
// (naming the entry or the reason) otherwise.
bool MakeRealDesign(const std::string& text, int bits, ScaleMode mode, RealDesign& design,
                    std::string& error, RealSource source = RealSource::Option);

// A response file name this build can write: .csv always, .svg and .png with Qt, when
// the plot plugin loads.
bool ResponseFileAccepted(const std::string& path, std::string& error);

// The response file's bytes: the integer filter's magnitude, and the real design's
// when given. Plots need no display.
bool RenderResponse(const std::string& path, const std::vector<int64_t>& coefficients,
                    const RealDesign* design, int64_t decimation, std::string& bytes,
                    std::string& error, const BandEdges& bands = {});

} // namespace corvane::cli
