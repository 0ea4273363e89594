/*
 * Turns the tool's arguments into an Options value and builds its help text. A table of option
 * specs gives each option name a kind, plus the form controls it fills. ParseCommandLine walks the
 * arguments, splits "--name=value", finds the spec, and takes the value inline or from the next
 * argument. Apply then records it, either as a FieldValue for a control or in one of the Options
 * members, and the rules that join several options are checked after the loop. SetNeutralStart
 * gives the start used without --settings, and HelpText prints defaults read from that same start,
 * so the two cannot disagree.
 */
#include "cli/options.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "params/display_text.h"

namespace corvane::cli {
namespace {

using C = ControlId;

// Decides how Apply treats an option's value. Edit and Choice fill a form control through a
// FieldValue, and most of the other kinds fill one Options member. Json, Help and Version are the
// only kinds that take no value (see TakesValue).
enum class OptionKind {
    Edit,         // the value is the edit's text
    Choice,       // one of two words: a list item or a check box
    CellFigures,  // four comma-separated texts: inverter, half adder, full adder, flip-flop
    Settings,     // --settings
    CoefFile,     // --coefficients-file
    StripRatio,   // --internal-strip-ratio
    OutputFile,   // -o, --output-file
    SaveSettings, // --save-settings
    ModuleName,   // --module-name
    Interface,    // --interface
    Target,       // --target
    AdderDepth,   // --max-adder-depth
    Family,       // --fpga-family
    Language,     // --language
    RealCoefs,    // --real-coefficients
    RealCoefFile, // --real-coefficients-file
    CoefBits,     // --coefficient-bits
    Scale,        // --scale
    Response,     // --response
    Testbench,    // --testbench
    TestSamples,  // --test-samples
    Vectors,      // --vectors
    OutputWidth,  // --output-width
    Passband,     // --passband
    Stopband,     // --stopband
    Json,
    Help,
    Version,
};

// One row of the option table. Id is C::Count for options that fill no control, and OptionOf
// relies on that. Words holds the two accepted words for Choice kinds and for the kinds handled by
// SetByWord; it holds nulls otherwise.
struct OptionSpec {
    const char* Name;
    OptionKind Kind;
    ControlId Id;                     // Edit, Choice
    std::array<const char*, 2> Words; // Choice: the words for item 0 (checked) and item 1
    std::array<ControlId, 4> Cells;   // CellFigures
};

// C::Count marks "no control". OptionOf only reads Cells for CellFigures rows, so this filler
// never matches a real control.
constexpr std::array<ControlId, 4> kNoCells{C::Count, C::Count, C::Count, C::Count};
constexpr std::array<const char*, 2> kNoWords{nullptr, nullptr};
// The order matches both the four Cells of a CellFigures row and the four comma-separated parts of
// its value. These names label messages, e.g. "--cell-area (HA)".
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
    OptionSpec{"--target", OptionKind::Target, C::Count, {"asic", "fpga"}, kNoCells},
    OptionSpec{"--max-adder-depth", OptionKind::AdderDepth, C::Count, kNoWords, kNoCells},
    OptionSpec{"--fpga-family", OptionKind::Family, C::Count, {"generic", "xc7"}, kNoCells},
    OptionSpec{"--strip-lsbs", OptionKind::Edit, C::LSBinp, kNoWords, kNoCells},
    OptionSpec{
        "--lsb-mode", OptionKind::Choice, C::RoundCombo, {"rounding", "truncation"}, kNoCells},
    OptionSpec{"--output-width", OptionKind::OutputWidth, C::Count, kNoWords, kNoCells},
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
    OptionSpec{"--module-name", OptionKind::ModuleName, C::Count, kNoWords, kNoCells},
    OptionSpec{"--interface", OptionKind::Interface, C::Count, {"enable", "axis"}, kNoCells},
    OptionSpec{"--language", OptionKind::Language, C::Count, {"verilog", "vhdl"}, kNoCells},
    OptionSpec{"--real-coefficients", OptionKind::RealCoefs, C::Count, kNoWords, kNoCells},
    OptionSpec{"--real-coefficients-file", OptionKind::RealCoefFile, C::Count, kNoWords, kNoCells},
    OptionSpec{"--coefficient-bits", OptionKind::CoefBits, C::Count, kNoWords, kNoCells},
    OptionSpec{"--scale", OptionKind::Scale, C::Count, kNoWords, kNoCells},
    OptionSpec{"--response", OptionKind::Response, C::Count, kNoWords, kNoCells},
    OptionSpec{"--passband", OptionKind::Passband, C::Count, kNoWords, kNoCells},
    OptionSpec{"--stopband", OptionKind::Stopband, C::Count, kNoWords, kNoCells},
    OptionSpec{"--testbench", OptionKind::Testbench, C::Count, kNoWords, kNoCells},
    OptionSpec{"--test-samples", OptionKind::TestSamples, C::Count, kNoWords, kNoCells},
    OptionSpec{"--vectors", OptionKind::Vectors, C::Count, kNoWords, kNoCells},
    OptionSpec{"--json", OptionKind::Json, C::Count, kNoWords, kNoCells},
    OptionSpec{"-h", OptionKind::Help, C::Count, kNoWords, kNoCells},
    OptionSpec{"--help", OptionKind::Help, C::Count, kNoWords, kNoCells},
    OptionSpec{"--version", OptionKind::Version, C::Count, kNoWords, kNoCells},
};

// A flag written as "--json=1" is rejected by ParseCommandLine because this returns false for it.
bool TakesValue(OptionKind kind) {
    return kind != OptionKind::Json && kind != OptionKind::Help && kind != OptionKind::Version;
}

// Exact, case-sensitive match in table order. "-o" and "--output-file" are two rows of the same
// kind, so they behave alike.
const OptionSpec* FindOption(std::string_view name) {
    for (const OptionSpec& o : kOptions)
        if (name == o.Name) return &o;
    return nullptr;
}

// Only `a` is lowered, so `b` must already be lower case: "Rounding" matches "rounding", but a
// word written in capitals in the table would never match. Different lengths fail at once, before
// any character is compared.
bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// Which of an option's two words `value` is (case aside): 0, 1, or -1 for neither.
int WordIndex(const OptionSpec& spec, std::string_view value) {
    // Item 0 is tried first, so the result is 0 when the value equals the first word and 1 when it
    // equals the second.
    for (int item = 0; item < 2; ++item)
        if (SameWord(value, spec.Words[static_cast<size_t>(item)])) return item;
    return -1;
}

// Builds the usage message naming both accepted words, e.g. "--line-ends takes unix or pc, not
// 'dos'".
std::string NeitherWord(const std::string& name, const OptionSpec& spec, const std::string& value) {
    return name + " takes " + spec.Words[0] + " or " + spec.Words[1] + ", not '" + CutText(value) +
           "'";
}

// An option whose second word sets `flag` and whose first clears it (a bool, or an
// optional one where not giving the option differs from either word).
template <class Flag>
std::string SetByWord(const std::string& name, const OptionSpec& spec, const std::string& value,
                      Flag& flag) {
    // Example: "--target FPGA" gives item 1, so Fpga becomes true; "--target asic" sets it to
    // false. For an optional flag, giving the first word therefore differs from leaving the option
    // out.
    const int item = WordIndex(spec, value);
    if (item < 0) return NeitherWord(name, spec, value);
    flag = item == 1;
    return {};
}

// Starts with one empty part, so the count of parts is always the count of commas plus one. ""
// gives one empty part, and "1,2,,4" gives four parts with an empty third. Blanks are kept as they
// are.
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

// The value of a whole number written in plain digits (no sign, no spaces), at most
// `maxLen` of them so that it fits 64 bits; nothing for any other text.
std::optional<int64_t> PlainDigits(std::string_view text, size_t maxLen) {
    // With maxLen at most 18, the value stays below 10^18 and cannot overflow int64_t. Leading
    // zeros are accepted: "007" gives 7, while "+7", "-7" and " 7" give nothing.
    if (text.empty() || text.size() > maxLen) return std::nullopt;
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Applies one option with its value; an empty result means success.
std::string Apply(const OptionSpec& spec, const std::string& value, Options& opts) {
    // A copy as std::string, so the messages below can be built with operator+.
    const std::string name = spec.Name;
    // A file the command writes needs a name; an empty one is a slip on the command line.
    const bool writes = spec.Kind == OptionKind::SaveSettings ||
                        spec.Kind == OptionKind::Response || spec.Kind == OptionKind::Testbench ||
                        spec.Kind == OptionKind::Vectors;
    // Checked before the switch, so "--response=" fails here rather than storing an empty name.
    if (writes && value.empty()) return name + " needs a file name";
    switch (spec.Kind) {
    case OptionKind::Edit:
        // Appended in command-line order and tagged with the option's name; an earlier value for
        // the same control stays in the list.
        opts.Fields.push_back(FieldValue{spec.Id, value, 0, false, name});
        // A --coefficients given after --coefficients-file drops the file, so the later of the two
        // wins. Case CoefFile below does the mirror step.
        if (spec.Id == C::CoefInp) opts.CoefficientsFile.reset();
        return {};
    case OptionKind::Choice:
        // The LSB mode accepts a third word that the table cannot hold, so it is checked before
        // the generic two-word path.
        if (spec.Id == C::RoundCombo) {
            // Convergent rounding is rounding (its half is added) with ties to even.
            opts.Convergent = SameWord(value, "convergent");
            if (opts.Convergent) {
                // Convergent is stored as item 0 (rounding) with Checked set, as if "rounding" had
                // been given; the tie rule lives only in opts.Convergent.
                opts.Fields.push_back(FieldValue{spec.Id, {}, 0, true, name});
                return {};
            }
            // The message lists all three words. When this passes, the WordIndex below is sure to
            // find the word.
            if (!SameWord(value, spec.Words[0]) && !SameWord(value, spec.Words[1]))
                return name + " takes rounding, truncation or convergent, not '" + CutText(value) +
                       "'";
        }
        if (const int item = WordIndex(spec, value); item >= 0) {
            // Item 0 also sets Checked, so one FieldValue serves both a list (through the item
            // index) and a check box, where the first word checks the box.
            opts.Fields.push_back(FieldValue{spec.Id, {}, item, item == 0, name});
            return {};
        }
        return NeitherWord(name, spec, value);
    case OptionKind::CellFigures: {
        std::vector<std::string> parts = SplitCommas(value);
        // Exactly four parts are needed: "1,2,3" and "1,2,3,4,5" both fail. The parts themselves
        // are not checked here; each goes on as field text.
        if (parts.size() != 4)
            return name + " takes four figures INV,HA,FA,FF separated by commas, not '" +
                   CutText(value) + "'";
        // Each part goes to its own cell control with a label such as "--cell-power (FF)".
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
        // Removes any earlier --coefficients text, so the file, given later, is the only source.
        std::erase_if(opts.Fields, [](const FieldValue& f) { return f.Id == C::CoefInp; });
        return {};
    case OptionKind::StripRatio:
        opts.InternalStripRatio = value;
        return {};
    case OptionKind::OutputFile:
        opts.OutputFile = value;
        // Keeps which spelling was used, "-o" or "--output-file".
        opts.OutputFileOption = name;
        return {};
    case OptionKind::SaveSettings:
        opts.SaveSettings = value;
        return {};
    case OptionKind::ModuleName:
        opts.ModuleName = value;
        return {};
    case OptionKind::Interface:
        return SetByWord(name, spec, value, opts.Axis);
    case OptionKind::Target:
        return SetByWord(name, spec, value, opts.Fpga);
    case OptionKind::Family:
        return SetByWord(name, spec, value, opts.Xc7);
    case OptionKind::Language:
        return SetByWord(name, spec, value, opts.Vhdl);
    // At most nine digits, so the largest accepted depth is 999999999; signs and other text fail
    // with the message below.
    case OptionKind::AdderDepth: {
        // More adders than a 64-bit sum can have would mean no register anyway.
        const std::optional<int64_t> n = PlainDigits(value, 9);
        if (!n)
            return name + " takes a whole number of adders, 0 or more, not '" + CutText(value) +
                   "'";
        opts.MaxAdderDepth = *n;
        return {};
    }
    case OptionKind::RealCoefs:
        opts.RealCoefficients = value;
        return {};
    case OptionKind::RealCoefFile:
        opts.RealCoefficientsFile = value;
        return {};
    case OptionKind::CoefBits:
        opts.CoefficientBits = value;
        return {};
    case OptionKind::Scale:
        // Stored in lower case whatever the case typed: "DC" is stored as "dc".
        if (SameWord(value, "peak") || SameWord(value, "dc")) {
            opts.Scale = SameWord(value, "dc") ? "dc" : "peak";
            return {};
        }
        return name + " takes peak or dc, not '" + CutText(value) + "'";
    case OptionKind::Response:
        opts.ResponseFile = value;
        return {};
    case OptionKind::Testbench:
        opts.Testbench = value;
        return {};
    case OptionKind::Vectors:
        opts.Vectors = value;
        return {};
    case OptionKind::OutputWidth:
        opts.OutputWidth = value;
        return {};
    case OptionKind::Passband:
        opts.Passband = value;
        return {};
    case OptionKind::Stopband:
        opts.Stopband = value;
        return {};
    case OptionKind::TestSamples: {
        // The bound keeps the testbench text a few MB.
        const int64_t n = PlainDigits(value, 7).value_or(0);
        if (n < 1 || n > kMaxTestSamples)
            return name + " takes a whole number from 1 to " + std::to_string(kMaxTestSamples) +
                   ", not '" + CutText(value) + "'";
        opts.TestSamples = n;
        return {};
    }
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
    // Every enumerator returns inside the switch; this return only covers a value outside them.
    return {};
}

} // namespace

// Stops at the first problem, which always has the Usage exit class. Ok is set only when the loop
// and every check after it pass.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine result;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "--" must be the last argument. Anything after it is reported as unexpected, since the
        // tool takes no plain arguments.
        if (arg == "--") {
            // Nothing after it is an option, and the tool takes no other arguments.
            if (i + 1 < args.size()) {
                result.Problem = Diagnostic::Message(
                    "unexpected argument '" + CutText(args[i + 1]) + "'", ExitClass::Usage);
                return result;
            }
            break;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // Only long options are split, at the first '='. So "--module-name=a=b" gives the value
        // "a=b", "--clock=" gives an empty value, and "-o=x" is looked up whole and fails as an
        // unknown option.
        if (arg.starts_with("--")) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        const OptionSpec* spec = FindOption(name);
        if (!spec) {
            // A word starting with '-' is an unknown option; any other word, e.g. "foo", is an
            // unexpected argument.
            result.Problem = Diagnostic::Message(arg.starts_with("-")
                                                     ? "unknown option '" + CutText(name) + "'"
                                                     : "unexpected argument '" + CutText(arg) + "'",
                                                 ExitClass::Usage);
            return result;
        }
        std::string value;
        if (TakesValue(spec->Kind)) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like. This is how "-o -" works, and
                // it also means "--clock --reset" gives the clock the text "--reset".
                value = args[++i];
            } else {
                result.Problem = Diagnostic::Message(name + " needs a value", ExitClass::Usage);
                return result;
            }
        } else if (inlineValue) {
            result.Problem = Diagnostic::Message(name + " takes no value", ExitClass::Usage);
            return result;
        }
        // Options apply in order, so for Options members a later option overwrites an earlier one.
        std::string error = Apply(*spec, value, result.Opts);
        if (!error.empty()) {
            result.Problem = Diagnostic::Message(error, ExitClass::Usage);
            return result;
        }
    }
    // A real-valued design replaces the coefficient list; its options belong together.
    Options& o = result.Opts;
    // A real-valued design takes its coefficients from exactly one of the two real options.
    const bool real = o.RealCoefficients || o.RealCoefficientsFile;
    if (o.RealCoefficients && o.RealCoefficientsFile) {
        result.Problem = Diagnostic::Message(
            "--real-coefficients and --real-coefficients-file exclude each other",
            ExitClass::Usage);
        return result;
    }
    // Because Apply removes one when the other comes later, at most one of the two integer sources
    // is left here.
    const bool integer =
        o.CoefficientsFile || std::any_of(o.Fields.begin(), o.Fields.end(),
                                          [](const FieldValue& f) { return f.Id == C::CoefInp; });
    if (real && integer) {
        // The message names the options actually given, e.g. "--real-coefficients and
        // --coefficients-file exclude each other".
        result.Problem = Diagnostic::Message(
            std::string(o.RealCoefficients ? "--real-coefficients" : "--real-coefficients-file") +
                " and " + (o.CoefficientsFile ? "--coefficients-file" : "--coefficients") +
                " exclude each other",
            ExitClass::Usage);
        return result;
    }
    // Checked before the loop below, so real coefficients without bits get this message first.
    if (real && !o.CoefficientBits) {
        result.Problem = Diagnostic::Message(
            "--coefficient-bits is required with real coefficients", ExitClass::Usage);
        return result;
    }
    // Each pair is a given-flag and its option name. --coefficient-bits and --scale only make
    // sense for a real-valued design.
    for (auto [given, option] : {std::pair{o.CoefficientBits.has_value(), "--coefficient-bits"},
                                 std::pair{o.Scale.has_value(), "--scale"}}) {
        if (given && !real) {
            result.Problem = Diagnostic::Message(
                std::string(option) + " needs --real-coefficients or --real-coefficients-file",
                ExitClass::Usage);
            return result;
        }
    }
    // The output width decides the LSBs stripped; a count given as well would be one
    // of two answers.
    const bool lsbs = std::any_of(o.Fields.begin(), o.Fields.end(),
                                  [](const FieldValue& f) { return f.Id == C::LSBinp; });
    // Only a --strip-lsbs field counts here. A settings file's own LSB count is not seen at this
    // stage.
    if (o.OutputWidth && lsbs) {
        result.Problem = Diagnostic::Message("--output-width and --strip-lsbs exclude each other",
                                             ExitClass::Usage);
        return result;
    }
    result.Ok = true;
    return result;
}

