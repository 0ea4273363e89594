#include "cli/saved_extras.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "engine/design_choices.h"
#include "engine/quantize.h"
#include "params/coefficient_list.h"
#include "params/control_model.h"
#include "params/display_text.h"
#include "params/field_parsers.h"
#include "params/settings_file.h"

namespace corvane::cli {
namespace {

// Why the stored value of `key` would be refused as its option's text; empty when it is
// accepted.
std::string ValueProblem(std::string_view key, const std::string& value) {
    if (key == kExtraModuleName) return ModuleNameProblem(value);
    if (key == kExtraRealCoefficients) {
        const RealListResult list = ParseRealList(value);
        return list.Ok ? std::string() : list.Error;
    }
    if (key == kExtraCoefficientBits) {
        std::string error;
        return ParseCoefficientBits(value, error) ? std::string() : error;
    }
    if (key == kExtraScale)
        return value == "peak" || value == "dc"
                   ? std::string()
                   : "scale takes peak or dc, not '" + CutText(value) + "'";
    // Rounding or truncation is the settings file's choice; only the tie rule is stored.
    if (key == kExtraLsbMode)
        return value == "convergent" ? std::string()
                                     : "lsb-mode takes convergent, not '" + CutText(value) + "'";
    // The interface and the sample count are checked as their options are, alone.
    const ParsedCommandLine alone = ParseCommandLine({"--" + std::string(key), value});
    return alone.Ok ? std::string() : alone.Problem.What;
}

// Whether the settings file still holds the list the stored real-valued design was
// quantised to. Something else (the window, an editor) may have changed the settings file
// since it was saved; its list is then the newer one. Values that do not make a design
// count as matching: the run refuses them.
bool StoredDesignMatches(const std::string& settingsPath, const SettingsExtras& extras) {
    const SettingsExtras::Entry* reals = extras.Find(kExtraRealCoefficients);
    const SettingsExtras::Entry* bits = extras.Find(kExtraCoefficientBits);
    const SettingsExtras::Entry* scale = extras.Find(kExtraScale);
    ControlModel settings;
    WindowGeometry geometry;
    std::string error;
    // A settings file that is no regular file (a pipe) is read only once, by the run.
    struct stat st {};
    if (!reals || !bits || ::stat(settingsPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !ReadSettings(settingsPath, settings, geometry))
        return true;
    const std::optional<int> b = ParseCoefficientBits(bits->Value, error);
    RealDesign design;
    const ScaleMode mode = scale && scale->Value == "dc" ? ScaleMode::Dc : ScaleMode::Peak;
    if (!b || !MakeRealDesign(reals->Value, *b, mode, design, error)) return true;
    const CoefficientListResult list = ParseCoefficientText(settings[ControlId::CoefInp].Text);
    return list.Ok && list.Coefficients == design.Quantized.Coefficients;
}

} // namespace

bool ApplySavedExtras(const std::vector<std::string>& args, ParsedCommandLine& parsed,
                      std::string& note, std::string& error) {
    const Options& o = parsed.Opts;
    if (!o.SettingsFile || o.Help || o.Version) return true;
    SettingsExtras extras;
    switch (ReadSettingsExtras(*o.SettingsFile, extras, error)) {
    case ExtrasRead::Absent:
        return true;
    case ExtrasRead::Failed:
        return false;
    case ExtrasRead::Read:
        break;
    }
    const bool integerList = o.CoefficientsFile ||
                             std::any_of(o.Fields.begin(), o.Fields.end(), [](const FieldValue& f) {
                                 return f.Id == ControlId::CoefInp;
                             });
    const bool realList = o.RealCoefficients || o.RealCoefficientsFile;
    const bool bench = o.Testbench || o.Vectors;
    const std::string path = SettingsExtrasPath(*o.SettingsFile);

    std::vector<std::string> all;
    for (const SettingsExtras::Entry& e : extras.Entries()) {
        // Every value is checked, also one the command line replaces: a damaged file is
        // refused whatever the options.
        const std::string problem = ValueProblem(e.Key, e.Value);
        if (!problem.empty()) {
            error = "Settings extras file '" + path + "' line " + std::to_string(e.Line) + ": " +
                    std::string(e.Key) + ": " + problem;
            return false;
        }
    }
    // A stored design that the settings file no longer holds is left out, with its bits
    // and scaling; a list given replaces the stored one, and an integer list the whole
    // design (a real list given keeps the stored bits and scaling unless given too).
    const bool stale = !integerList && !realList && extras.Find(kExtraRealCoefficients) &&
                       !StoredDesignMatches(*o.SettingsFile, extras);
    if (stale)
        note = "the real-valued design in '" + path + "' is not used: the coefficient list in '" +
               *o.SettingsFile + "' has changed since it was saved";
    for (const SettingsExtras::Entry& e : extras.Entries()) {
        const bool left = e.Key == kExtraRealCoefficients ? integerList || realList || stale
                          : e.Key == kExtraCoefficientBits || e.Key == kExtraScale
                              ? integerList || stale
                              : false;
        // A target given on the command line replaces the stored one with its depth.
        const bool targetGiven =
            o.Fpga.has_value() &&
            (e.Key == kExtraTarget ||
             ((e.Key == kExtraMaxAdderDepth || e.Key == kExtraFpgaFamily) && !*o.Fpga));
        if (left || targetGiven || (!bench && e.Key == kExtraTestSamples) || e.Key == kExtraLsbMode)
            continue;
        all.push_back("--" + std::string(e.Key));
        all.push_back(e.Value);
    }
    all.insert(all.end(), args.begin(), args.end());
    ParsedCommandLine merged = ParseCommandLine(all);
    if (merged.Ok) {
        // Also when the command line alone was incomplete, e.g. coefficient bits for the
        // stored real list.
        parsed = std::move(merged);
        // The stored tie rule applies to the settings file's rounding unless the command
        // line chooses the LSB mode itself.
        const bool lsbModeGiven =
            std::any_of(parsed.Opts.Fields.begin(), parsed.Opts.Fields.end(),
                        [](const FieldValue& f) { return f.Id == ControlId::RoundCombo; });
        if (extras.Find(kExtraLsbMode) && !lsbModeGiven) parsed.Opts.Convergent = true;
        return true;
    }
    if (!parsed.Ok) return true; // the command line's own fault, reported as such
    // Each value was accepted alone: what is left is a choice that needs another (e.g.
    // coefficient bits without a real list).
    error = "Settings extras file '" + path + "': " + merged.Problem.What;
    return false;
}

SettingsExtras ExtrasToSave(const Options& opts, const RealDesign* design, const BandEdges& bands) {
    SettingsExtras extras;
    extras.Set(kExtraInterface, opts.Axis ? "axis" : "enable");
    if (opts.ModuleName) extras.Set(kExtraModuleName, *opts.ModuleName);
    if (opts.Vhdl) extras.Set(kExtraLanguage, "vhdl");
    if (design) {
        // The shortest text that reads back as the same double, where it is the same
        // decimal as the one entered.
        extras.Set(kExtraRealCoefficients, RealListText(*design));
        extras.Set(kExtraCoefficientBits, std::to_string(design->Bits));
        extras.Set(kExtraScale, design->Mode == ScaleMode::Dc ? "dc" : "peak");
    }
    if (opts.Convergent) extras.Set(kExtraLsbMode, "convergent");
    if (opts.Fpga.value_or(false)) {
        extras.Set(kExtraTarget, "fpga");
        extras.Set(kExtraMaxAdderDepth, std::to_string(opts.MaxAdderDepth.value_or(0)));
        if (opts.Xc7.value_or(false)) extras.Set(kExtraFpgaFamily, "xc7");
    }
    if (opts.TestSamples) {
        extras.Set(kExtraTestSamples, std::to_string(*opts.TestSamples));
    } else if (opts.SettingsFile) {
        // A stored sample count is applied only with a testbench; saved again without
        // one, it is carried over rather than lost.
        SettingsExtras stored;
        std::string error;
        if (ReadSettingsExtras(*opts.SettingsFile, stored, error) == ExtrasRead::Read)
            if (const SettingsExtras::Entry* samples = stored.Find(kExtraTestSamples))
                extras.Set(kExtraTestSamples, samples->Value);
    }
    BandsToExtras(bands, extras);
    return extras;
}

namespace {

// Why no extras file can stand beside the settings file; empty when one can.
std::string NoExtrasReason(const std::string& settingsPath) {
    struct stat st {};
    if (::stat(settingsPath.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT)
        return "is no regular file";
    // The extras name is longer than the settings name; a name the folder cannot hold
    // must not stop the settings themselves from being written.
    const std::string extras = SettingsExtrasPath(settingsPath);
    const size_t slash = extras.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : extras.substr(0, slash + 1);
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t name = slash == std::string::npos ? extras.size() : extras.size() - slash - 1;
    if (nameMax > 0 && name > static_cast<size_t>(nameMax)) return "has too long a name";
    return {};
}

} // namespace

bool ExtrasBeside(const std::string& settingsPath) {
    return NoExtrasReason(settingsPath).empty();
}

std::string ExtrasNotKept(const std::string& settingsPath, const SettingsExtras& extras) {
    std::string lost;
    for (const SettingsExtras::Entry& e : extras.Entries()) {
        if (e.Key == kExtraInterface && e.Value == "enable") continue;
        lost += (lost.empty() ? "--" : ", --") + std::string(e.Key);
    }
    if (lost.empty()) return {};
    return "--save-settings '" + settingsPath + "' " + NoExtrasReason(settingsPath) +
           ", so no extras file is written beside it: the settings do not keep " + lost;
}

} // namespace corvane::cli
