#include "cli/saved_extras.h"

#include <algorithm>
#include <charconv>

#include "engine/quantize.h"
#include "params/field_parsers.h"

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
        return value == "peak" || value == "dc" ? std::string()
                                                : "scale takes peak or dc, not '" + value + "'";
    // The interface and the sample count are checked as their options are, alone.
    const ParsedCommandLine alone = ParseCommandLine({"--" + std::string(key), value});
    return alone.Ok ? std::string() : alone.Error;
}

} // namespace

bool ApplySavedExtras(const std::vector<std::string>& args, ParsedCommandLine& parsed,
                      std::string& error) {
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
        const bool realDesign = e.Key == kExtraRealCoefficients || e.Key == kExtraCoefficientBits ||
                                e.Key == kExtraScale;
        if ((integerList && realDesign) || (realList && e.Key == kExtraRealCoefficients) ||
            (!bench && e.Key == kExtraTestSamples))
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
        return true;
    }
    if (!parsed.Ok) return true; // the command line's own fault, reported as such
    // Each value was accepted alone: what is left is a choice that needs another (e.g.
    // coefficient bits without a real list).
    error = "Settings extras file '" + path + "': " + merged.Error;
    return false;
}

SettingsExtras ExtrasToSave(const Options& opts, const RealDesign* design) {
    SettingsExtras extras;
    extras.Set(kExtraInterface, opts.Axis ? "axis" : "enable");
    if (opts.ModuleName) extras.Set(kExtraModuleName, *opts.ModuleName);
    if (design) {
        // The shortest text that reads back as the same double.
        std::string list;
        for (double r : design->Reals) {
            char buffer[32];
            const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, r);
            if (!list.empty()) list += ',';
            list.append(buffer, ec == std::errc() ? end : buffer);
        }
        extras.Set(kExtraRealCoefficients, std::move(list));
        extras.Set(kExtraCoefficientBits, std::to_string(design->Bits));
        extras.Set(kExtraScale, design->Mode == ScaleMode::Dc ? "dc" : "peak");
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
    return extras;
}

} // namespace corvane::cli