// Sets only these seven controls; every other control keeps the value a fresh ControlModel gives
// it. The coefficient text is empty, so some option or file must supply it.
void SetNeutralStart(ControlModel& model) {
    for (auto [id, text] :
         {std::pair{C::CoefInp, ""}, std::pair{C::AddInp, "0"}, std::pair{C::MulInp, "0"},
          std::pair{C::DecInp, "1"}, std::pair{C::LSBinp, "0"}, std::pair{C::MSBinp, "0"},
          std::pair{C::IntInp, kNeutralStripRatio}})
        model[id].Text = text;
}

// Scans the raw words before parsing, so even a command line that fails to parse can have its
// errors printed as JSON. It stops at "--", and "--json=x" does not count.
bool WantsJson(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--json") return true;
    }
    return false;
}

// Returns the first match in table order. So CoefInp maps to "--coefficients" (not the file
// option), FnInp maps to "-o", and a cell control maps to e.g. "--cell-area (INV)". Returns an
// empty string when no option fills the control.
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
    // The defaults shown are those of the start the tool really uses.
    ControlModel start;
    // The defaults shown are read from the same neutral start used when there is no --settings.
    SetNeutralStart(start);
    auto d = [&](ControlId id) {
        const std::string& text = start[id].Text;
        // An empty text is shown as "none", e.g. the coefficient list.
        return "(default: " + (text.empty() ? std::string("none") : text) + ")";
    };
    auto item = [&](ControlId id, const char* first, const char* second) {
        // Mirrors Apply: for a check box the first word means checked; for a list it means item 0.
        bool isFirst =
            Info(id).Kind == ControlKind::CheckBox ? start[id].Checked : start[id].ItemIndex == 0;
        return std::string("(default: ") + (isFirst ? first : second) + ")";
    };
    auto cells = [&](ControlId a, ControlId b, ControlId c, ControlId e) {
        return "(default: " + start[a].Text + "," + start[b].Text + "," + start[c].Text + "," +
               start[e].Text + ")";
    };
    auto row = [](std::string usage, const std::string& text) {
        // Pads the usage part to 32 columns: "  --settings FILE" is 17 characters, so 15 blanks
        // follow. A usage of 32 or more characters, such as the --lsb-mode one, goes on its own
        // line, with the text below indented 32 columns.
        if (usage.size() < 32) return usage.append(32 - usage.size(), ' ') + text + "\n";
        return usage + "\n" + std::string(32, ' ') + text + "\n";
    };
    std::string h = R"(Usage: corvane-cli [options]

