#pragma once
// The names a VHDL module text may take. VHDL does not tell upper from lower case, and
// its reserved words and the names of the packages the module uses cannot name a port,
// so a name that Verilog accepts may still be refused here, before any work.

#include <optional>
#include <string>
#include <string_view>

#include "params/design_parameters.h"
#include "params/signal_names.h"

namespace corvane {

// Whether `name` is a VHDL-93 reserved word, in any case.
bool IsVhdlReservedWord(std::string_view name);

// Why `name` cannot be a VHDL basic identifier (a letter, then letters, digits and single
// underscores, not ending in one); empty when it can.
std::string VhdlIdentifierProblem(std::string_view name);

// The first port name, in the order clock, input, output, reset, clock enables, that the
// VHDL module cannot take: a reserved word, no identifier, a name the module uses inside
// or one of its packages declares (in any case), or a name that differs from another
// port's only in case. Nullopt when all fit.
std::optional<SignalClash> VhdlNameClash(const DesignParameters& params);

// Why the module name `name` cannot name the VHDL entity; empty when it can.
std::string VhdlModuleNameProblem(const DesignParameters& params, const std::string& name);

// What a VHDL module text needs before the run: a target and interface that the VHDL
// emitter writes, port names that VhdlNameClash accepts and a module name that can
// name the entity. Throws SynthesisError naming the problem.
void CheckVhdlModule(const DesignParameters& params);

} // namespace corvane
