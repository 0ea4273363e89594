#pragma once
// Pieces of the module text that the writers of both targets share: the module head,
// the port section, the comments that describe the filter and the saturation logic.

#include <cstdint>
#include <string>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "verilog/asic_cell_costs.h"
#include "verilog/text_emitter.h"

namespace corvane {

// "module <name>(" with the port list banner; a module without output bits is written
// whole ("module <name>; endmodule") and false returned.
bool WriteModuleHead(TextEmitter& out, const DesignParameters& p, bool hasOutput);

// A data port's entry in the port list: with the declarations in the list the direction
// (" input wire " ...) and range padded to 23 characters, then one space and the name.
std::string PortListEntry(bool inList, const char* direction, int64_t width,
                          const std::string& name);

// A port's separate declaration: "    " + direction ("input   " ...) and range padded to
// 24 characters, the name and ";".
std::string PortDeclaration(const char* direction, int64_t width, const std::string& name);

// The port list and, unless declared in the list, the port declarations.
void WritePortSection(TextEmitter& out, const DesignParameters& p, bool inputPresent,
                      bool outputRegister, int inputPortWidth, int64_t outputWidth);

// " symmetric", " antisymmetric" or nothing, for the coefficients of the run.
std::string SymmetryWord(const DesignParameters& p, const RunValues& v);

// The comments at the head of the module body: coefficients, input range, the
// pipelining line given, stripping, registered output and the generator line.
void WriteFilterComments(TextEmitter& out, const DesignParameters& p, const RunValues& v,
                         const std::string& pipeliningLine);

// The overflow flags of a saturated output.
writing::SaturationFlags OutputSaturationFlags(const DesignParameters& p, const RunValues& v);

// The saturation of `unsaturated` into the output (or `nxt_out` before an output
// register), with its overflow flags.
void WriteSaturation(TextEmitter& out, const DesignParameters& p, const RunValues& v,
                     bool outputRegister);

} // namespace corvane
