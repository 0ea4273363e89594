#pragma once
// Both targets in the simulation tables: each table's rows are built once for the asic
// target (the bit-level network) and once more for the fpga target (word-level adders),
// with the same stimulus and the same reference model. A row's logic-level limit stands
// for the fpga target's adder depth, so that the rows that pipeline heavily on one target
// do so on the other.

#include <cstdint>
#include <ostream>
#include <ranges>
#include <string>
#include <vector>

#include "params/design_parameters.h"

namespace corvane::sim {

// The target a row builds for; for the fpga target, the adders allowed between registers
// (0: no register inside the sum).
struct TargetChoice {
    bool Fpga = false;
    int64_t AdderDepth = 0;
};

// How a row's target reads in test output.
inline std::ostream& operator<<(std::ostream& os, const TargetChoice& t) {
    return t.Fpga ? os << "fpga, adder depth " << t.AdderDepth : os << "asic";
}

// The fpga target's adder depth for a row's logic-level limit: none for a limit that does
// not pipeline (30 levels and more), otherwise the limit itself up to 3 adders.
inline int64_t FpgaDepthFor(int64_t maxLevels) {
    if (maxLevels >= 30) return 0;
    return maxLevels < 3 ? maxLevels : 3;
}

// Sets the target of `p`.
inline void ApplyTarget(DesignParameters& p, const TargetChoice& t) {
    p.Target = t.Fpga ? Target::Fpga : Target::Asic;
    p.MaxAdderDepth = t.Fpga ? t.AdderDepth : 0;
}

// Whether `p` builds the asic target's bit-level network, which the engine's evaluator
// (synth/evaluator.h) computes bit for bit.
inline bool BuildsBitNetwork(const DesignParameters& p) {
    return p.Target == Target::Asic;
}

// The name suffix of a row built for the fpga target (also its module's name).
inline const std::string kFpgaSuffix = "_fpga";

// `row` for the fpga target: its name suffixed, its adder depth from its logic-level limit.
template <typename Row> Row FpgaRow(const Row& row) {
    Row f = row;
    f.Name += kFpgaSuffix;
    f.Target = TargetChoice{true, FpgaDepthFor(row.MaxLevels)};
    return f;
}

// `rows` (a table: a vector or an array of rows) once more for the fpga target; `keep(row)`
// selects the rows that take part.
template <typename Rows, typename Keep> auto FpgaRows(const Rows& rows, Keep keep) {
    std::vector<std::ranges::range_value_t<Rows>> out;
    for (const auto& r : rows)
        if (keep(r)) out.push_back(FpgaRow(r));
    return out;
}

template <typename Rows> auto FpgaRows(const Rows& rows) {
    return FpgaRows(rows, [](const auto&) { return true; });
}

} // namespace corvane::sim
