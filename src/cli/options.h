#pragma once
// The command line of corvane-cli: which option puts which text into which control of
// the window's model. Parsing only; nothing is read or run here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/design_choices.h"
#include "params/control_model.h"
#include "params/diagnostic.h"

namespace corvane::cli {

// One control set from the command line, as if the user had typed or picked it.
struct FieldValue {
    ControlId Id = ControlId::Count;
    std::string Text;     // edits
    int Item = 0;         // drop-down lists: the item index
    bool Checked = false; // check boxes
    std::string Source;   // the option as given, e.g. "--cell-area (HA)", for messages
};

struct Options {
    bool Help = false;
    bool Version = false;
    bool Json = false;
    std::optional<std::string> SettingsFile;
    std::optional<std::string> CoefficientsFile;
    std::optional<std::string> InternalStripRatio; // applied after the first pass
    std::optional<std::string> OutputFile;         // Generate instead of Calculate
    std::string OutputFileOption;                  // "-o" or "--output-file"
    std::optional<std::string> SaveSettings;
    std::optional<std::string> ModuleName; // apart from the output file's name
    bool Axis = false;                     // --interface axis: AXI4-Stream top module
    bool Convergent = false;               // --lsb-mode convergent: ties round to even
    std::optional<bool> Fpga;              // --target fpga (true) or asic (false)
    std::optional<int64_t> MaxAdderDepth;  // --max-adder-depth D (needs --target fpga)
    std::optional<bool> Xc7;               // --fpga-family xc7 (true) or generic (false)
    bool Vhdl = false;                     // --language vhdl: the module in VHDL
    // A real-valued design, quantised to the coefficient list (instead of --coefficients).
    std::optional<std::string> RealCoefficients;
    std::optional<std::string> RealCoefficientsFile;
    std::optional<std::string> CoefficientBits;
    std::optional<std::string> Scale; // "peak" or "dc"
    std::optional<std::string> ResponseFile;
    std::optional<std::string> Testbench; // also write the module's testbench
    std::optional<std::string> Vectors;   // also write PREFIX.in.hex and PREFIX.out.hex
    std::optional<int64_t> TestSamples;   // input samples of both (default 2,000)
    // The output width wanted: the LSBs to strip are derived (instead of --strip-lsbs).
    std::optional<std::string> OutputWidth;
    // Band edges for the ripple and attenuation figures, in cycles per input sample.
    std::optional<std::string> Passband;
    std::optional<std::string> Stopband;
    std::vector<FieldValue> Fields; // in command-line order; a later one wins
};

// Without a settings file the command line starts from values that add, strip and
// decimate nothing, and no coefficients; every other control keeps the window's default.
// The internal stripping ratio of this start is typed again after the first pass, as
// --internal-strip-ratio is.
void SetNeutralStart(ControlModel& model);
inline constexpr const char* kNeutralStripRatio = "0";
// The window's module options take the same figures.
inline constexpr int64_t kDefaultTestSamples = kDefaultBenchSamples;
inline constexpr int64_t kMaxTestSamples = kMaxBenchSamples;

struct ParsedCommandLine {
    bool Ok = false;
    Options Opts;
    Diagnostic Problem; // what is wrong with the command line (a usage mistake)
};

// `args` without the program name. "--" ends the options.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The option that sets the control, e.g. "--input-min" or "--cell-area (FA)"; empty for a
// control no option sets.
std::string OptionOf(ControlId id);

// Also true when the command line asks for JSON before it turns out invalid.
bool WantsJson(const std::vector<std::string>& args);

std::string HelpText();

} // namespace corvane::cli
