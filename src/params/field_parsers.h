#pragma once
// Parsers of the window's single-value edits and the checks of Verilog names.
// Each parser rewrites the text into its normalised form on success.

#include <cstdint>
#include <string>
#include <string_view>

#include "params/diagnostic.h"

namespace corvane {

enum class IntegerMode : uint8_t { AnyRange = 0, NonNegative = 1, Positive = 2 };

// Signed 64-bit integer, decimal or hexadecimal ("$1F", "0x1F", "X1F"). On true, `value`
// holds the number and `text` its normalised form; on false both are unspecified and,
// when given, `problem` says what is wrong (a usage mistake; its What is the reason).
bool ParseInteger(std::string& text, int64_t& value, IntegerMode mode,
                  Diagnostic* problem = nullptr);

// Real number; "," is taken as the decimal point. Non-finite results are refused.
bool ParseReal(std::string& text, double& value, bool nonNegative, Diagnostic* problem = nullptr);

// Drops trailing, then leading spaces (only " " counts as a space).
std::string TrimSpaces(std::string_view text);

// True for the lower-case keywords of Verilog-2005 and SystemVerilog (IEEE 1800-2017).
bool IsVerilogReservedWord(std::string_view name);

// True for names that the generated module declares or uses itself: the FIFO and pipeline
// registers and their inverted forms, adder sum wires, next-value wires, output-stage nets
// and the adder-cell functions.
bool IsModuleInternalName(std::string_view name);

// Checks a signal name (already trimmed). Empty result: acceptable. Otherwise a reason
// such as "not a Verilog identifier: starts with a digit". An empty name is refused
// with a reason only when `emptyAllowed` is false.
std::string SignalNameProblem(std::string_view name, bool emptyAllowed);

// The module name the writer derives from an output file path: the last component after
// the last '/', ':' or '\\', up to its first '.'.
std::string ModuleNameFromPath(std::string_view path);

// Checks a module name: a Verilog identifier ('$' allowed after the first character) that
// is no reserved word. Empty result: acceptable; otherwise the reason.
std::string ModuleNameProblem(std::string_view name);

// Empty result when the path gives a legal module name, otherwise the reason.
// An empty path gives a reason too ("no output file name").
std::string OutputFileProblem(std::string_view path);

} // namespace corvane
