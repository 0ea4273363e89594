#pragma once
// One refusal or failure, from any layer, as the front ends report it: what is wrong,
// where (the option or field that set the value, the place its text came from, the
// text), and whether it is a mistake in the request (usage) or a run that failed.
// DiagnosticText is the one place that turns it into a message line.

#include <cstdint>
#include <string>

namespace corvane {

// The exit code class a diagnostic ends the command-line tool with.
enum class ExitClass : uint8_t {
    RunFailed = 1, // the request was sound; the run, a file or the system failed
    Usage = 2,     // the request itself is wrong: a value, a name, a file named twice
};

// How a diagnostic's message shows the value it refuses.
enum class ValueShown : uint8_t { No, Quoted, Plain };

struct Diagnostic {
    std::string What;   // the reason, e.g. "not a Verilog identifier: starts with a digit"
    std::string Option; // the option or field that set the value, e.g. "--input"; may be empty
    std::string Where;  // where the value came from: "'s.ini' line 6", "--input (default)", a
                        // file; empty: the message is `What` alone
    std::string Text;   // the value as given
    ValueShown Shown = ValueShown::No;
    ExitClass Class = ExitClass::RunFailed;

    // A refused value: "<where> \"<text>\": <what>".
    static Diagnostic Refused(std::string option, std::string where, std::string text,
                              std::string what, ValueShown shown = ValueShown::Quoted);
    // A message of its own, e.g. "Cannot read coefficients file 'c.txt': No such file".
    static Diagnostic Message(std::string what, ExitClass c = ExitClass::RunFailed);
    // A message about a place without its value: "<where>: <what>".
    static Diagnostic About(std::string where, std::string what,
                            ExitClass c = ExitClass::RunFailed);
};

// The message line of `d`, control characters escaped: "<where> \"<text>\": <what>",
// "<where>: <what>" or "<what>".
std::string DiagnosticText(const Diagnostic& d);

} // namespace corvane