Synthesises a multiplier-less bit-level FIR filter. Without --settings it starts from
values that add, strip and decimate nothing (the defaults below); with --settings FILE
it starts from that settings file of the window. Each option's text is then put into its
field as if typed. Without -o the filter is only calculated; with -o the Verilog module
is written to FILE (whose name, up to the first '.', is also the module name unless
--module-name is given). The report says what was built.

Start:
)";
    h += row("  --settings FILE", "start from this settings file instead of the defaults");
    // An empty usage part turns into a continuation line of 32 blanks, then the text.
    h += row("", "(and from FILE.extra beside it, when there is one)");
    h += "Filter:\n";
    h += row("  --coefficients TEXT", "coefficient list, e.g. \"3,0,-25,0,150,256*\"; needed");
    h += row("", "unless a settings file or --coefficients-file gives it");
    h += row("  --coefficients-file FILE", "the same notation from a file; blanks and line");
    h += row("", "breaks between two numbers separate them, '#' starts");
    h += row("", "a comment that runs to the end of the line");
    h += row("  --real-coefficients TEXT", "a real-valued design instead: decimal numbers");
    h += row("", "separated by ',', ';', blanks or line breaks, '#'");
    h += row("", "comments; quantised to integers (see --scale)");
    h += row("  --real-coefficients-file FILE", "the same from a file");
    h += row("  --coefficient-bits B", "signed width of the quantised coefficients, 2 to");
    h += row("", "40; needed with real coefficients");
    h += row("  --scale peak|dc", "peak: the largest |c| is 2^(B-1)-1; dc: the integers");
    h += row("", "sum to a power of two (default: peak)");
    h += row("  --input-min N", "lowest input sample " + d(C::MinInp));
    h += row("  --input-max N", "highest input sample " + d(C::MaxInp));
    h += row("", "($ or 0x for hexadecimal)");
    h += row("  --additive-term N", "constant added to every output sample " + d(C::AddInp));
    h += row("  --dc-gain-factor R", "factor of the DC gain added as well " + d(C::MulInp));
    h += row("  --decimation N", "decimation 1:N " + d(C::DecInp));
    h += row("  --max-levels N", "logic levels between pipelining registers " + d(C::LvlInp));
    h += row("", "(asic only; not used with --target fpga)");
    h += row("  --target asic|fpga", "asic: sums of half and full adder cells (default);");
    h += row("", "fpga: word-level adders that synthesis puts on carry");
    h += row("", "chains");
    h += row("  --max-adder-depth D", "with --target fpga: adders between registers; 0:");
    h += row("", "no register inside the sum (default: 0)");
    h += row("  --fpga-family generic|xc7", "with --target fpga: generic: two-input adders");
    h += row("", "(default); xc7: three-input adders of Xilinx");
    h += row("", "7-series LUT6_2 and CARRY4 primitives");
    h += "Output:\n";
    h += row("  --strip-lsbs N", "output LSBs to strip " + d(C::LSBinp));
    // The default is read from the start's list item, so it follows SetNeutralStart and the fresh
    // ControlModel rather than being written here.
    h += row("  --lsb-mode rounding|truncation|convergent",
             item(C::RoundCombo, "rounding", "truncation"));
    h += row("", "convergent: rounding, a tie to the even value;");
    h += row("", "needs --internal-strip-ratio 0");
    h += row("  --strip-msbs N", "output MSBs to strip " + d(C::MSBinp));
    h += row("  --msb-mode saturate|overflow", item(C::SatCombo, "saturate", "overflow"));
    h += row("  --output-width W", "strip as many LSBs as give a W-bit output (after");
    h += row("", "the MSBs stripped); not with --strip-lsbs");
    h += row("  --registered-output yes|no", item(C::RegChk, "yes", "no"));
    h += row("  --internal-strip-ratio R", "strip internally when the error stays below one");
    h += row("", "output LSB/R; 0: never " + d(C::IntInp) + ";");
    h += row("", "with --settings, the ratio the file holds");
    h += "Module text:\n";
    h += row("  --module-name NAME", "module name (default: the output file's name up to");
    h += row("", "its first '.')");
    h += row("  --interface enable|axis", "the module's ports: clock enables (default), or");
    h += row("", "AXI4-Stream with backpressure around the filter");
    h += row("", "module <name>_core (needs a reset name)");
    h += row("  --language verilog|vhdl", "the module's language: Verilog-2005 (default), or");
    h += row("", "VHDL-93 (the asic target)");
    h += row("  --port-declarations-in-list yes|no", item(C::PortChk, "yes", "no"));
    h += row("  --clock NAME", d(C::ClkInp));
    h += row("  --input NAME", d(C::InInp));
    h += row("  --output NAME", d(C::OutInp));
    h += row("  --reset NAME", d(C::RstInp) + "; empty: no reset");
    h += row("  --ce-in NAME", d(C::CEinInp) + "; empty: no input clock enable");
    h += row("  --ce-out NAME", d(C::CEoutInp) + "; used when decimating");
    h += row("  --line-ends unix|pc", item(C::FormatCombo, "unix", "pc"));
    h += "Cost figures:\n";
    h += row("  --cell-area INV,HA,FA,FF", "square micrometres per cell");
    // Shows the four start texts of the area controls joined by commas, in the same INV,HA,FA,FF
    // order the option takes.
    h += row("", cells(C::InvAInp, C::HaAInp, C::FaAInp, C::FfAInp));
    h += row("  --cell-power INV,HA,FA,FF", "microwatts per megahertz per cell");
    h += row("", cells(C::InvPInp, C::HaPInp, C::FaPInp, C::FfPInp));
    h += row("  --area-overhead R", d(C::ARInp));
    h += row("  --power-overhead R", d(C::PRInp));
    h += "Results:\n";
    h += row("  -o FILE, --output-file FILE",
             "generate the module into FILE; \"-o -\" writes it to");
    h += row("", "the standard output (module name filter) and the");
    h += row("", "report to the standard error");
    h += row("  --save-settings FILE", "also write the resulting fields as a settings file,");
    h += row("", "and FILE.extra with the choices it cannot hold");
    h += row("  --response FILE", "also write the magnitude response: a .csv table or");
    h += row("", "a .svg or .png plot (no display needed)");
    h += row("  --passband F", "report the pass-band ripple over 0..F (cycles per");
    h += row("", "input sample, 0 < F < 0.5): 20*log10(max|H|/min|H|)");
    h += row("  --stopband F", "report the least stop-band attenuation over F..0.5:");
    h += row("", "20*log10(peak / max|H| over F..0.5), the peak that of");
    h += row("", "the pass band (of 0..F without --passband)");
    h += row("  --testbench FILE", "with -o: also write a self-checking testbench (module");
    h += row("", "<module>_tb) with its stimulus and expected outputs");
    h += row("  --test-samples N", "input samples the testbench drives (default: 2000)");
    h += row("  --vectors PREFIX", "with -o: also write the stimulus and the expected");
    h += row("", "outputs as PREFIX.in.hex and PREFIX.out.hex");
    h += row("  --json", "print the report, or the errors, as one JSON object");
    h += row("  -h, --help", "show this text");
    h += row("  --version", "show the version");
    h += row("  --", "end of the options");
    h += R"(
--settings and --coefficients-file read at most 64 MiB.

Exit status: 0 success; 1 the run failed (for example, the module file could not be
written); 2 bad usage or an invalid field (nothing is written then).
)";
    return h;
}

} // namespace corvane::cli
