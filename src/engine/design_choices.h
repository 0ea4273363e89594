#pragma once
// What the window chooses beyond its 35 fields: the module's interface, whether a
// testbench and vectors are written with it, and the real-valued design its coefficient
// list came from. Kept in the extras file beside the settings file, with the command
// line's keys and value texts, so that either front end reads what the other wrote.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/band_figures.h"
#include "engine/real_design.h"
#include "params/design_parameters.h"
#include "params/settings_extras.h"

namespace corvane {

inline constexpr int64_t kDefaultBenchSamples = 2000;
inline constexpr int64_t kMaxBenchSamples = 1000000;
// The largest adder depth the command line takes (nine digits).
inline constexpr int64_t kMaxAdderDepthValue = 999999999;

struct ModuleChoices {
    ModuleInterface Interface = ModuleInterface::Enable;
    bool Testbench = false; // also write the testbench and the vectors
    int64_t Samples = kDefaultBenchSamples;
    // Ties of the stripped LSBs round to even when the fields choose rounding.
    bool Convergent = false;
    // What the sums are built from, and for the FPGA target the adders between registers.
    corvane::Target Target = corvane::Target::Asic;
    int64_t MaxAdderDepth = 0;
    corvane::FpgaFamily FpgaFamily = corvane::FpgaFamily::Generic;
    // The language of the module and its testbench.
    HdlLanguage Language = HdlLanguage::Verilog;

    bool operator==(const ModuleChoices&) const = default;
};

// The design as chosen: the list text (as the user gave it), bits and scaling.
struct RealDesignChoice {
    std::string Reals;
    int Bits = kDefaultCoefficientBits;
    ScaleMode Mode = ScaleMode::Peak;
};

struct DesignChoices {
    ModuleChoices Module;
    std::optional<RealDesignChoice> Real;
};

// The value of a band edge's text as the command line's --passband and --stopband take it:
// a decimal number strictly between 0 and 0.5 and nothing else; nothing otherwise.
std::optional<double> BandEdgeValue(std::string_view text);

// The band edges `extras` holds, each as BandEdgeValue takes it; a pass band that does not
// end below the stop band leaves out both.
BandEdges BandsFromExtras(const SettingsExtras& extras);
// Puts `bands` into `extras` (an edge not given is erased).
void BandsToExtras(const BandEdges& bands, SettingsExtras& extras);

// The value of `text` when it is a whole decimal number from `low` to `high` and nothing
// else (a stored value is read as the command line would take it); nothing otherwise.
std::optional<int64_t> WholeNumber(const std::string& text, int64_t low, int64_t high);

// The choices `extras` holds. A value the command line's option would refuse is left at
// its default; so is a real list that does not quantise with the stored bits. A stored
// sample count means the testbench is written: the command line keeps one only when a
// testbench or vectors were asked for.
DesignChoices ChoicesFromExtras(const SettingsExtras& extras);

// Puts the choices into `extras`, keeping the keys the window does not choose (the
// module name). The real design is stored as the numbers read, on one line.
void ChoicesToExtras(const DesignChoices& choices, SettingsExtras& extras);

} // namespace corvane
