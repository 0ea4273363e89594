/*
 * Parses and checks the text of form fields: integers and reals typed by the user, and signal,
 * module and output file names. ParseInteger and ParseReal rewrite their text argument into a
 * trimmed, normalised spelling and report refusals as usage diagnostics through an optional
 * pointer. ParseInteger takes off the sign and turns a 0x prefix into '$' before handing the rest
 * to ConvertInteger. Name checks return an empty string for an acceptable name and a reason
 * otherwise, consulting the reserved word set and the generated module's own names.
 */
#include "params/field_parsers.h"

#include "params/display_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_set>

namespace corvane {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Only upper-case A to F: the text is upper-cased before it gets here.
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F');
}
int HexValue(char c) {
    return IsDigit(c) ? c - '0' : c - 'A' + 10;
}

// A refused text is a mistake in the request.
void SetReason(Diagnostic* problem, std::string text) {
    // A null pointer drops the reason; the caller still learns of the refusal from the false
    // return.
    if (problem) *problem = Diagnostic::Message(std::move(text), ExitClass::Usage);
}

// The integer conversion: optional spaces and sign, then "$" or "X" and hexadecimal
// digits (the text is upper-cased already), or decimal digits; nothing after them.
// Hexadecimal is taken as the 64-bit pattern of its digits. `typed` is the text before
// upper-casing, at the same positions, so a refused character is named as typed.
bool ConvertInteger(std::string_view s, std::string_view typed, int64_t& out, Diagnostic* problem) {
    size_t p = 0;
    while (p < s.size() && s[p] == ' ') ++p;
    bool neg = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) neg = s[p++] == '-';
    uint64_t magnitude = 0;
    // Leading zeros do not count toward the 16 digit limit, so "$0000000000000000FF" is taken; 16
    // digits give the full 64-bit pattern, e.g. "$FFFFFFFFFFFFFFFF" comes out as -1.
    if (p < s.size() && (s[p] == '$' || s[p] == 'X')) {
        ++p;
        if (p >= s.size()) return SetReason(problem, "hexadecimal prefix without digits"), false;
        int significant = 0;
        for (; p < s.size(); ++p) {
            if (!IsHexDigit(s[p]))
                return SetReason(problem, "not an integer: unexpected " + DescribeCharAt(typed, p)),
                       false;
            if (magnitude != 0 || s[p] != '0') ++significant;
            if (significant > 16)
                return SetReason(problem, "magnitude exceeds 9223372036854775807"), false;
            magnitude = (magnitude << 4) | static_cast<uint64_t>(HexValue(s[p]));
        }
    } else {
        if (p >= s.size()) return SetReason(problem, "not an integer: no digits"), false;
        constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        for (; p < s.size(); ++p) {
            if (!IsDigit(s[p]))
                return SetReason(problem, "not an integer: unexpected " + DescribeCharAt(typed, p)),
                       false;
            auto digit = static_cast<uint64_t>(s[p] - '0');
            // Refuses before magnitude * 10 + digit could pass the int64 maximum: after
            // 922337203685477580, digit 7 gives 9223372036854775807 and is taken, while digit 8 is
            // refused because (max - 8) / 10 is 922337203685477579.
            if (magnitude > (kMax - digit) / 10)
                return SetReason(problem, "magnitude exceeds 9223372036854775807"), false;
            magnitude = magnitude * 10 + digit;
        }
    }
    // Two's complement of the pattern; a value of 2^63 or more comes out negative.
    out = static_cast<int64_t>(neg ? (~magnitude + 1) : magnitude);
    // A negative result still returns true with the reason set, so the caller must test the sign.
    // ParseInteger has already taken one sign off, so a '-' met here is a second one, as in "--5".
    if (out < 0) {
        SetReason(problem, neg ? std::string("not an integer: a second sign")
                               : std::string("magnitude exceeds 9223372036854775807"));
    }
    return true;
}

