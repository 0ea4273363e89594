#include "cli/front_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "cli/options.h"
#include "cli/progress_line.h"
#include "cli/real_input.h"
#include "cli/report.h"
#include "cli/saved_extras.h"
#include "engine/axis_testbench_files.h"
#include "engine/band_figures.h"
#include "engine/synthesis_run.h"
#include "engine/testbench_files.h"
#include "params/bounded_read.h"
#include "params/coefficient_list.h"
#include "params/control_model.h"
#include "params/display_text.h"
#include "params/field_parsers.h"
#include "params/file_commit.h"
#include "params/number_format.h"
#include "params/output_width.h"
#include "params/settings_extras.h"
#include "params/settings_file.h"
#include "synth/network.h"
#include "verilog/axis_wrapper.h"
#include "verilog/module_text.h"

namespace corvane::cli {
namespace {

using C = ControlId;

constexpr const char* kProgram = "corvane-cli";

// The window's designed outer width, for settings written without a stored geometry.
constexpr int kWindowWidth = 403;

std::string Plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 || n == -1 ? one : many);
}

// A refused field as the JSON error object lists it.
struct FieldError {
    std::string Option; // the option that sets the field
    std::string Source; // where its text came from, e.g. "'s.ini' line 6"
    std::string Text;   // the text as given
    std::string Reason;
};

class FrontEnd {
  public:
    FrontEnd(const Options& opts, std::ostream& out, std::ostream& err)
        : opts_(opts), out_(out), err_(err) {}

    int Run(Interruption* interruption, bool progressOnTerminal);

  private:
    bool LoadStart();
    bool ApplyOptions();
    bool Validate();
    int Fail(int status);
    void Complain(const std::string& message) {
        err_ << kProgram << ": " << EscapedText(message) << '\n';
        if (error_.empty()) error_ = EscapedText(message);
    }
    void Refused(ControlId id, const std::string& reason);
    Report BuildReport(const RunOutcome& outcome) const;
    bool ApplyRealDesign();
    void ApplyOutputWidth();
    void ValidateBands();
    void AddBandFigures(Report& r) const;

    const Options& opts_;
    std::ostream& out_;
    std::ostream& err_;
    ControlModel model_;
    WindowGeometry geometry_{0, 0, kWindowWidth};
    std::array<std::string, kControlCount> source_; // where each control's text came from
    bool generate_ = false;
    std::string error_; // the first complaint
    std::vector<FieldError> fields_;
    bool moduleToOut_ = false;         // -o -: the module goes to `out`, the report to `err`
    std::optional<RealDesign> design_; // --real-coefficients(-file), quantised
    BandEdges bands_;                  // --passband, --stopband as validated
};

// Failures end here: with --json, stdout gets one object that says what is wrong.
int FrontEnd::Fail(int status) {
    if (opts_.Json) {
        std::vector<Json> fields;
        for (const FieldError& f : fields_)
            fields.push_back(Json::Object({{"option", Json::String(f.Option)},
                                           {"source", Json::String(f.Source)},
                                           {"text", Json::String(f.Text)},
                                           {"reason", Json::String(f.Reason)}}));
        std::string summary = fields_.empty() ? error_
                              : fields_.size() == 1
                                  ? "invalid field"
                                  : std::to_string(fields_.size()) + " invalid fields";
        out_ << Json::Object({{"error", Json::String(summary)}, {"fields", Json::Array(fields)}})
                    .Text()
             << '\n';
        out_.flush();
    }
    return status;
}

// One refused field: a line on stderr naming where its text came from, and an entry of
// the JSON error object.
void FrontEnd::Refused(ControlId id, const std::string& reason) {
    const std::string& text = model_[id].Text;
    const std::string& source = source_[static_cast<size_t>(id)];
    Complain(source + " " + QuotedText(text) + ": " + reason);
    fields_.push_back(FieldError{OptionOf(id), source, text, reason});
}

// The module's name when it is written to the standard output.
constexpr const char* kStandardOutputModuleFile = "filter.v";

// True when `path` is the file the standard output goes to (-o /dev/stdout), which the
// report must then leave alone.
bool IsStandardOutput(const std::string& path) {
    struct stat file {
    }, out{};
    return ::stat(path.c_str(), &file) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           file.st_dev == out.st_dev && file.st_ino == out.st_ino;
}

bool FrontEnd::LoadStart() {
    for (size_t i = 0; i < kControlCount; ++i) {
        std::string option = OptionOf(static_cast<ControlId>(i));
        if (!option.empty()) source_[i] = option + " (default)";
    }
    if (!opts_.SettingsFile) {
        SetNeutralStart(model_);
        if (opts_.Fields.end() ==
                std::find_if(opts_.Fields.begin(), opts_.Fields.end(),
                             [](const FieldValue& f) { return f.Id == C::CoefInp; }) &&
            !opts_.CoefficientsFile && !opts_.RealCoefficients && !opts_.RealCoefficientsFile) {
            Complain("no coefficients given");
            return false;
        }
        return true;
    }
    const std::string& path = *opts_.SettingsFile;
    std::string error;
    if (!ReadSettings(path, model_, geometry_, &error)) {
        Complain(error);
        return false;
    }
    for (size_t i = 0; i < kControlCount; ++i) {
        int line = SettingsLineOf(static_cast<ControlId>(i));
        if (line > 0) source_[i] = "'" + path + "' line " + std::to_string(line);
    }
    return true;
}

