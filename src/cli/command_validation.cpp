// The validation: the window's pass over the form, then what only the command line asks
// (module name, interface, target options, band edges, output width).
#include <algorithm>
#include <charconv>
#include <system_error>

#include "cli/command.h"
#include "params/display_text.h"
#include "params/field_parsers.h"
#include "params/output_width.h"
#include "verilog/module_text.h"
#include "vhdl/vhdl_names.h"

namespace corvane::cli {
namespace {

using C = ControlId;

ControlId ControlOf(SignalRole role) {
    switch (role) {
    case SignalRole::Clock:
        return C::ClkInp;
    case SignalRole::Input:
        return C::InInp;
    case SignalRole::Output:
        return C::OutInp;
    case SignalRole::Reset:
        return C::RstInp;
    case SignalRole::CeIn:
        return C::CEinInp;
    case SignalRole::CeOut:
        return C::CEoutInp;
    }
    return C::ClkInp;
}

} // namespace

// The window's order: a pass without sender after loading (which keeps the ratio the
// settings hold, also for a new coefficient list), then the internal stripping ratio
// typed and left, which is a pass sent by IntInp.
bool FrontEnd::Validate() {
    model_.Validate();
    if (opts_.OutputWidth) ApplyOutputWidth();
    std::optional<std::string> ratio = opts_.InternalStripRatio;
    if (ratio) {
        SourceOf(C::IntInp) = "--internal-strip-ratio";
    } else if (!opts_.SettingsFile) {
        ratio = kNeutralStripRatio;
    }
    if (ratio) {
        model_[C::IntInp].Text = *ratio;
        model_.Validate(C::IntInp);
    }

    for (const auto& [id, reason] : model_.RefusedFields()) {
        // Calculate writes no file, so its name does not matter, as in the window.
        if (id == C::FnInp && !generate_) continue;
        // A refused --output-width has said why no stripping fits.
        if (id == C::StripTxt && opts_.OutputWidth && !complaints_.Refused().empty() &&
            complaints_.Refused().front().Option == "--output-width")
            continue;
        if (id == C::StripTxt) {
            // One line for the two fields that together leave no bit.
            complaints_.Say(Diagnostic::About(
                SourceOf(C::LSBinp) + " " + QuotedText(model_[C::LSBinp].Text) + " and " +
                    SourceOf(C::MSBinp) + " " + QuotedText(model_[C::MSBinp].Text),
                reason, ExitClass::Usage));
            for (ControlId c : {C::LSBinp, C::MSBinp})
                complaints_.List(
                    Diagnostic::Refused(OptionOf(c), SourceOf(c), model_[c].Text, reason));
        } else {
            Refused(id, reason);
        }
    }
    if (opts_.ModuleName) {
        std::string why = ModuleNameProblem(*opts_.ModuleName);
        if (!why.empty()) {
            complaints_.Refuse(
                Diagnostic::Refused("--module-name", "--module-name", *opts_.ModuleName, why));
        }
    }
    if (opts_.Axis && model_.Params.ResetName.empty()) {
        const std::string why = "the AXI4-Stream interface needs a reset name (--reset)";
        complaints_.Refuse(Diagnostic::Refused("--interface", "--interface", "axis", why));
    } else if (const std::optional<SignalClash> clash = DesignNameClash(model_.Params)) {
        // A port named like a signal of the AXI4-Stream wrapper or of the FPGA target's
        // module: known before the run, for every target. A field refused already says
        // why once.
        const ControlId id = ControlOf(clash->Role);
        if (model_[id].Reason.empty()) Refused(id, clash->FieldReason);
    }
    // Options of the word-level adders, given without the target that uses them.
    auto needsFpga = [this](const std::string& option, const std::string& given,
                            const std::string& why) {
        complaints_.Refuse(Diagnostic::Refused(option, option, given, why, ValueShown::Plain));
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
                complaints_.Refuse(Diagnostic::Refused(
                    "--max-levels", "--max-levels", f.Text,
                    "the logic-level limit applies to the asic target only; with --target fpga "
                    "use --max-adder-depth"));
    if (opts_.Xc7 && model_.Params.Target != Target::Fpga)
        needsFpga("--fpga-family", *opts_.Xc7 ? "xc7" : "generic",
                  "the FPGA family chooses the adders of the word-level target; "
                  "it needs --target fpga");
    // What the VHDL emitter does not write yet, refused before the run.
    if (opts_.Vhdl) {
        const char* why =
            model_.Params.Target == Target::Fpga
                ? "VHDL output is not available for the fpga target yet"
            : opts_.Axis && opts_.Testbench
                ? "the AXI4-Stream testbench is written in Verilog only yet; --vectors writes "
                  "the vectors for any language"
                : nullptr;
        if (why) complaints_.Refuse(Diagnostic::Refused("--language", "--language", "vhdl", why));
        // The entity takes the module name: VHDL has its own reserved words and no case.
        const std::string name = ModuleNameOf(model_.Params);
        if (const std::string problem =
                name.empty() ? "" : VhdlModuleNameProblem(model_.Params, name);
            !problem.empty())
            complaints_.Refuse(Diagnostic::Message(problem, ExitClass::Usage));
    }
    if (ConvergentRounding(model_.Params) && model_.Params.InternalStripRatio > 0.0) {
        // Internal stripping would leave out the columns a tie is read from.
        const std::string why = "convergent rounding needs an internal strip ratio of 0 "
                                "(--internal-strip-ratio 0)";
        complaints_.Refuse(Diagnostic::Refused("--lsb-mode", "--lsb-mode", "convergent", why));
    }
    ValidateBands();
    bool offered = generate_ ? model_.GenerateOffered() : model_.CalculateOffered();
    if (!offered && complaints_.Refused().empty())
        complaints_.Say(Diagnostic::Message("the parameters are not valid", ExitClass::Usage));
    return offered && complaints_.Refused().empty();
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
        SourceOf(C::LSBinp) = "--output-width";
        model_.Validate(C::LSBinp);
        return;
    }
    const std::string msbs = p.StripMsbs == 0
                                 ? std::string()
                                 : " with " + Plural(p.StripMsbs, "MSB", "MSBs") + " stripped";
    std::string why;
    if (choice.Reachable.empty()) {
        why = "no output bit is left";
    } else {
        if (!digits) why = "not a whole number of bits; ";
        why.append("the output can have ").append(ReachableWidthsText(choice.Reachable));
    }
    why += msbs;
    // First in the JSON list: the stripping it stands for is refused after it.
    complaints_.Refuse(Diagnostic::Refused("--output-width", "--output-width", text, why), true);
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
            complaints_.Refuse(Diagnostic::Refused(option, option, *text, kRange));
            return;
        }
        edge = f;
    };
    parse(opts_.Passband, "--passband", bands_.Passband);
    parse(opts_.Stopband, "--stopband", bands_.Stopband);
    if (bands_.Passband && bands_.Stopband && *bands_.Passband >= *bands_.Stopband) {
        const std::string why = "the pass band must end below the stop band";
        complaints_.Say(Diagnostic::About("--passband " + QuotedText(*opts_.Passband) +
                                              " and --stopband " + QuotedText(*opts_.Stopband),
                                          why, ExitClass::Usage));
        complaints_.List(Diagnostic::Refused("--passband", "--passband", *opts_.Passband, why));
        complaints_.List(Diagnostic::Refused("--stopband", "--stopband", *opts_.Stopband, why));
        bands_ = {};
    }
}

} // namespace corvane::cli