// Built once, on first call; the views refer to string literals, which live for the whole program.
const std::unordered_set<std::string_view>& ReservedWords() {
    // Verilog-2005 keywords are a subset of the SystemVerilog (IEEE 1800-2017) list.
    static const std::unordered_set<std::string_view> words = {
        "accept_on",
        "alias",
        "always",
        "always_comb",
        "always_ff",
        "always_latch",
        "and",
        "assert",
        "assign",
        "assume",
        "automatic",
        "before",
        "begin",
        "bind",
        "bins",
        "binsof",
        "bit",
        "break",
        "buf",
        "bufif0",
        "bufif1",
        "byte",
        "case",
        "casex",
        "casez",
        "cell",
        "chandle",
        "checker",
        "class",
        "clocking",
        "cmos",
        "config",
        "const",
        "constraint",
        "context",
        "continue",
        "cover",
        "covergroup",
        "coverpoint",
        "cross",
        "deassign",
        "default",
        "defparam",
        "design",
        "disable",
        "dist",
        "do",
        "edge",
        "else",
        "end",
        "endcase",
        "endchecker",
        "endclass",
        "endclocking",
        "endconfig",
        "endfunction",
        "endgenerate",
        "endgroup",
        "endinterface",
        "endmodule",
        "endpackage",
        "endprimitive",
        "endprogram",
        "endproperty",
        "endspecify",
        "endsequence",
        "endtable",
        "endtask",
        "enum",
        "event",
        "eventually",
        "expect",
        "export",
        "extends",
        "extern",
        "final",
        "first_match",
        "for",
        "force",
        "foreach",
        "forever",
        "fork",
        "forkjoin",
        "function",
        "generate",
        "genvar",
        "global",
        "highz0",
        "highz1",
        "if",
        "iff",
        "ifnone",
        "ignore_bins",
        "illegal_bins",
        "implements",
        "implies",
        "import",
        "incdir",
        "include",
        "initial",
        "inout",
        "input",
        "inside",
        "instance",
        "int",
        "integer",
        "interconnect",
        "interface",
        "intersect",
        "join",
        "join_any",
        "join_none",
        "large",
        "let",
        "liblist",
        "library",
        "local",
        "localparam",
        "logic",
        "longint",
        "macromodule",
        "matches",
        "medium",
        "modport",
        "module",
        "nand",
        "negedge",
        "nettype",
        "new",
        "nexttime",
        "nmos",
        "nor",
        "noshowcancelled",
        "not",
        "notif0",
        "notif1",
        "null",
        "or",
        "output",
        "package",
        "packed",
        "parameter",
        "pmos",
        "posedge",
        "primitive",
        "priority",
        "program",
        "property",
        "protected",
        "pull0",
        "pull1",
        "pulldown",
        "pullup",
        "pulsestyle_ondetect",
        "pulsestyle_onevent",
        "pure",
        "rand",
        "randc",
        "randcase",
        "randsequence",
        "rcmos",
        "real",
        "realtime",
        "ref",
        "reg",
        "reject_on",
        "release",
        "repeat",
        "restrict",
        "return",
        "rnmos",
        "rpmos",
        "rtran",
        "rtranif0",
        "rtranif1",
        "s_always",
        "s_eventually",
        "s_nexttime",
        "s_until",
        "s_until_with",
        "scalared",
        "sequence",
        "shortint",
        "shortreal",
        "showcancelled",
        "signed",
        "small",
        "soft",
        "solve",
        "specify",
        "specparam",
        "static",
        "string",
        "strong",
        "strong0",
        "strong1",
        "struct",
        "super",
        "supply0",
        "supply1",
        "sync_accept_on",
        "sync_reject_on",
        "table",
        "tagged",
        "task",
        "this",
        "throughout",
        "time",
        "timeprecision",
        "timeunit",
        "tran",
        "tranif0",
        "tranif1",
        "tri",
        "tri0",
        "tri1",
        "triand",
        "trior",
        "trireg",
        "type",
        "typedef",
        "union",
        "unique",
        "unique0",
        "unsigned",
        "until",
        "until_with",
        "untyped",
        "use",
        "uwire",
        "var",
        "vectored",
        "virtual",
        "void",
        "wait",
        "wait_order",
        "wand",
        "weak",
        "weak0",
        "weak1",
        "while",
        "wildcard",
        "wire",
        "with",
        "within",
        "wor",
        "xnor",
        "xor",
    };
    return words;
}

