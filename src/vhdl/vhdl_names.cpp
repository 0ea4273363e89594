/*
 * Vets port and entity names against VHDL's rules before any text is written. Every test works in
 * lower case, so "Clk" and "CLK" count as the same name. IsVhdlReservedWord, VhdlIdentifierProblem
 * and IsInsideName each test one name. VhdlNameClash runs these tests over the six port names and
 * then compares the names in pairs. VhdlModuleNameProblem runs them over the entity name and also
 * compares it with the ports. CheckVhdlModule calls the two in turn and turns the first message
 * into a SynthesisError.
 */
#include "vhdl/vhdl_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "synth/network.h"
#include "verilog/module_text.h"

namespace corvane {

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes of 0x80 and above, which are
// negative as plain char.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// VHDL-93's reserved words, sorted.
constexpr std::array<std::string_view, 97> kReserved = {
    "abs",          "access",     "after",      "alias",     "all",       "and",
    "architecture", "array",      "assert",     "attribute", "begin",     "block",
    "body",         "buffer",     "bus",        "case",      "component", "configuration",
    "constant",     "disconnect", "downto",     "else",      "elsif",     "end",
    "entity",       "exit",       "file",       "for",       "function",  "generate",
    "generic",      "group",      "guarded",    "if",        "impure",    "in",
    "inertial",     "inout",      "is",         "label",     "library",   "linkage",
    "literal",      "loop",       "map",        "mod",       "nand",      "new",
    "next",         "nor",        "not",        "null",      "of",        "on",
    "open",         "or",         "others",     "out",       "package",   "port",
    "postponed",    "procedure",  "process",    "pure",      "range",     "record",
    "register",     "reject",     "rem",        "report",    "return",    "rol",
    "ror",          "select",     "severity",   "shared",    "signal",    "sla",
    "sll",          "sra",        "srl",        "subtype",   "then",      "to",
    "transport",    "type",       "unaffected", "units",     "until",     "use",
    "variable",     "wait",       "when",       "while",     "with",      "xnor",
    "xor"};

// Names the module's packages and its own declarations take, which a port would hide or
// clash with (compared in lower case).
constexpr std::array<std::string_view, 33> kTaken = {"ieee",
                                                     "std",
                                                     "work",
                                                     "std_logic_1164",
                                                     "numeric_std",
                                                     "textio",
                                                     "std_logic",
                                                     "std_ulogic",
                                                     "std_logic_vector",
                                                     "std_ulogic_vector",
                                                     "signed",
                                                     "unsigned",
                                                     "rising_edge",
                                                     "falling_edge",
                                                     "resize",
                                                     "to_unsigned",
                                                     "to_signed",
                                                     "to_integer",
                                                     "boolean",
                                                     "integer",
                                                     "natural",
                                                     "bit",
                                                     "character",
                                                     "string",
                                                     "rtl",
                                                     "ha",
                                                     "fa",
                                                     "ha_s",
                                                     "fa_s",
                                                     "ha_c",
                                                     "fa_c",
                                                     "unsaturated",
                                                     "lsb_tie"};

// An empty view returns false. So in IsInsideName a tail of "__n" leaves an empty middle and is
// not taken as an inside name: "sum1__n" is free.
bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The asic module's inside names in lower case: the registers and their next values,
// sum<k> with its inverted bits sum<k>_n and sum<k>_<i>_n, the inverted register bits,
// in_sign_n, the saturation flags and nxt_out.
bool IsInsideName(const std::string& n) {
    // `n` must already be lower case; every caller passes it through Lower. kTaken is not sorted,
    // so it is searched linearly.
    if (std::find(kTaken.begin(), kTaken.end(), n) != kTaken.end()) return true;
    // With them the AXI4-Stream top's: the ports and nets of the wrapper and the core.
    for (std::string_view fixed :
         {"in_sign_n",     "maxpos_out",   "maxneg_out_n",  "nxt_out",       "s_axis_tvalid",
          "s_axis_tready", "s_axis_tdata", "m_axis_tvalid", "m_axis_tready", "m_axis_tdata",
          "in_beat",       "out_beat",     "s_ready",       "m_valid",       "period_end",
          "out_step",      "new_beat",     "phase",         "nxt_phase",     "skip",
          "nxt_skip",      "beats",        "nxt_beats",     "in_delay",      "core"})
        if (n == fixed) return true;
    // A single "nxt_" is dropped so that each register name and its next value match the same
    // pattern, e.g. "nxt_pipeline" as well as "pipeline".
    std::string_view rest = n;
    if (rest.starts_with("nxt_")) rest.remove_prefix(4);
    // The first prefix that matches decides, because every path inside the loop body after a match
    // returns.
    for (std::string_view reg : {"fastfifo", "slowfifo", "fifo", "pipeline", "sum"}) {
        if (!rest.starts_with(reg)) continue;
        std::string_view tail = rest.substr(reg.size());
        // "sum" needs at least one digit: "sum" alone or "summary" gives false, while for
        // "sum12_3_n" the digits "12" are skipped and the tail is "_3_n".
        if (reg == "sum") {
            size_t digits = 0;
            while (digits < tail.size() && tail[digits] >= '0' && tail[digits] <= '9') ++digits;
            if (digits == 0) return false;
            tail.remove_prefix(digits);
        }
        // Only three tails are inside names: nothing ("fifo", "sum4"), "_n", or "_<digits>_n"
        // ("pipeline_7_n").
        if (tail.empty()) return true;
        if (tail == "_n") return true;
        if (tail.starts_with("_") && tail.ends_with("_n") &&
            AllDigits(tail.substr(1, tail.size() - 3)))
            return true;
        // Any other tail leaves the name free, e.g. "fifo_depth" or "pipeline_x".
        return false;
    }
    return false;
}

} // namespace

