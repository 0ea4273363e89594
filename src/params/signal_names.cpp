/*
 * Recognises the names the FPGA target's module declares inside, and checks an FPGA design's six
 * port names against them in a fixed order, reporting the first clash as a full sentence plus a
 * shorter note for beside the field.
 */
#include "params/signal_names.h"

#include <utility>

namespace corvane {

bool IsFpgaInternalName(std::string_view name) {
    // Moves `at` past a run of decimal digits and reports whether it found at least one.
    const auto digits = [&](size_t& at) {
        const size_t start = at;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
        return at > start;
    };
    for (const std::string_view head : {"tap", "fast", "slow", "s", "a"}) {
        if (!name.starts_with(head)) continue;
        size_t at = head.size();
        if (!digits(at)) continue;
        // A head followed only by digits matches, except "slow", which must go on to "_<r>".
        if (at == name.size() && head != "slow") return true;
        // Only "slow" and "s" allow a second part: "s12_r3" passes "s", "12", "_r", "3" and
        // matches.
        const std::string_view second = head == "slow" ? "_" : head == "s" ? "_r" : "";
        if (second.empty() || name.compare(at, second.size(), second) != 0) continue;
        at += second.size();
        if (digits(at) && at == name.size()) return true;
    }
    return false;
}

std::optional<SignalClash> TargetNameClash(const DesignParameters& p) {
    // The asic module's inside names are refused by the fields' own check.
    if (p.Target != Target::Fpga) return std::nullopt;
    const std::pair<SignalRole, const std::string*> names[] = {
        {SignalRole::Clock, &p.ClockName},   {SignalRole::Input, &p.InputName},
        {SignalRole::Output, &p.OutputName}, {SignalRole::Reset, &p.ResetName},
        {SignalRole::CeIn, &p.CeInName},     {SignalRole::CeOut, &p.CeOutName}};
    static constexpr const char* kWhat[] = {
        "clock", "input", "output", "reset", "input clock enable", "output clock enable"};
    // kWhat is indexed by the role's value, so its order must follow SignalRole's enumerators.
    for (const auto& [role, name] : names)
        if (IsFpgaInternalName(*name))
            return SignalClash{role,
                               std::string("The ") + kWhat[static_cast<int>(role)] + " name '" +
                                   *name + "' is used inside the module of the FPGA target",
                               "name used inside the module of the FPGA target"};
    return std::nullopt;
}

} // namespace corvane