// Consumes one or more decimal digits at `p`.
bool SkipDigits(std::string_view s, size_t& p) {
    size_t start = p;
    while (p < s.size() && IsDigit(s[p])) ++p;
    return p > start;
}

} // namespace

bool ParseInteger(std::string& text, int64_t& value, IntegerMode mode, Diagnostic* problem) {
    // The typed copy keeps the original case so a refusal names characters as entered; text is
    // upper-cased in place and stays so even when the parse is refused.
    std::string typed = text;
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Positions below count from 1, as `at` reads them.
    auto at = [&](size_t pos) { return text[pos - 1]; };
    size_t last = text.size();
    while (last > 0 && at(last) == ' ') --last;
    size_t i = 1;
    while (i < last && at(i) == ' ') ++i;
    // i < last means at least two characters remain; a lone "-" therefore keeps its sign and
    // reaches ConvertInteger, which refuses it for having no digits.
    bool ok = i < last;
    bool neg = false;
    bool hex = false;
    // A sign counts only when something follows it.
    if (ok) {
        neg = at(i) == '-';
        if (neg || at(i) == '+') {
            ++i;
            ok = i < last;
        }
    }
    // The 0x test reads at(i + 1), which i < last keeps inside the text. E.g. "  -0x1f ": the sign
    // moves i to 4, the prefix to 5, whose 'X' becomes '$', leaving "$1F" to convert.
    if (ok) hex = at(i) == '0' && at(i + 1) == 'X';
    if (hex) {
        ++i;
        text[i - 1] = '$';
    }
    // ok is reused: it is false now only when the text is empty or all spaces.
    ok = i <= last;
    if (!ok) {
        SetReason(problem, "empty; an integer is needed");
        return false;
    }
    // Catches "0x" alone and a bare "$".
    if (at(i) == '$' && i >= last) {
        SetReason(problem, "hexadecimal prefix without digits");
        return false;
    }
    text = text.substr(i - 1, last - i + 1);
    typed = typed.substr(i - 1, last - i + 1);
    Diagnostic why;
    int64_t result = 0;
    // result < 0 comes from a hexadecimal pattern of 2^63 or more or from a second sign;
    // ConvertInteger has set the reason in both cases.
    if (!ConvertInteger(text, typed, result, &why) || result < 0) {
        SetReason(problem, std::move(why.What));
        return false;
    }
    value = result;
    // Rewrites text to its normal spelling, e.g. "-0x1F" for "  -0x1f " with value -31; the digits
    // stay upper-case. A value of 0 gets no sign, so "-0" becomes "0". As result is at most 2^63 -
    // 1, the least value accepted is -(2^63 - 1).
    if (hex) text = "0x" + text.substr(1);
    if (neg && value > 0) {
        value = -value;
        text.insert(0, "-");
    }
    // The range checks apply after the sign is applied.
    if (mode == IntegerMode::NonNegative && value < 0) {
        SetReason(problem, "must be 0 or more");
        return false;
    }
    if (mode == IntegerMode::Positive && value <= 0) {
        SetReason(problem, "must be greater than 0");
        return false;
    }
    return true;
}