// binary_search needs kReserved in plain std::string order. Lowering first makes "BEGIN" find
// "begin".
bool IsVhdlReservedWord(std::string_view name) {
    return std::binary_search(kReserved.begin(), kReserved.end(), Lower(name));
}

// Reports only the first problem. "_x" fails on its first character, "a__b" at the second
// underscore, and "a_" at its end. The test against 0x80 also rejects bytes that a non-C locale
// might class as letters. An empty result means the name is a basic identifier.
std::string VhdlIdentifierProblem(std::string_view name) {
    if (name.empty()) return "is empty";
    if (!std::isalpha(static_cast<unsigned char>(name.front())))
        return "does not start with a letter";
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '_') {
            if (i + 1 == name.size()) return "ends in an underscore";
            if (name[i + 1] == '_') return "has two underscores in a row";
        } else if (!std::isalnum(static_cast<unsigned char>(c)) ||
                   static_cast<unsigned char>(c) >= 0x80) {
            return "holds the character '" + std::string(1, c) + "'";
        }
    }
    return {};
}

// The order of `names` decides which port is reported first. kWhat is looked up by the role's
// integer value to give the wording of the message.
std::optional<SignalClash> VhdlNameClash(const DesignParameters& p) {
    const std::pair<SignalRole, const std::string*> names[] = {
        {SignalRole::Clock, &p.ClockName},   {SignalRole::Input, &p.InputName},
        {SignalRole::Output, &p.OutputName}, {SignalRole::Reset, &p.ResetName},
        {SignalRole::CeIn, &p.CeInName},     {SignalRole::CeOut, &p.CeOutName}};
    static constexpr const char* kWhat[] = {
        "clock", "input", "output", "reset", "input clock enable", "output clock enable"};
    auto what = [](SignalRole role) { return std::string(kWhat[static_cast<int>(role)]); };
    auto clash = [&](SignalRole role, const std::string& name, const std::string& field) {
        return SignalClash{role, "The " + what(role) + " name '" + name + "' " + field, field};
    };
    // The output clock-enable port exists only with decimation above 1 or the AXI4-Stream
    // interface. Otherwise its name is ignored, even when it is set.
    const bool ceOut = p.Decimation > 1 || p.Interface == ModuleInterface::Axis;
    // First pass: each used name on its own, tested in this order: reserved word, identifier
    // shape, inside name.
    for (const auto& [role, name] : names) {
        // The names a module does not use are not written.
        if (name->empty() || (role == SignalRole::CeOut && !ceOut)) continue;
        if (IsVhdlReservedWord(*name)) return clash(role, *name, "is a VHDL reserved word");
        if (const std::string why = VhdlIdentifierProblem(*name); !why.empty())
            return clash(role, *name, "is no VHDL identifier: it " + why);
        if (IsInsideName(Lower(*name)))
            return clash(role, *name, "is a name used inside the module (VHDL ignores case)");
    }
    // Second pass: each pair once (j < i), reported against the later role. With clock "Clk" and
    // input "clk", the message names the input as differing from the clock only in case. Names
    // equal in every character are not reported by this loop.
    for (size_t i = 0; i < std::size(names); ++i) {
        const auto& [role, name] = names[i];
        if (name->empty() || (role == SignalRole::CeOut && !ceOut)) continue;
        for (size_t j = 0; j < i; ++j) {
            const auto& [otherRole, other] = names[j];
            if (other->empty() || (otherRole == SignalRole::CeOut && !ceOut)) continue;
            if (*other != *name && Lower(*other) == Lower(*name))
                return clash(role, *name,
                             "differs from the " + what(otherRole) + " name '" + *other +
                                 "' only in case, which VHDL does not tell apart");
        }
    }
    return std::nullopt;
}

// Unlike VhdlNameClash, this compares against every non-empty port name, including an output
// clock-enable name that the module would not write. An exact match also counts.
std::string VhdlModuleNameProblem(const DesignParameters& p, const std::string& name) {
    const std::string head = "The module name '" + name + "' ";
    if (IsVhdlReservedWord(name)) return head + "is a VHDL reserved word";
    if (const std::string why = VhdlIdentifierProblem(name); !why.empty())
        return head + "is no VHDL identifier: it " + why;
    const std::string lower = Lower(name);
    if (IsInsideName(lower)) return head + "is a name used inside the module (VHDL ignores case)";
    for (const std::string* port :
         {&p.ClockName, &p.InputName, &p.OutputName, &p.ResetName, &p.CeInName, &p.CeOutName})
        if (!port->empty() && Lower(*port) == lower)
            return head + "is also the port name '" + *port + "' (VHDL ignores case)";
    return {};
}

// Checks run in a fixed order: target, then port names, then module name. The first failure is
// thrown.
void CheckVhdlModule(const DesignParameters& params) {
    if (params.Target != Target::Asic)
        throw SynthesisError("VHDL output is not available for the fpga target yet; choose "
                             "--language verilog or the asic target");
    if (const std::optional<SignalClash> clash = VhdlNameClash(params))
        throw SynthesisError(clash->Reason);
    // An empty module name is the run's own failure.
    const std::string name = ModuleNameOf(params);
    // An empty module name skips this test here.
    if (const std::string why = name.empty() ? "" : VhdlModuleNameProblem(params, name);
        !why.empty())
        throw SynthesisError(why);
}

} // namespace corvane
