#pragma once
// Set-up of a run and the construction of the bit-level network: recoding, sharing,
// the bit heaps and their reduction with half and full adders.

#include "params/design_parameters.h"
#include "synth/network.h"
#include "synth/terms.h"

#include <vector>

namespace corvane {

// Computes the run values that follow from the parameters alone (widths, internal
// stripping, zero trimming, constants, the input transformation). Throws
// SynthesisError when a width leaves its range.
RunValues SetUpRun(const DesignParameters& params);

// The front half that every target shares: each coefficient recoded into signed digits
// (terms indexed by tap delay), then the shared terms appended, selected and oriented.
std::vector<Term> RecodeAndShareTerms(const DesignParameters& params, const RunValues& values,
                                      CancelToken cancel = {});

// Builds the whole network of the filter. On return `net.Output` column c holds
// bit c of y = sum of coefficient * input + AddTerm + DcTerm + RoundingConstant
// (two's complement when the output range spans zero), for every column below 64:
// the reduced result below the output range width and the constant high part above.
// Throws SynthesisError for ranges the engine cannot represent exactly.
Network BuildNetwork(const DesignParameters& params, RunValues& values, CancelToken cancel = {});

// The worst-case error that internal stripping leaves, in output LSBs (0 without it).
double InternalStripErrorLsb(const DesignParameters& params, const RunValues& values);

} // namespace corvane