bool ParseReal(std::string& text, double& value, bool nonNegative, Diagnostic* problem) {
    size_t last = text.size(); // positions from 1
    while (last > 0 && text[last - 1] == ' ') --last;
    size_t first = 1;
    while (first < last && text[first - 1] == ' ') ++first;
    // Only the first comma becomes a decimal point; a second one is refused below as an unexpected
    // character. E.g. "5," becomes "5." and then, its trailing point dropped, "5".
    for (size_t p = first; p <= last; ++p) {
        if (text[p - 1] == ',') {
            text[p - 1] = '.';
            break;
        }
    }
    // One trailing point is dropped, so "." alone counts as empty.
    if (last > 0 && text[last - 1] == '.') --last;
    if (last < first) {
        SetReason(problem, "empty; a number is needed");
        return false;
    }
    text = text.substr(first - 1, last - first + 1);
    // A leading point gets a 0, so text reads "0.5" for ".5"; after a sign the same is done to the
    // mantissa below.
    if (text[0] == '.') text.insert(0, "0");

    // The real conversion: spaces, sign, digits with at most one point, exponent.
    std::string_view s = text;
    size_t p = 0;
    while (p < s.size() && s[p] == ' ') ++p;
    bool neg = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) neg = s[p++] == '-';
    std::string canonical = neg ? "-" : "";
    size_t mantissaStart = p;
    bool intDigits = SkipDigits(s, p);
    bool fracDigits = false;
    std::string mantissa(s.substr(mantissaStart, p - mantissaStart));
    if (p < s.size() && s[p] == '.') {
        ++p;
        size_t fracStart = p;
        fracDigits = SkipDigits(s, p);
        mantissa += '.';
        mantissa += s.substr(fracStart, p - fracStart);
    }
    bool hasMantissa = intDigits || fracDigits;
    bool hasExponent = false;
    std::string exponent;
    // Either case of E is taken, as this text is not upper-cased; the exponent needs digits, so
    // "1e" and "1e+" are refused.
    if (p < s.size() && (s[p] == 'E' || s[p] == 'e')) {
        ++p;
        size_t expStart = p;
        if (p < s.size() && (s[p] == '-' || s[p] == '+')) ++p;
        if (!SkipDigits(s, p)) {
            SetReason(problem, "not a number: exponent without digits");
            return false;
        }
        hasExponent = true;
        exponent = "e" + std::string(s.substr(expStart, p - expStart));
    }
    if (p < s.size()) {
        SetReason(problem, "not a number: unexpected " + DescribeCharAt(s, p));
        return false;
    }
    if (!hasMantissa && !hasExponent) {
        SetReason(problem, "not a number: no digits");
        return false;
    }
    if (!hasMantissa) {
        value = neg ? -0.0 : 0.0; // "E5" reads as 0
    } else {
        if (mantissa[0] == '.') mantissa.insert(0, "0");
        // The number is rebuilt rather than parsed as typed because std::from_chars takes no
        // leading '+'; e.g. "+.5E3" becomes "0.5e3".
        canonical += mantissa + exponent;
        double parsed = 0.0;
        auto res = std::from_chars(canonical.data(), canonical.data() + canonical.size(), parsed,
                                   std::chars_format::general);
        // Magnitudes too large for a double make from_chars report out of range and are refused
        // here.
        if (res.ec != std::errc() || res.ptr != canonical.data() + canonical.size() ||
            !std::isfinite(parsed)) {
            SetReason(problem, "number out of range");
            return false;
        }
        value = parsed;
    }
    // Written as !(value >= 0), so -0.0, from "-0" or "-E5", passes.
    if (nonNegative && !(value >= 0)) {
        SetReason(problem, "must be 0 or more");
        return false;
    }
    return true;
}

// Only the space character is trimmed; tabs stay.
std::string TrimSpaces(std::string_view text) {
    size_t last = text.size();
    while (last > 0 && text[last - 1] == ' ') --last;
    size_t first = 0;
    while (first < last && text[first] == ' ') ++first;
    return std::string(text.substr(first, last - first));
}

bool IsVerilogReservedWord(std::string_view name) {
    // Case-sensitive: "Module" is not reserved.
    return ReservedWords().count(name) != 0;
}

