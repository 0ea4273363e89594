/*
 * Converts between the extras file's key and value texts and the window's design choices and band
 * edges, reading each stored text as the command line would take it. ChoicesFromExtras starts from
 * the defaults and overrides a field only when its text passes WholeNumber or matches the exact
 * keyword. ChoicesToExtras writes the reverse, erasing the key of a choice left at its default
 * (the interface is always written), so reading back gives the same choices. Both directions
 * quantise the real list first, so a list that does not quantise is neither loaded nor stored.
 */
#include "engine/design_choices.h"

#include <charconv>
#include <utility>

#include "params/number_format.h"

namespace corvane {

// from_chars in base 10 takes a leading minus but no plus sign or spaces, and a value beyond
// int64_t fails with an error code; the end check refuses trailing text ("12x"), and the bounds
// are inclusive, so "0" with low 1 gives nothing.
std::optional<int64_t> WholeNumber(const std::string& text, int64_t low, int64_t high) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        return std::nullopt;
    return value;
}

// from_chars also takes exponent forms such as "2.5e-1", and "inf" or "nan", which BandEdgeInRange
// then refuses; "0.5" fails because the range is open at both ends.
std::optional<double> BandEdgeValue(std::string_view text) {
    double f = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, f);
    if (text.empty() || ec != std::errc() || ptr != end || !BandEdgeInRange(f)) return std::nullopt;
    return f;
}

DesignChoices ChoicesFromExtras(const SettingsExtras& extras) {
    DesignChoices c;
    // Only the exact text "axis" selects the stream interface; any other value keeps Enable.
    if (const auto* e = extras.Find(kExtraInterface); e && e->Value == "axis")
        c.Module.Interface = ModuleInterface::Axis;
    // A count outside 1..kMaxBenchSamples leaves Testbench off and Samples at its default, as if
    // no count were stored.
    if (const auto* e = extras.Find(kExtraTestSamples))
        if (const auto n = WholeNumber(e->Value, 1, kMaxBenchSamples)) {
            c.Module.Testbench = true;
            c.Module.Samples = *n;
        }
    if (const auto* e = extras.Find(kExtraLsbMode); e && e->Value == "convergent")
        c.Module.Convergent = true;
    // Adder depth and family are read only under the "fpga" target; when stored under the ASIC
    // target they are ignored.
    if (const auto* e = extras.Find(kExtraTarget); e && e->Value == "fpga") {
        c.Module.Target = Target::Fpga;
        if (const auto* d = extras.Find(kExtraMaxAdderDepth))
            if (const auto n = WholeNumber(d->Value, 0, kMaxAdderDepthValue))
                c.Module.MaxAdderDepth = *n;
        if (const auto* f = extras.Find(kExtraFpgaFamily); f && f->Value == "xc7")
            c.Module.FpgaFamily = FpgaFamily::Xc7;
    }
    if (const auto* e = extras.Find(kExtraLanguage); e && e->Value == "vhdl")
        c.Module.Language = HdlLanguage::Vhdl;
    const auto* reals = extras.Find(kExtraRealCoefficients);
    // Without a stored real list, the stored bits and scale are not read at all.
    if (!reals) return c;
    RealDesignChoice real;
    real.Reals = reals->Value;
    if (const auto* e = extras.Find(kExtraCoefficientBits))
        if (const auto n = WholeNumber(e->Value, kMinCoefficientBits, kMaxCoefficientBits))
            real.Bits = static_cast<int>(*n);
    if (const auto* e = extras.Find(kExtraScale); e && e->Value == "dc") real.Mode = ScaleMode::Dc;
    QuantizedDesign design;
    std::string error;
    // The trial quantisation only decides whether the choice is kept; its design and error are
    // discarded, and Reals keeps the stored text.
    if (QuantizeRealText(real.Reals, real.Bits, real.Mode, design, error)) c.Real = real;
    return c;
}

void ChoicesToExtras(const DesignChoices& choices, SettingsExtras& extras) {
    extras.Set(kExtraInterface,
               choices.Module.Interface == ModuleInterface::Axis ? "axis" : "enable");
    if (choices.Module.Testbench)
        extras.Set(kExtraTestSamples, std::to_string(choices.Module.Samples));
    else
        extras.Erase(kExtraTestSamples);
    if (choices.Module.Convergent)
        extras.Set(kExtraLsbMode, "convergent");
    else
        extras.Erase(kExtraLsbMode);
    if (choices.Module.Target == Target::Fpga) {
        extras.Set(kExtraTarget, "fpga");
        // The depth is written even when it is 0, so an FPGA target always has one.
        extras.Set(kExtraMaxAdderDepth, std::to_string(choices.Module.MaxAdderDepth));
        if (choices.Module.FpgaFamily == FpgaFamily::Xc7)
            extras.Set(kExtraFpgaFamily, "xc7");
        else
            extras.Erase(kExtraFpgaFamily);
    } else {
        extras.Erase(kExtraTarget);
        extras.Erase(kExtraMaxAdderDepth);
        extras.Erase(kExtraFpgaFamily);
    }
    if (choices.Module.Language == HdlLanguage::Vhdl)
        extras.Set(kExtraLanguage, "vhdl");
    else
        extras.Erase(kExtraLanguage);
    QuantizedDesign design;
    std::string error;
    // The stored list is RealListText of the quantised design, not the text the user gave, and the
    // bits and mode come from that design; a list that fails to quantise erases all three keys, so
    // no stale bits or scale remain.
    if (choices.Real && QuantizeRealText(choices.Real->Reals, choices.Real->Bits,
                                         choices.Real->Mode, design, error)) {
        extras.Set(kExtraRealCoefficients, RealListText(design));
        extras.Set(kExtraCoefficientBits, std::to_string(design.Bits));
        extras.Set(kExtraScale, ScaleModeName(design.Mode));
    } else {
        extras.Erase(kExtraRealCoefficients);
        extras.Erase(kExtraCoefficientBits);
        extras.Erase(kExtraScale);
    }
}

BandEdges BandsFromExtras(const SettingsExtras& extras) {
    auto edge = [&](std::string_view key) {
        const auto* e = extras.Find(key);
        // A missing key and a refused text both give no edge.
        return e ? BandEdgeValue(e->Value) : std::nullopt;
    };
    BandEdges bands{edge(kExtraPassband), edge(kExtraStopband)};
    // With pass band 0.3 and stop band 0.2 both edges are dropped and an empty BandEdges is
    // returned; equal edges are dropped too.
    if (bands.Passband && bands.Stopband && *bands.Passband >= *bands.Stopband) return {};
    return bands;
}

void BandsToExtras(const BandEdges& bands, SettingsExtras& extras) {
    // Each edge is set or erased by itself; the pass-below-stop order is not checked when writing.
    for (const auto& [key, edge] :
         {std::pair{kExtraPassband, bands.Passband}, std::pair{kExtraStopband, bands.Stopband}}) {
        if (edge)
            extras.Set(key, FormatGeneral(*edge));
        else
            extras.Erase(key);
    }
}

} // namespace corvane
