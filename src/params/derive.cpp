/*
 * Derives the dependent design values from the user-entered ones. DeriveParameters runs three
 * steps and stops at the first that fails: the coefficient sums and DC gain, then the DC term from
 * DcGain and DcGainFactor, then the output range. All intermediate arithmetic runs in 128 bits and
 * is checked against the signed 64-bit range. Each failure goes through Blame into the returned
 * Derivation, naming the user-entered fields held responsible.
 */
#include "params/derive.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "params/bit_count.h"
#include "params/control_model.h"

namespace corvane {
namespace {

using Int128 = __int128;

// A term of at least 2^58 is named as a cause of a too-wide range. Five terms below that
// bound cannot reach 63 bits, so at least one field is always named.
constexpr Int128 kBlameBound = Int128(1) << 58;

// Only the first reason becomes Error, but every call adds its own usage diagnostic, so one
// failure can blame two fields and the same field can be blamed more than once.
void Blame(Derivation& d, DerivedFrom field, std::string reason) {
    if (d.Ok) d.Error = reason;
    d.Ok = false;
    Diagnostic blamed = Diagnostic::Message(std::move(reason), ExitClass::Usage);
    blamed.Option = FieldOf(field);
    d.Blamed.push_back(std::move(blamed));
}

} // namespace

const char* FieldOf(DerivedFrom from) {
    switch (from) {
    case DerivedFrom::Coefficients:
        return "CoefInp";
    case DerivedFrom::InputMin:
        return "MinInp";
    case DerivedFrom::InputMax:
        return "MaxInp";
    case DerivedFrom::AddTerm:
        return "AddInp";
    case DerivedFrom::DcGainFactor:
        return "MulInp";
    case DerivedFrom::StripLsbs:
        return "LSBinp";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// Negative and positive coefficients accumulate apart, and each partial sum is checked after every
// add, so an overflow is caught even when later terms would bring it back. DcGain cannot overflow:
// it adds a sum in [-2^63, 0] to one in [0, 2^63 - 1].
bool DeriveCoefficientSums(DesignParameters& p) {
    Int128 neg = 0, pos = 0;
    for (int64_t c : p.Coefficients) {
        (c < 0 ? neg : pos) += c;
        if (!FitsInt64(neg) || !FitsInt64(pos)) return false;
    }
    p.NegCoefSum = static_cast<int64_t>(neg);
    p.PosCoefSum = static_cast<int64_t>(pos);
    p.DcGain = static_cast<int64_t>(neg + pos);
    return true;
}

Derivation DeriveOutputRange(DesignParameters& p) {
    Derivation d;
    // The rounding half is left out once every bit is stripped anyway (a range is at
    // most 62 bits wide); the validation pass then refuses the stripping itself.
    Int128 half = 0;
    if (p.RoundOutput && p.StripLsbs > 0 && p.StripLsbs < 62) half = Int128(1) << (p.StripLsbs - 1);

    struct Product {
        Int128 Value;
        DerivedFrom Input;
    };
    // Highest output: the negative sum at InputMin plus the positive sum at InputMax (products 0
    // and 1); lowest: the reverse (2 and 3). If InputMin exceeds InputMax the two sums trade
    // roles, which the swap below undoes.
    const Product products[4] = {
        {Int128(p.NegCoefSum) * p.InputMin, DerivedFrom::InputMin},
        {Int128(p.PosCoefSum) * p.InputMax, DerivedFrom::InputMax},
        {Int128(p.NegCoefSum) * p.InputMax, DerivedFrom::InputMax},
        {Int128(p.PosCoefSum) * p.InputMin, DerivedFrom::InputMin},
    };
    for (const Product& pr : products) {
        if (!FitsInt64(pr.Value)) {
            Blame(d, pr.Input, "input range times coefficient sum exceeds 64 bits");
            Blame(d, DerivedFrom::Coefficients,
                  "coefficient sum times input range exceeds 64 bits");
        }
    }
    if (!d.Ok) return d;

    Int128 offset = Int128(p.AddTerm) + p.DcTerm + half;
    if (!FitsInt64(offset)) {
        const char* why = "additive term plus DC term exceeds 64 bits";
        if (p.AddTerm != 0) Blame(d, DerivedFrom::AddTerm, why);
        if (p.DcTerm != 0) Blame(d, DerivedFrom::DcGainFactor, why);
        if (d.Ok) Blame(d, DerivedFrom::StripLsbs, why); // the rounding half alone
        return d;
    }

    Int128 hi = products[0].Value + products[1].Value + offset;
    Int128 lo = products[2].Value + products[3].Value + offset;
    if (lo > hi) std::swap(lo, hi);
    const bool isSigned = lo < 0;
    // m is the value whose bit length is the width, e.g. lo = -8, hi = 7 gives m = 2*7 + 1 = 15
    // and width 4; lo = 0, hi = 255 gives m = 255 and width 8; lo = -8, hi = -1 gives m = 7 and
    // width 3.
    const Int128 m = !isSigned ? hi : hi < 0 ? -lo - 1 : 2 * std::max(-lo - 1, hi) + 1;
    const uint8_t width = BitLength128(m);
    if (width >= 63) {
        const char* why = "output range needs 63 bits or more";
        for (const Product& pr : products) {
            if (Abs128(pr.Value) >= kBlameBound) {
                Blame(d, pr.Input, why);
                Blame(d, DerivedFrom::Coefficients, why);
            }
        }
        if (Abs128(p.AddTerm) >= kBlameBound) Blame(d, DerivedFrom::AddTerm, why);
        if (Abs128(p.DcTerm) >= kBlameBound) Blame(d, DerivedFrom::DcGainFactor, why);
        if (half >= kBlameBound) Blame(d, DerivedFrom::StripLsbs, why);
        return d;
    }
    p.OutputSigned = isSigned;
    p.OutputMixedSign = isSigned && hi >= 0;
    p.FullWidth = width;
    p.MaxBits = BitLength128(hi);
    p.MinBits = BitLength128(-lo - 1);
    return d;
}

Derivation DeriveParameters(DesignParameters& p) {
    Derivation d;
    if (!DeriveCoefficientSums(p)) {
        Blame(d, DerivedFrom::Coefficients, "sum of coefficients exceeds 64 bits");
        return d;
    }
    const std::optional<int64_t> term = ComputeDcTerm(p.DcGain, p.DcGainFactor);
    if (!term) {
        Blame(d, DerivedFrom::DcGainFactor, "DC gain times this factor exceeds 64 bits");
        return d;
    }
    p.DcTerm = *term;
    return DeriveOutputRange(p);
}

} // namespace corvane