bool FrontEnd::ApplyOptions() {
    if (opts_.CoefficientsFile) {
        std::string content;
        int err = 0;
        const ReadResult read = ReadBounded(*opts_.CoefficientsFile, content, err);
        if (read != ReadResult::Complete) {
            Complain("Cannot read coefficients file '" + *opts_.CoefficientsFile + "': " +
                     (read == ReadResult::TooLarge ? std::string("larger than ") + kReadLimitText
                                                   : std::generic_category().message(err)));
            return false;
        }
        model_[C::CoefInp].Text = CoefficientFileText(content);
        source_[static_cast<size_t>(C::CoefInp)] =
            "--coefficients-file '" + *opts_.CoefficientsFile + "'";
    }
    for (const FieldValue& f : opts_.Fields) {
        Control& control = model_[f.Id];
        switch (Info(f.Id).Kind) {
        case ControlKind::ComboBox:
            control.ItemIndex = f.Item;
            break;
        case ControlKind::CheckBox:
            control.Checked = f.Checked;
            break;
        default:
            control.Text = f.Text;
            break;
        }
        source_[static_cast<size_t>(f.Id)] = f.Source;
    }
    if (opts_.OutputFile) {
        model_[C::FnInp].Text = moduleToOut_ ? kStandardOutputModuleFile : *opts_.OutputFile;
        source_[static_cast<size_t>(C::FnInp)] = opts_.OutputFileOption;
    }
    if (opts_.ModuleName) model_.Params.ModuleName = *opts_.ModuleName;
    if (opts_.Axis) model_.Params.Interface = ModuleInterface::Axis;
    model_.Params.ConvergentOutput = opts_.Convergent;
    if (opts_.Fpga) model_.Params.Target = *opts_.Fpga ? Target::Fpga : Target::Asic;
    if (opts_.MaxAdderDepth) model_.Params.MaxAdderDepth = *opts_.MaxAdderDepth;
    if (opts_.Xc7) model_.Params.FpgaFamily = *opts_.Xc7 ? FpgaFamily::Xc7 : FpgaFamily::Generic;
    if ((opts_.RealCoefficients || opts_.RealCoefficientsFile) && !ApplyRealDesign()) return false;
    if (opts_.ResponseFile) {
        std::string why;
        if (!ResponseFileAccepted(*opts_.ResponseFile, why)) {
            Complain("--response '" + CutText(*opts_.ResponseFile) + "': " + why);
            return false;
        }
    }
    return true;
}

// The real list quantised becomes the coefficient list, as if typed.
bool FrontEnd::ApplyRealDesign() {
    std::string text, source, option;
    if (opts_.RealCoefficientsFile) {
        int err = 0;
        const ReadResult read = ReadBounded(*opts_.RealCoefficientsFile, text, err);
        if (read != ReadResult::Complete) {
            Complain("Cannot read real coefficients file '" + *opts_.RealCoefficientsFile + "': " +
                     (read == ReadResult::TooLarge ? std::string("larger than ") + kReadLimitText
                                                   : std::generic_category().message(err)));
            return false;
        }
        option = "--real-coefficients-file";
        source = option + " '" + *opts_.RealCoefficientsFile + "'";
    } else {
        text = *opts_.RealCoefficients;
        option = source = "--real-coefficients";
    }
    std::string error;
    const std::optional<int> bits = ParseCoefficientBits(*opts_.CoefficientBits, error);
    if (!bits) {
        Complain("--coefficient-bits " + QuotedText(*opts_.CoefficientBits) + ": " + error);
        fields_.push_back(
            FieldError{"--coefficient-bits", "--coefficient-bits", *opts_.CoefficientBits, error});
        return false;
    }
    const ScaleMode mode = opts_.Scale == "dc" ? ScaleMode::Dc : ScaleMode::Peak;
    RealDesign design;
    if (!MakeRealDesign(text, *bits, mode, design, error,
                        opts_.RealCoefficientsFile ? RealSource::File : RealSource::Option)) {
        Complain(source + ": " + error);
        fields_.push_back(FieldError{option, source, text, error});
        return false;
    }
    model_[C::CoefInp].Text = IntegerListText(design.Quantized.Coefficients);
    source_[static_cast<size_t>(C::CoefInp)] = source + " (quantized)";
    design_ = std::move(design);
    return true;
}

