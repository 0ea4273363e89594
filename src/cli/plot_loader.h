#pragma once
// PNG and SVG responses come from the plot plugin, opened only when such a file is asked
// for: the plugin brings Qt's libraries, which every other run does without. The plugin
// is looked for beside the program (the build tree) and then where `cmake --install`
// puts it relative to the program's folder, never in a place the caller chooses.

#include <cstdint>
#include <string>

#include "engine/band_figures.h"
#include "engine/response.h"

namespace corvane::cli {

// Opens the plugin once per process; false with `error` naming the file and the reason
// it could not be used. Later calls give the first call's answer.
bool LoadPlotPlugin(std::string& error);

// The picture's bytes (`format` Svg or Png), opening the plugin if need be.
bool DrawPlot(ResponseFileFormat format, const ResponseTable& table, int64_t decimation,
              std::string& bytes, std::string& error, const BandEdges& bands = {});

} // namespace corvane::cli
