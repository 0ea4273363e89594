#pragma once
// The self-checking testbench of a VHDL module: the same stimulus, checks, messages and
// verdict as the Verilog testbench (verilog/testbench_writer.h), from the same plan, as
// one VHDL-2008 design unit (std.env.finish gives the exit status) that runs in GHDL
// from any folder.

#include <string>

#include "verilog/testbench_writer.h"

namespace corvane {

std::string VhdlTestbenchText(const TestbenchPlan& plan);

} // namespace corvane