// The window's order: a pass without sender after loading (which keeps the ratio the
// settings hold, also for a new coefficient list), then the internal stripping ratio
// typed and left, which is a pass sent by IntInp.
bool FrontEnd::Validate() {
    model_.DoEx();
    if (opts_.OutputWidth) ApplyOutputWidth();
    std::optional<std::string> ratio = opts_.InternalStripRatio;
    if (ratio) {
        source_[static_cast<size_t>(C::IntInp)] = "--internal-strip-ratio";
    } else if (!opts_.SettingsFile) {
        ratio = kNeutralStripRatio;
    }
    if (ratio) {
        model_[C::IntInp].Text = *ratio;
        model_.DoEx(C::IntInp);
    }

    for (const auto& [id, reason] : model_.RefusedFields()) {
        // Calculate writes no file, so its name does not matter, as in the window.
        if (id == C::FnInp && !generate_) continue;
        // A refused --output-width has said why no stripping fits.
        if (id == C::StripTxt && opts_.OutputWidth && !fields_.empty() &&
            fields_.front().Option == "--output-width")
            continue;
        if (id == C::StripTxt) {
            const std::string both = source_[static_cast<size_t>(C::LSBinp)] + " " +
                                     QuotedText(model_[C::LSBinp].Text) + " and " +
                                     source_[static_cast<size_t>(C::MSBinp)] + " " +
                                     QuotedText(model_[C::MSBinp].Text) + ": " + reason;
            Complain(both);
            for (ControlId c : {C::LSBinp, C::MSBinp})
                fields_.push_back(FieldError{OptionOf(c), source_[static_cast<size_t>(c)],
                                             model_[c].Text, reason});
        } else {
            Refused(id, reason);
        }
    }
    if (opts_.ModuleName) {
        std::string why = ModuleNameProblem(*opts_.ModuleName);
        if (!why.empty()) {
            Complain("--module-name " + QuotedText(*opts_.ModuleName) + ": " + why);
            fields_.push_back(FieldError{"--module-name", "--module-name", *opts_.ModuleName, why});
        }
    }
    if (opts_.Axis && model_.Params.ResetName.empty()) {
        const std::string why = "the AXI4-Stream interface needs a reset name (--reset)";
        Complain("--interface \"axis\": " + why);
        fields_.push_back(FieldError{"--interface", "--interface", "axis", why});
    } else if (opts_.Axis) {
        // A clock or reset named like a signal of the wrapper: known before the run.
        try {
            CheckAxisNames(model_.Params);
        } catch (const SynthesisError& e) {
            const std::string why = e.what();
            Refused(why.find("reset") != std::string::npos ? C::RstInp : C::ClkInp, why);
        }
    }
    // Options of the word-level adders, given without the target that uses them.
    auto needsFpga = [this](const std::string& option, const std::string& given,
                            const std::string& why) {
        Complain(option + " " + given + ": " + why);
        fields_.push_back(FieldError{option, option, given, why});
    };
    if (opts_.MaxAdderDepth && model_.Params.Target != Target::Fpga)
        needsFpga("--max-adder-depth", std::to_string(*opts_.MaxAdderDepth),
                  "the adder depth applies to word-level adders only; it needs "
                  "--target fpga (--max-levels limits the asic target)");
    // The logic-level limit pipelines the bit-level target only; the FPGA target's
    // registers follow the adder depth.
    if (model_.Params.Target == Target::Fpga)
        for (const FieldValue& f : opts_.Fields)
            if (f.Id == C::LvlInp)
                needsFpga("--max-levels", QuotedText(f.Text),
                          "the logic-level limit applies to the asic target only; with "
                          "--target fpga use --max-adder-depth");
    if (opts_.Xc7 && model_.Params.Target != Target::Fpga)
        needsFpga("--fpga-family", *opts_.Xc7 ? "xc7" : "generic",
                  "the FPGA family chooses the adders of the word-level target; "
                  "it needs --target fpga");
    if (ConvergentRounding(model_.Params) && model_.Params.InternalStripRatio > 0.0) {
        // Internal stripping would leave out the columns a tie is read from.
        const std::string why = "convergent rounding needs an internal strip ratio of 0 "
                                "(--internal-strip-ratio 0)";
        Complain("--lsb-mode \"convergent\": " + why);
        fields_.push_back(FieldError{"--lsb-mode", "--lsb-mode", "convergent", why});
    }
    ValidateBands();
    bool offered = generate_ ? model_.GenerateOffered() : model_.CalculateOffered();
    if (!offered && fields_.empty()) Complain("the parameters are not valid");
    return offered && fields_.empty();
}

// The LSBs that give the output width asked for, typed into the field as if given with
// --strip-lsbs; needs the fields the output range comes from to be valid.
void FrontEnd::ApplyOutputWidth() {
    const std::string& text = *opts_.OutputWidth;
    for (const auto& [id, reason] : model_.RefusedFields())
        if (id == C::CoefInp || id == C::MinInp || id == C::MaxInp || id == C::AddInp ||
            id == C::MulInp || id == C::MSBinp)
            return; // their own complaints follow
    const bool digits =
        !text.empty() && text.size() <= 6 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const DesignParameters& p = model_.Params;
    const OutputWidthChoice choice = StripForOutputWidth(p, digits ? std::stoll(text) : 0);
    if (digits && choice.StripLsbs) {
        model_[C::LSBinp].Text = std::to_string(*choice.StripLsbs);
        source_[static_cast<size_t>(C::LSBinp)] = "--output-width";
        model_.DoEx(C::LSBinp);
        return;
    }
    const std::string msbs = p.StripMsbs == 0
                                 ? std::string()
                                 : " with " + Plural(p.StripMsbs, "MSB", "MSBs") + " stripped";
    const std::string why = choice.Reachable.empty()
                                ? "no output bit is left" + msbs
                                : (digits ? std::string() : "not a whole number of bits; ") +
                                      "the output can have " +
                                      ReachableWidthsText(choice.Reachable) + msbs;
    fields_.insert(fields_.begin(), FieldError{"--output-width", "--output-width", text, why});
    Complain("--output-width " + QuotedText(text) + ": " + why);
}

