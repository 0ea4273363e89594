// The form filled as the window fills it: the settings file read first (or the neutral
// start), then every option's text put into its control, as if typed.
#include <algorithm>
#include <system_error>

#include "cli/command.h"
#include "params/bounded_read.h"
#include "params/coefficient_list.h"
#include "params/display_text.h"

namespace corvane::cli {
namespace {

using C = ControlId;

// The module's name when it is written to the standard output.
constexpr const char* kStandardOutputModuleFile = "filter.v";

// An input file that could not be read whole, and why.
Diagnostic Unreadable(const char* what, const std::string& path, ReadResult read, int err) {
    // The first half of the diagnostic names the input and its path, quoted, for example "Cannot
    // read coefficients file 'taps.txt'".
    std::string where = "Cannot read ";
    where.append(what).append(" '").append(path).append("'");
    std::string why;
    // An oversized file is reported by the read limit's text; any other failure turns the error
    // number that ReadBounded filled in into the system's message for it.
    if (read == ReadResult::TooLarge)
        why.append("larger than ").append(kReadLimitText);
    else
        why = std::generic_category().message(err);
    // A file named on the command line that cannot be read counts as a usage error, not a design
    // failure.
    return Diagnostic::About(std::move(where), std::move(why), ExitClass::Usage);
}

} // namespace

// Each control that has an option first gets "<option> (default)" as its source; settings lines
// and options given later overwrite that. Without a settings file, the run needs some coefficient
// source: a coefficient field, a coefficients file, or real coefficients from the option or a
// file.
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
            complaints_.Say(Diagnostic::Message("no coefficients given", ExitClass::Usage));
            return false;
        }
        return true;
    }
    const std::string& path = *opts_.SettingsFile;
    Diagnostic problem;
    // Whatever class ReadSettings gave the problem, it is turned into a usage error before it is
    // said.
    if (!ReadSettings(path, model_, geometry_, &problem)) {
        problem.Class = ExitClass::Usage; // the settings file named cannot be read
        complaints_.Say(problem);
        return false;
    }
    // Only controls with a positive settings line are named by that line; the others keep their
    // "(default)" source.
    for (size_t i = 0; i < kControlCount; ++i) {
        int line = SettingsLineOf(static_cast<ControlId>(i));
        if (line > 0) source_[i] = "'" + path + "' line " + std::to_string(line);
    }
    return true;
}

// The order decides which value wins. The coefficients file is applied first, so a coefficient
// field given as an option replaces it. The real design at the end then replaces both with its
// quantised list.
bool FrontEnd::ApplyOptions() {
    if (opts_.CoefficientsFile) {
        std::string content;
        int err = 0;
        const ReadResult read = ReadBounded(*opts_.CoefficientsFile, content, err);
        if (read != ReadResult::Complete) {
            complaints_.Say(Unreadable("coefficients file", *opts_.CoefficientsFile, read, err));
            return false;
        }
        // The file's content passes through CoefficientFileText before it becomes the control's
        // text, just as typed text would be.
        model_[C::CoefInp].Text = CoefficientFileText(content);
        SourceOf(C::CoefInp) = "--coefficients-file '" + *opts_.CoefficientsFile + "'";
    }
    for (const FieldValue& f : opts_.Fields) {
        Control& control = model_[f.Id];
        // Only the member that matches the control's kind is written: an item index for a combo
        // box, a checked state for a check box, and text for everything else.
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
        SourceOf(f.Id) = f.Source;
    }
    if (opts_.OutputFile) {
        // When the module goes to the standard output, the control still needs a file name, so it
        // gets the fixed name instead of the option's text.
        model_[C::FnInp].Text = moduleToOut_ ? kStandardOutputModuleFile : *opts_.OutputFile;
        SourceOf(C::FnInp) = opts_.OutputFileOption;
    }
    if (opts_.ModuleName) model_.Params.ModuleName = *opts_.ModuleName;
    if (opts_.Axis) model_.Params.Interface = ModuleInterface::Axis;
    if (opts_.Vhdl) model_.Params.Language = HdlLanguage::Vhdl;
    // Unlike the optional settings around it, convergent rounding is always taken from the
    // options, so a value read from the settings does not survive.
    model_.Params.ConvergentOutput = opts_.Convergent;
    if (opts_.Fpga) model_.Params.Target = *opts_.Fpga ? Target::Fpga : Target::Asic;
    if (opts_.MaxAdderDepth) model_.Params.MaxAdderDepth = *opts_.MaxAdderDepth;
    if (opts_.Xc7) model_.Params.FpgaFamily = *opts_.Xc7 ? FpgaFamily::Xc7 : FpgaFamily::Generic;
    if ((opts_.RealCoefficients || opts_.RealCoefficientsFile) && !ApplyRealDesign()) return false;
    // The response path is checked before any design work, so a refused path stops the command
    // early.
    if (opts_.ResponseFile) {
        std::string why;
        if (!ResponseFileAccepted(*opts_.ResponseFile, why)) {
            complaints_.Say(Diagnostic::About("--response '" + CutText(*opts_.ResponseFile) + "'",
                                              why, ExitClass::Usage));
            return false;
        }
    }
    return true;
}

// The real list quantised becomes the coefficient list, as if typed.
bool FrontEnd::ApplyRealDesign() {
    std::string text, source, option;
    // The file form is used whenever it is given; otherwise the text of --real-coefficients is
    // used.
    if (opts_.RealCoefficientsFile) {
        int err = 0;
        const ReadResult read = ReadBounded(*opts_.RealCoefficientsFile, text, err);
        if (read != ReadResult::Complete) {
            complaints_.Say(
                Unreadable("real coefficients file", *opts_.RealCoefficientsFile, read, err));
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
        complaints_.Refuse(Diagnostic::Refused("--coefficient-bits", "--coefficient-bits",
                                               *opts_.CoefficientBits, error));
        return false;
    }
    // Only "dc" selects DC scaling; any other scale text means peak scaling.
    const ScaleMode mode = opts_.Scale == "dc" ? ScaleMode::Dc : ScaleMode::Peak;
    RealDesign design;
    if (!MakeRealDesign(text, *bits, mode, design, error,
                        opts_.RealCoefficientsFile ? RealSource::File : RealSource::Option)) {
        // ValueShown::No keeps the whole real list out of the refusal message.
        complaints_.Refuse(Diagnostic::Refused(option, source, text, error, ValueShown::No));
        return false;
    }
    // The quantised integers become the coefficient text. The design is kept so the report can
    // show its scale, its error and its ideal band figures.
    model_[C::CoefInp].Text = IntegerListText(design.Quantized.Coefficients);
    SourceOf(C::CoefInp) = source + " (quantized)";
    design_ = std::move(design);
    return true;
}

} // namespace corvane::cli
