#include "cli/options.h"

#include <array>
#include <cctype>

namespace corvane::cli {
namespace {

using C = ControlId;

enum class OptionKind {
    Edit,         // the value is the edit's text
    Choice,       // one of two words: a list item or a check box
    CellFigures,  // four comma-separated texts: inverter, half adder, full adder, flip-flop
    Settings,     // --settings
    CoefFile,     // --coefficients-file
    StripRatio,   // --internal-strip-ratio
    OutputFile,   // -o, --output-file
    SaveSettings, // --save-settings
    Json,
    Help,
    Version,
};

struct OptionSpec {
    const char* Name;
    OptionKind Kind;
    ControlId Id;                     // Edit, Choice
    std::array<const char*, 2> Words; // Choice: the words for item 0 (checked) and item 1
    std::array<ControlId, 4> Cells;   // CellFigures
};

constexpr std::array<ControlId, 4> kNoCells{C::Count, C::Count, C::Count, C::Count};
constexpr std::array<const char*, 2> kNoWords{nullptr, nullptr};
constexpr const char* kCellNames[4] = {"INV", "HA", "FA", "FF"};

// For check boxes the first word checks the box.
const std::array kOptions = {
    OptionSpec{"--settings", OptionKind::Settings, C::Count, kNoWords, kNoCells},
    OptionSpec{"--coefficients", OptionKind::Edit, C::CoefInp, kNoWords, kNoCells},
    OptionSpec{"--coefficients-file", OptionKind::CoefFile, C::CoefInp, kNoWords, kNoCells},
    OptionSpec{"--input-min", OptionKind::Edit, C::MinInp, kNoWords, kNoCells},
    OptionSpec{"--input-max", OptionKind::Edit, C::MaxInp, kNoWords, kNoCells},
    OptionSpec{"--additive-term", OptionKind::Edit, C::AddInp, kNoWords, kNoCells},
    OptionSpec{"--dc-gain-factor", OptionKind::Edit, C::MulInp, kNoWords, kNoCells},
    OptionSpec{"--decimation", OptionKind::Edit, C::DecInp, kNoWords, kNoCells},
    OptionSpec{"--max-levels", OptionKind::Edit, C::LvlInp, kNoWords, kNoCells},
    OptionSpec{"--strip-lsbs", OptionKind::Edit, C::LSBinp, kNoWords, kNoCells},
    OptionSpec{
        "--lsb-mode", OptionKind::Choice, C::RoundCombo, {"rounding", "truncation"}, kNoCells},
    OptionSpec{"--strip-msbs", OptionKind::Edit, C::MSBinp, kNoWords, kNoCells},
    OptionSpec{"--msb-mode", OptionKind::Choice, C::SatCombo, {"saturate", "overflow"}, kNoCells},
    OptionSpec{"--registered-output", OptionKind::Choice, C::RegChk, {"yes", "no"}, kNoCells},
    OptionSpec{"--internal-strip-ratio", OptionKind::StripRatio, C::IntInp, kNoWords, kNoCells},
    OptionSpec{
        "--port-declarations-in-list", OptionKind::Choice, C::PortChk, {"yes", "no"}, kNoCells},
    OptionSpec{"--clock", OptionKind::Edit, C::ClkInp, kNoWords, kNoCells},
    OptionSpec{"--input", OptionKind::Edit, C::InInp, kNoWords, kNoCells},
    OptionSpec{"--output", OptionKind::Edit, C::OutInp, kNoWords, kNoCells},
    OptionSpec{"--reset", OptionKind::Edit, C::RstInp, kNoWords, kNoCells},
    OptionSpec{"--ce-in", OptionKind::Edit, C::CEinInp, kNoWords, kNoCells},
    OptionSpec{"--ce-out", OptionKind::Edit, C::CEoutInp, kNoWords, kNoCells},
    OptionSpec{"--line-ends", OptionKind::Choice, C::FormatCombo, {"unix", "pc"}, kNoCells},
    OptionSpec{"--cell-area",
               OptionKind::CellFigures,
               C::Count,
               kNoWords,
               {C::InvAInp, C::HaAInp, C::FaAInp, C::FfAInp}},
    OptionSpec{"--cell-power",
               OptionKind::CellFigures,
               C::Count,
               kNoWords,
               {C::InvPInp, C::HaPInp, C::FaPInp, C::FfPInp}},
    OptionSpec{"--area-overhead", OptionKind::Edit, C::ARInp, kNoWords, kNoCells},
    OptionSpec{"--power-overhead", OptionKind::Edit, C::PRInp, kNoWords, kNoCells},
    OptionSpec{"-o", OptionKind::OutputFile, C::FnInp, kNoWords, kNoCells},
    OptionSpec{"--output-file", OptionKind::OutputFile, C::FnInp, kNoWords, kNoCells},
    OptionSpec{"--save-settings", OptionKind::SaveSettings, C::Count, kNoWords, kNoCells},
    OptionSpec{"--json", OptionKind::Json, C::Count, kNoWords, kNoCells},
    OptionSpec{"-h", OptionKind::Help, C::Count, kNoWords, kNoCells},
    OptionSpec{"--help", OptionKind::Help, C::Count, kNoWords, kNoCells},
    OptionSpec{"--version", OptionKind::Version, C::Count, kNoWords, kNoCells},
};

bool TakesValue(OptionKind kind) {
    return kind != OptionKind::Json && kind != OptionKind::Help && kind != OptionKind::Version;
}

const OptionSpec* FindOption(std::string_view name) {
    for (const OptionSpec& o : kOptions)
        if (name == o.Name) return &o;
    return nullptr;
}

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Applies one option with its value; an empty result means success.
std::string Apply(const OptionSpec& spec, const std::string& value, Options& opts) {
    const std::string name = spec.Name;
    switch (spec.Kind) {
    case OptionKind::Edit:
        opts.Fields.push_back(FieldValue{spec.Id, value, 0, false, name});
        if (spec.Id == C::CoefInp) opts.CoefficientsFile.reset();
        return {};
    case OptionKind::Choice:
        for (int item = 0; item < 2; ++item) {
            if (SameWord(value, spec.Words[static_cast<size_t>(item)])) {
                opts.Fields.push_back(FieldValue{spec.Id, {}, item, item == 0, name});
                return {};
            }
        }
        return name + " takes " + spec.Words[0] + " or " + spec.Words[1] + ", not '" + value + "'";
    case OptionKind::CellFigures: {
        std::vector<std::string> parts = SplitCommas(value);
        if (parts.size() != 4)
            return name + " takes four figures INV,HA,FA,FF separated by commas, not '" + value +
                   "'";
        for (size_t i = 0; i < 4; ++i)
            opts.Fields.push_back(
                FieldValue{spec.Cells[i], parts[i], 0, false, name + " (" + kCellNames[i] + ")"});
        return {};
    }
    case OptionKind::Settings:
        opts.SettingsFile = value;
        return {};
    case OptionKind::CoefFile:
        // The later of --coefficients and --coefficients-file wins.
        opts.CoefficientsFile = value;
        std::erase_if(opts.Fields, [](const FieldValue& f) { return f.Id == C::CoefInp; });
        return {};
    case OptionKind::StripRatio:
        opts.InternalStripRatio = value;
        return {};
    case OptionKind::OutputFile:
        opts.OutputFile = value;
        opts.OutputFileOption = name;
        return {};
    case OptionKind::SaveSettings:
        opts.SaveSettings = value;
        return {};
    case OptionKind::Json:
        opts.Json = true;
        return {};
    case OptionKind::Help:
        opts.Help = true;
        return {};
    case OptionKind::Version:
        opts.Version = true;
        return {};
    }
    return {};
}

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine result;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (arg.starts_with("--")) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        const OptionSpec* spec = FindOption(name);
        if (!spec) {
            result.Error = arg.starts_with("-") ? "unknown option '" + name + "'"
                                                : "unexpected argument '" + arg + "'";
            return result;
        }
        std::string value;
        if (TakesValue(spec->Kind)) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                result.Error = name + " needs a value";
                return result;
            }
        } else if (inlineValue) {
            result.Error = name + " takes no value";
            return result;
        }
        std::string error = Apply(*spec, value, result.Opts);
        if (!error.empty()) {
            result.Error = error;
            return result;
        }
    }
    result.Ok = true;
    return result;
}