// The band edges: each a frequency inside 0..0.5, the pass band below the stop band.
void FrontEnd::ValidateBands() {
    const char* const kRange = "not a frequency between 0 and 0.5 (cycles per input sample)";
    auto parse = [&](const std::optional<std::string>& text, const char* option,
                     std::optional<double>& edge) {
        if (!text) return;
        double f = 0;
        const char* end = text->data() + text->size();
        const auto [ptr, ec] = std::from_chars(text->data(), end, f);
        if (text->empty() || ec != std::errc() || ptr != end || !BandEdgeInRange(f)) {
            Complain(std::string(option) + " " + QuotedText(*text) + ": " + kRange);
            fields_.push_back(FieldError{option, option, *text, kRange});
            return;
        }
        edge = f;
    };
    parse(opts_.Passband, "--passband", bands_.Passband);
    parse(opts_.Stopband, "--stopband", bands_.Stopband);
    if (bands_.Passband && bands_.Stopband && *bands_.Passband >= *bands_.Stopband) {
        const std::string why = "the pass band must end below the stop band";
        Complain("--passband " + QuotedText(*opts_.Passband) + " and --stopband " +
                 QuotedText(*opts_.Stopband) + ": " + why);
        fields_.push_back(FieldError{"--passband", "--passband", *opts_.Passband, why});
        fields_.push_back(FieldError{"--stopband", "--stopband", *opts_.Stopband, why});
        bands_ = {};
    }
}

// Ripple and attenuation of the integer filter, and of the real design when there is one.
void FrontEnd::AddBandFigures(Report& r) const {
    if (!bands_.Any()) {
        for (const char* key :
             {"passband_ripple_db", "stopband_attenuation_db", "ideal_passband_ripple_db",
              "ideal_stopband_attenuation_db", "passband", "stopband"})
            r.Add("", "", key, Json::Null());
        return;
    }
    const std::vector<int64_t>& c = model_.Params.Coefficients;
    const BandFigures q = ComputeBandFigures(std::vector<double>(c.begin(), c.end()), bands_);
    std::optional<BandFigures> ideal;
    if (design_) ideal = ComputeBandFigures(design_->Reals, bands_);
    auto db = [](double v, const char* format) {
        char text[40];
        std::snprintf(text, sizeof text, format, v);
        return std::string(text);
    };
    auto json = [](const BandFigures& f, const std::optional<double>& v) {
        return f.Defined && v && std::isfinite(*v) ? Json::Real(*v) : Json::Null();
    };
    const std::string passEdge = bands_.Passband ? FormatGeneral(*bands_.Passband) : "";
    const std::string stopEdge = bands_.Stopband ? FormatGeneral(*bands_.Stopband) : "";
    const std::string zero =
        "undefined (the response is 0 over 0 to " + (bands_.Passband ? passEdge : stopEdge) + ")";
    // The real design's figure in brackets after the integer filter's.
    auto idealValue = [&](const BandFigures& f, const std::optional<double>& v,
                          const char* format) {
        if (!f.Defined) return std::string("undefined");
        return std::isfinite(*v) ? db(*v, format) + " dB" : std::string("unbounded");
    };
    if (bands_.Passband) {
        std::string text = !q.Defined ? zero
                           : std::isfinite(*q.RippleDb)
                               ? db(*q.RippleDb, "%.4f") + " dB peak to peak over 0 to " + passEdge
                               : "unbounded (|H| reaches 0 between 0 and " + passEdge + ")";
        if (ideal) text += " (ideal " + idealValue(*ideal, ideal->RippleDb, "%.4f") + ")";
        r.Add("passband ripple", text, "passband_ripple_db", json(q, q.RippleDb));
    } else {
        r.Add("", "", "passband_ripple_db", Json::Null());
    }
    if (bands_.Stopband) {
        const std::string reference =
            bands_.Passband ? "the pass band's peak" : "the peak over 0 to " + stopEdge;
        std::string text =
            !q.Defined ? zero
            : std::isfinite(*q.AttenuationDb)
                ? "at least " + db(*q.AttenuationDb, "%.2f") + " dB below " + reference +
                      ", from " + stopEdge + " to 0.5"
                : "unbounded (|H| is 0 throughout the stop band, from " + stopEdge + " to 0.5)";
        if (ideal) text += " (ideal " + idealValue(*ideal, ideal->AttenuationDb, "%.2f") + ")";
        r.Add("stopband", text, "stopband_attenuation_db", json(q, q.AttenuationDb));
    } else {
        r.Add("", "", "stopband_attenuation_db", Json::Null());
    }
    r.Add("", "", "ideal_passband_ripple_db",
          ideal && bands_.Passband ? json(*ideal, ideal->RippleDb) : Json::Null());
    r.Add("", "", "ideal_stopband_attenuation_db",
          ideal && bands_.Stopband ? json(*ideal, ideal->AttenuationDb) : Json::Null());
    r.Add("", "", "passband", bands_.Passband ? Json::Real(*bands_.Passband) : Json::Null());
    r.Add("", "", "stopband", bands_.Stopband ? Json::Real(*bands_.Stopband) : Json::Null());
}