bool IsModuleInternalName(std::string_view name) {
    static const std::unordered_set<std::string_view> exact = {
        "in_sign_n", "unsaturated", "maxneg_out_n", "maxpos_out", "HA",      "FA",
        "HA_S",      "FA_S",        "HA_C",         "FA_C",       "lsb_tie",
    };
    if (exact.count(name)) return true;
    if (name.starts_with("nxt_")) return true; // next-value wires of every register
    // Registers: base, base_n, base_<i>_n (the plain indexed form uses brackets).
    for (std::string_view base : {"fifo", "fastfifo", "slowfifo", "pipeline"}) {
        if (!name.starts_with(base)) continue;
        std::string_view rest = name.substr(base.size());
        if (rest.empty() || rest == "_n") return true;
        // rest.size() >= 4 guarantees at least one index digit between '_' and "_n"; e.g.
        // "pipeline_12_n" matches, "pipeline__n" and "pipeline_x_n" do not.
        if (rest.size() >= 4 && rest.front() == '_' && rest.ends_with("_n")) {
            std::string_view index = rest.substr(1, rest.size() - 3);
            if (std::all_of(index.begin(), index.end(), IsDigit)) return true;
        }
    }
    // Adder sum wires: sum<k>, sum<k>_n, sum<k>_<i>_n.
    if (name.starts_with("sum")) {
        size_t p = 3;
        // "sum" without digits is not internal, and nothing is checked after it.
        if (!SkipDigits(name, p)) return false;
        std::string_view rest = name.substr(p);
        if (rest.empty() || rest == "_n") return true;
        if (rest.size() >= 4 && rest.front() == '_' && rest.ends_with("_n")) {
            std::string_view index = rest.substr(1, rest.size() - 3);
            if (std::all_of(index.begin(), index.end(), IsDigit)) return true;
        }
    }
    return false;
}

std::string SignalNameProblem(std::string_view name, bool emptyAllowed) {
    if (name.empty()) return emptyAllowed ? std::string() : std::string("a name is needed");
    // Only ASCII letters, digits and '_' pass; '$', allowed in module names, is refused here, and
    // a non-ASCII byte is named as its whole UTF-8 character.
    for (size_t i = 0; i < name.size(); ++i)
        if (!IsDigit(name[i]) && !IsLetter(name[i]) && name[i] != '_')
            return "not a Verilog identifier: contains " + DescribeCharAt(name, i);
    // Checked in this order, so the first problem found is the only one reported.
    if (IsDigit(name[0])) return "not a Verilog identifier: starts with a digit";
    if (IsVerilogReservedWord(name)) return "reserved word in Verilog";
    if (IsModuleInternalName(name)) return "name used inside the generated module";
    return {};
}

std::string ModuleNameFromPath(std::string_view path) {
    // E.g. "out/fir.v.gz" gives "fir", and "C:\x\.v" gives an empty name.
    size_t start = path.find_last_of("/:\\");
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view component = path.substr(start);
    return std::string(component.substr(0, component.find('.')));
}

std::string ModuleNameProblem(std::string_view name) {
    if (name.empty()) return "a name is needed";
    for (size_t i = 0; i < name.size(); ++i)
        if (!IsDigit(name[i]) && !IsLetter(name[i]) && name[i] != '_' && name[i] != '$')
            return "not a Verilog identifier: contains " + DescribeCharAt(name, i);
    // '$' may appear inside a module name but not first.
    if (IsDigit(name[0]) || name[0] == '$')
        return std::string("not a Verilog identifier: starts with ") +
               (name[0] == '$' ? "'$'" : "a digit");
    if (IsVerilogReservedWord(name)) return "reserved word in Verilog";
    return {};
}

std::string OutputFileProblem(std::string_view path) {
    if (path.empty()) return "no output file name";
    std::string module = ModuleNameFromPath(path);
    // A path ending in a separator, or whose last part starts with '.', yields no module name.
    if (module.empty()) return "the output file name gives no module name";
    std::string why = ModuleNameProblem(module);
    if (why.empty()) return {};
    // E.g. "1fir.v" gives: module name "1fir" is not a Verilog identifier: starts with a digit; a
    // reserved word reads "is a reserved word in Verilog".
    return "module name " + QuotedText(module) + (why.starts_with("reserved") ? " is a " : " is ") +
           why;
}

} // namespace corvane