std::string OptionOf(ControlId id) {
    for (const OptionSpec& o : kOptions) {
        if (o.Kind == OptionKind::CellFigures) {
            for (size_t i = 0; i < 4; ++i)
                if (o.Cells[i] == id) return std::string(o.Name) + " (" + kCellNames[i] + ")";
        } else if (o.Id == id && o.Id != C::Count) {
            return o.Name;
        }
    }
    return {};
}

std::string HelpText() {
    return R"(Usage: corvane-cli [options]

Synthesises a multiplier-less bit-level FIR filter from the window's defaults or a
settings file, with each option's text put into its field as if typed. Without -o the
filter is only calculated; with -o the Verilog module is written to FILE (whose name,
up to the first '.', is also the module name).

Start:
  --settings FILE                 start from this settings file instead of the defaults
Filter:
  --coefficients TEXT             coefficient list, e.g. "3,0,-25,0,150,256*"
  --coefficients-file FILE        the same notation from a file; line breaks and tabs
                                  count as spaces, a line break between two numbers
                                  separates them
  --input-min N, --input-max N    input sample range ($ or 0x for hexadecimal)
  --additive-term N               constant added to every output sample
  --dc-gain-factor R              factor of the DC gain that is added as well
  --decimation N                  decimation 1:N
  --max-levels N                  logic levels between pipelining registers
Output:
  --strip-lsbs N                  output LSBs to strip
  --lsb-mode rounding|truncation
  --strip-msbs N                  output MSBs to strip
  --msb-mode saturate|overflow
  --registered-output yes|no
  --internal-strip-ratio R        strip internally when the error stays below one
                                  output LSB/R (0: never; default: the square root of
                                  the number of coefficients)
Module text:
  --port-declarations-in-list yes|no
  --clock NAME, --input NAME, --output NAME
  --reset NAME, --ce-in NAME, --ce-out NAME   (empty: no reset or clock enable)
  --line-ends unix|pc
Cost figures:
  --cell-area INV,HA,FA,FF        square micrometres per cell
  --cell-power INV,HA,FA,FF       microwatts per megahertz per cell
  --area-overhead R, --power-overhead R
Results:
  -o FILE, --output-file FILE     generate the module into FILE
  --save-settings FILE            also write the resulting fields as a settings file
  --json                          print the report as one JSON object
  -h, --help                      show this text
  --version                       show the version

Exit status: 0 success; 1 the run failed (for example, the module file could not be
written); 2 bad usage or an invalid field (nothing is written then).
)";
}

} // namespace corvane::cli