Report FrontEnd::BuildReport(const RunOutcome& outcome) const {
    const DesignParameters& p = model_.Params;
    const std::vector<int64_t>& c = p.Coefficients;
    Report r;
    const bool symmetric = std::equal(c.begin(), c.begin() + c.size() / 2, c.rbegin());
    r.Add("taps", Plural(c.size(), "tap", "taps") + (symmetric ? ", symmetric" : ", not symmetric"),
          "taps", Json::Int(static_cast<int64_t>(c.size())));
    r.Add("", "", "symmetric", Json::Bool(symmetric));
    std::string list;
    for (size_t i = 0; i < c.size(); ++i) list += (i ? "," : "") + std::to_string(c[i]);
    r.Add("coefficients", list, "coefficients", Json::IntArray(c));
    if (design_) {
        const Quantization& q = design_->Quantized;
        const bool dc = design_->Mode == ScaleMode::Dc;
        const int bits = design_->Bits;
        r.Add(
            "scale",
            FormatGeneral(q.Scale) +
                (dc ? " (dc: the coefficients sum to 2^" + std::to_string(q.DcShift) + ")"
                    : " (peak: the largest |coefficient| is 2^" + std::to_string(bits - 1) + "-1)"),
            "scale", Json::Real(q.Scale));
        r.Add("", "", "scale_mode", Json::String(dc ? "dc" : "peak"));
        const bool exact = std::isinf(design_->ErrorDb);
        char db[32];
        std::snprintf(db, sizeof db, "%.2f", design_->ErrorDb);
        r.Add("response error",
              exact ? std::string("none (the quantized response is the real one, scaled)")
                    : std::string(db) + " dB (largest deviation from the real response, "
                                        "relative to its peak)",
              "response_error_db", exact ? Json::Null() : Json::Real(design_->ErrorDb));
    } else {
        r.Add("", "", "scale", Json::Null());
        r.Add("", "", "scale_mode", Json::Null());
        r.Add("", "", "response_error_db", Json::Null());
    }
    AddBandFigures(r);
    r.Add("input", InputRangeText(p), "input_min", Json::Int(p.InputMin));
    r.Add("", "", "input_max", Json::Int(p.InputMax));
    r.Add("", "", "input_encoding", InputEncodingJson(p));
    r.Add("decimation", "1:" + std::to_string(p.Decimation), "decimation", Json::Int(p.Decimation));
    r.Add("dc gain", std::to_string(p.DcGain), "dc_gain", Json::Int(p.DcGain));
    // The sum of what the additive term and the DC-gain factor add; the parts follow.
    const int64_t added =
        static_cast<int64_t>(static_cast<uint64_t>(p.AddTerm) + static_cast<uint64_t>(p.DcTerm));
    r.Add("added constant",
          std::to_string(added) + " (additive term " + std::to_string(p.AddTerm) + " + DC term " +
              std::to_string(p.DcTerm) + " = " + FormatGeneral(p.DcGainFactor) + " x DC gain)",
          "added_constant", Json::Int(added));
    r.Add("", "", "additive_term", Json::Int(p.AddTerm));
    r.Add("", "", "dc_gain_factor", Json::Real(p.DcGainFactor));
    r.Add("", "", "dc_term", Json::Int(p.DcTerm));
    const char* lsbMode = !p.RoundOutput       ? "truncation"
                          : p.ConvergentOutput ? "convergent"
                                               : "rounding";
    const char* msbMode = p.SaturateOutput ? "saturate" : "overflow";
    // Stripping derived from --output-width says so.
    const std::optional<int64_t> width =
        opts_.OutputWidth ? std::optional(std::stoll(*opts_.OutputWidth)) : std::nullopt;
    const std::string forWidth =
        width ? " (for --output-width " + std::to_string(*width) + ")" : "";
    r.Add("strip LSBs",
          (p.StripLsbs == 0 ? "none" : Plural(p.StripLsbs, "bit", "bits") + ", " + lsbMode) +
              forWidth,
          "strip_lsbs", Json::Int(p.StripLsbs));
    r.Add("", "", "requested_output_width", width ? Json::Int(*width) : Json::Null());
    r.Add("", "", "lsb_mode", Json::String(lsbMode));
    r.Add("strip MSBs",
          p.StripMsbs == 0 ? "none" : Plural(p.StripMsbs, "bit", "bits") + ", " + msbMode,
          "strip_msbs", Json::Int(p.StripMsbs));
    r.Add("", "", "msb_mode", Json::String(msbMode));
    r.Add("internal strip",
          (outcome.InternalStripBits == 0 ? std::string("none")
                                          : Plural(outcome.InternalStripBits, "bit", "bits")) +
              " (error " + FormatGeneral(outcome.InternalStripErrorLsb) + " output LSB, ratio " +
              FormatGeneral(p.InternalStripRatio) + ")",
          "internal_strip_bits", Json::Int(outcome.InternalStripBits));
    r.Add("", "", "internal_strip_error_lsb", Json::Real(outcome.InternalStripErrorLsb));
    r.Add("", "", "internal_strip_ratio", Json::Real(p.InternalStripRatio));
    r.Add("registered output", p.RegisteredOutput ? "yes" : "no", "registered_output",
          Json::Bool(p.RegisteredOutput));
    const bool axis = p.Interface == ModuleInterface::Axis;
    r.Add("interface",
          axis ? "axis (AXI4-Stream, the filter in module <name>_core)" : "enable (clock enables)",
          "interface", Json::String(axis ? "axis" : "enable"));

    // The asic report keeps its lines; only the JSON names the target there.
    const bool fpga = p.Target == Target::Fpga;
    const bool xc7 = p.FpgaFamily == FpgaFamily::Xc7;
    r.Add(fpga ? "target" : "",
          fpga ? std::string("fpga (") + (xc7 ? "xc7 three-input" : "word-level") +
                     " adders, at most " + std::to_string(p.MaxAdderDepth) + " between registers)"
               : "",
          "target", Json::String(fpga ? "fpga" : "asic"));
    if (fpga) r.Add("", "", "max_adder_depth", Json::Int(p.MaxAdderDepth));
    if (fpga) r.Add("", "", "fpga_family", Json::String(xc7 ? "xc7" : "generic"));
    r.Add("inverters", model_[C::InvCnt].Text, "inverters", Json::Number(model_[C::InvCnt].Text));
    r.Add("half adders",
          model_[C::HaCnt].Text + " (counted in halves: a half adder with one output used is 0.5)",
          "half_adders", Json::Number(model_[C::HaCnt].Text));
    r.Add("full adders", model_[C::FaCnt].Text, "full_adders", Json::Number(model_[C::FaCnt].Text));
    r.Add("flip-flops", model_[C::FfCnt].Text, "flip_flops", Json::Number(model_[C::FfCnt].Text));
    r.Add("area", model_[C::ARes].Text + " sqmm", "area_sqmm", Json::Number(model_[C::ARes].Text));
    r.Add("power", model_[C::PRes].Text + " uW/MHz", "power_uw_per_mhz",
          Json::Number(model_[C::PRes].Text));
    r.Add("output", OutputPortText(outcome.OutputWidth, p), "output_width",
          Json::Int(outcome.OutputWidth));
    r.Add("", "", "output_signed", Json::Bool(outcome.OutputSigned));
    r.Add("", "", "output_encoding", OutputEncodingJson(p));
    r.Add("latency", Plural(outcome.Latency, "input sample", "input samples"), "latency",
          Json::Int(outcome.Latency));
    r.Add("pipeline stages",
          std::to_string(outcome.PipelineStages) +
              " (pipelining register stages, output register included)",
          "pipeline_stages", Json::Int(outcome.PipelineStages));
    r.Add("latency in clocks",
          Plural(outcome.LatencyCycles, "clock cycle", "clock cycles") +
              (axis ? " (s_axis_tvalid and m_axis_tready high at every edge)"
                    : " (ce_in high at every edge)"),
          "latency_cycles", Json::Int(outcome.LatencyCycles));
    if (outcome.HasFpgaCost) {
        const FpgaCostEstimate& c = outcome.FpgaCost;
        // An xc7 module instantiates Xilinx primitives for synthesis: no iCE40 figures.
        const bool ice40 = p.FpgaFamily != FpgaFamily::Xc7;
        r.Add("fpga cost, xc7",
              std::to_string(c.Xc7Luts) + " LUTs, " + std::to_string(c.Xc7Carry4) + " CARRY4, " +
                  Plural(c.Xc7FlipFlops, "flip-flop", "flip-flops") + " (estimated)",
              "fpga_cost",
              Json::Object(
                  {{"xc7", Json::Object({{"luts", Json::Int(c.Xc7Luts)},
                                         {"carry4", Json::Int(c.Xc7Carry4)},
                                         {"flip_flops", Json::Int(c.Xc7FlipFlops)}})},
                   {"ice40", ice40 ? Json::Object({{"luts", Json::Int(c.Ice40Luts)},
                                                   {"carry_bits", Json::Int(c.Ice40CarryBits)},
                                                   {"flip_flops", Json::Int(c.Ice40FlipFlops)}})
                                   : Json::Null()}}));
        if (ice40)
            r.Add("fpga cost, ice40",
                  std::to_string(c.Ice40Luts) + " SB_LUT4, " + std::to_string(c.Ice40CarryBits) +
                      " SB_CARRY, " + Plural(c.Ice40FlipFlops, "flip-flop", "flip-flops") +
                      " (estimated)",
                  "", Json::Null());
    }
    if (generate_) {
        r.Add("module", ModuleNameOf(p), "module_name", Json::String(ModuleNameOf(p)));
        const std::string file = moduleToOut_ ? "-" : p.OutputFile;
        r.Add("module file", file, "module_file", Json::String(file));
    } else {
        r.Add("", "", "module_name", Json::Null());
        r.Add("", "", "module_file", Json::Null());
    }
    if (opts_.ResponseFile)
        r.Add("response file", *opts_.ResponseFile, "response_file",
              Json::String(*opts_.ResponseFile));
    else
        r.Add("", "", "response_file", Json::Null());
    if (opts_.Testbench)
        r.Add("testbench", *opts_.Testbench, "testbench_file", Json::String(*opts_.Testbench));
    else
        r.Add("", "", "testbench_file", Json::Null());
    if (opts_.Vectors) {
        const std::string in = *opts_.Vectors + ".in.hex", out = *opts_.Vectors + ".out.hex";
        r.Add("vectors", in + ", " + out, "vectors",
              Json::Array({Json::String(in), Json::String(out)}));
    } else {
        r.Add("", "", "vectors", Json::Null());
    }
    return r;
}

