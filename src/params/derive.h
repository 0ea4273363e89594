#pragma once
// The values that follow from the user-entered parameters: the coefficient sums, the DC
// gain and DC term, and the output range with its flags and widths. The validation pass
// derives them for the window to show, and every run derives them again on its own copy,
// so that no caller can hand a run a set that contradicts itself.

#include <cstdint>
#include <string>
#include <vector>

#include "params/design_parameters.h"
#include "params/diagnostic.h"

namespace corvane {

// The user-entered value a failed derivation is blamed on.
enum class DerivedFrom : uint8_t {
    Coefficients,
    InputMin,
    InputMax,
    AddTerm,
    DcGainFactor,
    StripLsbs
};

// The form's field a user-entered value is typed into, e.g. "MinInp" for InputMin.
const char* FieldOf(DerivedFrom from);

struct Derivation {
    bool Ok = true;
    // Each failure as a usage Diagnostic whose Option is the field it is blamed on
    // (FieldOf), in the order found; a field may come more than once.
    std::vector<Diagnostic> Blamed;
    std::string Error; // the first reason
};

// NegCoefSum, PosCoefSum and DcGain from Coefficients; false (fields kept) when a sum
// leaves the signed 64-bit range.
bool DeriveCoefficientSums(DesignParameters& params);

// OutputSigned, OutputMixedSign, FullWidth, MaxBits and MinBits from NegCoefSum,
// PosCoefSum, InputMin, InputMax, AddTerm, DcTerm, StripLsbs and RoundOutput. A range
// whose arithmetic leaves the signed 64-bit range or that needs 63 bits or more fails,
// blaming the terms that cause it; the derived fields then keep their values.
Derivation DeriveOutputRange(DesignParameters& params);

// All of them, in the order of the validation pass: sums and DC gain, DC term, range.
Derivation DeriveParameters(DesignParameters& params);

} // namespace corvane
