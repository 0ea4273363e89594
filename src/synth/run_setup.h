#pragma once
// The set-up of a run and the front half that every target shares: the run values that
// follow from the parameters, and the coefficients recoded and their patterns shared.

#include <vector>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "synth/terms.h"

namespace corvane {

// Computes the run values that follow from the parameters alone (widths, internal
// stripping, zero trimming, constants, the input transformation). Throws
// SynthesisError when a width leaves its range.
RunValues SetUpRun(const DesignParameters& params);

// The front half that every target shares: each coefficient recoded into signed digits
// (terms indexed by tap delay), then the shared terms appended, selected and oriented.
std::vector<Term> RecodeAndShareTerms(const DesignParameters& params, const RunValues& values,
                                      CancelToken cancel = {});

// The worst-case error that internal stripping leaves, in output LSBs (0 without it).
double InternalStripErrorLsb(const DesignParameters& params, const RunValues& values);

} // namespace corvane