int FrontEnd::Run(Interruption* interruption, bool progressOnTerminal) {
    generate_ = opts_.OutputFile.has_value();
    moduleToOut_ = generate_ && *opts_.OutputFile == "-";
    // The testbench and the vectors belong to the module written with them.
    const bool bench = opts_.Testbench || opts_.Vectors;
    if (bench && !generate_) {
        Complain(std::string(opts_.Testbench ? "--testbench" : "--vectors") +
                 " needs -o: it is written with the module it tests");
        return Fail(kExitUsage);
    }
    if (opts_.TestSamples && !bench) {
        Complain("--test-samples needs --testbench or --vectors");
        return Fail(kExitUsage);
    }
    if (!LoadStart() || !ApplyOptions()) return Fail(kExitUsage);
    if (!Validate()) return Fail(kExitUsage);

    // Every file this command writes, known before the run: one file named twice, or a
    // file it reads named as one it writes, is a mistake on the command line; any other
    // target that cannot be written fails now rather than after a long run.
    std::vector<FileTarget> targets;
    auto add = [&targets](FileTarget t) {
        targets.push_back(std::move(t));
        return targets.size() - 1;
    };
    constexpr size_t kNone = SIZE_MAX;
    const size_t moduleAt = !generate_     ? kNone
                            : moduleToOut_ ? add({"", "module", STDOUT_FILENO})
                                           : add({model_.Params.OutputFile, "module file"});
    const size_t settingsAt =
        opts_.SaveSettings ? add({*opts_.SaveSettings, "settings file"}) : kNone;
    // The extras file beside the settings keeps what the settings file cannot hold.
    const bool extras = opts_.SaveSettings && ExtrasBeside(*opts_.SaveSettings);
    const size_t extrasAt =
        extras ? add({SettingsExtrasPath(*opts_.SaveSettings), "settings extras file"}) : kNone;
    const size_t responseAt =
        opts_.ResponseFile ? add({*opts_.ResponseFile, "response file"}) : kNone;
    const size_t testbenchAt = opts_.Testbench ? add({*opts_.Testbench, "testbench file"}) : kNone;
    const size_t vectorsAt =
        opts_.Vectors ? add({*opts_.Vectors + ".in.hex", "input vector file"}) : kNone;
    if (opts_.Vectors) add({*opts_.Vectors + ".out.hex", "output vector file"});
    std::vector<FileTarget> inputs;
    if (opts_.SettingsFile) {
        inputs.push_back({*opts_.SettingsFile, "settings file"});
        inputs.push_back({SettingsExtrasPath(*opts_.SettingsFile), "settings extras file"});
    }
    if (opts_.CoefficientsFile) inputs.push_back({*opts_.CoefficientsFile, "coefficients file"});
    if (opts_.RealCoefficientsFile)
        inputs.push_back({*opts_.RealCoefficientsFile, "real coefficients file"});

    // From here on a signal cancels: the run stops at its next check, a commit that
    // waits for a reader gives up, and whatever was staged goes.
    struct BusyScope {
        Interruption* I;
        explicit BusyScope(Interruption* i) : I(i) {
            if (I) I->Busy.store(true);
        }
        ~BusyScope() {
            if (I) I->Busy.store(false);
        }
    } busy(interruption);
    StagedFiles staged(targets, inputs, interruption ? &interruption->Cancel : nullptr);
    std::string error;
    if (!staged.Open(&error)) {
        Complain(error);
        return Fail(staged.NamedTwice() ? kExitUsage : kExitRunFailed);
    }
    // The report stays apart from a module written to the standard output.
    std::ostream& report =
        moduleToOut_ || (generate_ && IsStandardOutput(model_.Params.OutputFile)) ? err_ : out_;

    // The response depends only on the validated list; drawn before the run so that a
    // failure writes nothing.
    std::vector<std::string> texts(targets.size());
    if (opts_.ResponseFile) {
        if (!RenderResponse(*opts_.ResponseFile, model_.Params.Coefficients,
                            design_ ? &*design_ : nullptr, model_.Params.Decimation,
                            texts[responseAt], error, bands_)) {
            Complain("--response '" + *opts_.ResponseFile + "': " + error);
            return Fail(kExitRunFailed);
        }
    }
    // The settings text is that of the fields as validated; the run changes none of them.
    if (opts_.SaveSettings) {
        texts[settingsAt] = SettingsFileText(*opts_.SaveSettings, model_, geometry_).Text;
        // Written every time, so that no stale one from an earlier design is read back.
        const SettingsExtras kept = ExtrasToSave(opts_, design_ ? &*design_ : nullptr);
        if (extras)
            texts[extrasAt] = SettingsExtrasFileText(*opts_.SaveSettings, kept).Text;
        else if (const std::string note = ExtrasNotKept(*opts_.SaveSettings, kept); !note.empty())
            err_ << kProgram << ": " << EscapedText(note) << '\n';
    }

    // The run hands the module text over in blocks, straight into its temporary; every
    // file is committed together once the testbench, which needs the run's latency, is
    // written too: all of them or none.
    RunFiles files;
    if (generate_)
        files.ModuleBlocks = [&staged, moduleAt](std::string_view block, std::string* error) {
            return staged.Append(moduleAt, block, error);
        };
    model_.DoGen(generate_ ? C::GenBut : C::CalcBut);
    RunOutcome outcome;
    {
        // Never with --json: a script reads that run.
        ProgressLine line(err_, progressOnTerminal && !opts_.Json);
        outcome = SynthesisRun(
            model_.Params, model_.Counters, interruption ? &interruption->Cancel : nullptr,
            [&line](RunPhase phase, double fraction) { line.Show(phase, fraction); }, &files);
    }
    if (!outcome.Success) {
        Complain(outcome.Message.empty() ? std::string("the run failed") : outcome.Message);
        return Fail(kExitRunFailed);
    }
    if (bench) {
        TestbenchFiles tb;
        try {
            const auto make = model_.Params.Interface == ModuleInterface::Axis
                                  ? MakeAxisTestbenchFiles
                                  : MakeTestbenchFiles;
            tb = make(model_.Params, outcome.Latency, TestbenchToleranceLsb(outcome),
                      opts_.TestSamples.value_or(kDefaultTestSamples));
        } catch (const std::invalid_argument& e) {
            Complain(std::string(opts_.Testbench ? "--testbench" : "--vectors") + ": " + e.what() +
                     (opts_.TestSamples ? " (--test-samples)" : ""));
            return Fail(kExitUsage);
        }
        if (opts_.Testbench) texts[testbenchAt] = std::move(tb.Testbench);
        if (opts_.Vectors) {
            texts[vectorsAt] = std::move(tb.InputHex);
            texts[vectorsAt + 1] = std::move(tb.OutputHex);
        }
    }
    out_.flush();
    bool written = true;
    for (size_t i = 0; i < texts.size() && written; ++i) {
        written = staged.Append(i, texts[i], &error);
        std::string().swap(texts[i]);
    }
    if (!written || !staged.Commit(&error)) {
        // A reader of the standard output that has what it wanted (`| head`) has closed
        // it: not worth a message.
        const bool quiet = staged.ReaderGone() && staged.FailedTarget() == moduleAt &&
                           (moduleToOut_ || &report == &err_);
        if (!quiet) Complain(error);
        return quiet ? kExitRunFailed : Fail(kExitRunFailed);
    }
    // Back to the editable state; the pass that this runs fills the report.
    model_.RunEnded();

    Report values = BuildReport(outcome);
    errno = 0;
    report << (opts_.Json ? values.JsonObject() : values.Text());
    report.flush();
    if (!report) {
        if (errno == EPIPE) return kExitRunFailed; // its reader has gone, as above
        // A script must not take a lost report for a finished one.
        Complain(&report == &out_ ? "Cannot write the report to the standard output"
                                  : "Cannot write the report to the standard error");
        return kExitRunFailed;
    }
    return kExitSuccess;
}

} // namespace

