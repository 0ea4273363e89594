#pragma once
// Port names against the names a target's module declares inside: known before a run, so
// that a clash is refused with the other field problems, not found while writing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "params/design_parameters.h"

namespace corvane {

// Whether the FPGA target's module uses `name` inside: tap<k>, fast<k>, slow<q>_<r>,
// s<k>, s<k>_r<d> (adder outputs and their registers) and a<k> (adder instances).
bool IsFpgaInternalName(std::string_view name);

enum class SignalRole : uint8_t { Clock, Input, Output, Reset, CeIn, CeOut };

struct SignalClash {
    SignalRole Role;
    std::string Reason;      // "The input name 'tap1' is used inside the module of the FPGA target"
    std::string FieldReason; // the same beside the field: "name used inside the module of ..."
};

// The first port name, in the order clock, input, output, reset, clock enables, that the
// module of `params.Target` declares inside; nullopt when there is none.
std::optional<SignalClash> TargetNameClash(const DesignParameters& params);

} // namespace corvane