// The notation of a pasted column, where blanks between two numbers separate them too
// and "#" starts a comment that runs to the end of its line.
std::string CoefficientFileText(std::string_view content) {
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3); // UTF-8 byte order mark
    std::string text;
    text.reserve(content.size());
    bool comment = false;
    for (char c : content) {
        if (c == '\n' || c == '\r') comment = false;
        if (c == '#') comment = true;
        text += comment ? '\n' : c == ' ' ? '\t' : c;
    }
    return ColumnToList(text);
}

namespace {

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               Interruption* interruption, bool progressOnTerminal) {
    ParsedCommandLine parsed = ParseCommandLine(args);
    // The choices kept beside a settings file come in front of the command line.
    std::string extrasNote, extrasError;
    const bool extrasRead = ApplySavedExtras(args, parsed, extrasNote, extrasError);
    if (!extrasNote.empty()) err << kProgram << ": " << EscapedText(extrasNote) << '\n';
    if (!extrasRead) {
        err << kProgram << ": " << EscapedText(extrasError) << '\n';
        if (WantsJson(args))
            out << Json::Object({{"error", Json::String(EscapedText(extrasError))},
                                 {"fields", Json::Array({})}})
                       .Text()
                << '\n';
        return kExitUsage;
    }
    if (!parsed.Ok) {
        const std::string error = EscapedText(parsed.Error);
        err << kProgram << ": " << error << '\n'
            << "Try '" << kProgram << " --help' for more information.\n";
        if (WantsJson(args))
            out << Json::Object({{"error", Json::String(error)}, {"fields", Json::Array({})}})
                       .Text()
                << '\n';
        return kExitUsage;
    }
    if (parsed.Opts.Help) {
        out << HelpText();
        return kExitSuccess;
    }
    if (parsed.Opts.Version) {
        out << kProgram << ' ' << CORVANE_VERSION << '\n';
        return kExitSuccess;
    }
    FrontEnd frontEnd(parsed.Opts, out, err);
    return frontEnd.Run(interruption, progressOnTerminal);
}

} // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   Interruption* interruption, bool progressOnTerminal) {
    // A run turns its own allocation failures into a failed run; this catches the rest
    // (a huge coefficient list while it is validated, the report).
    try {
        return RunCommand(args, out, err, interruption, progressOnTerminal);
    } catch (const std::bad_alloc&) {
        if (interruption) interruption->Busy.store(false);
        err << kProgram << ": out of memory\n";
        return kExitRunFailed;
    }
}

} // namespace corvane::cli
