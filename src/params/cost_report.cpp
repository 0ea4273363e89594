#include "params/cost_report.h"

#include "params/number_format.h"

namespace corvane {

CostReport ComputeCostReport(const DesignParameters& p, const CostCounters& c) {
    CostReport r;
    r.InvCnt = FormatInteger(c.InvCells());
    r.HaCnt = FormatGeneral(static_cast<double>(c.HaHalfCells()) / 2);
    r.FaCnt = FormatInteger(c.FaCells());
    r.FfCnt = FormatInteger(c.FfCells());

    // Summed in extended precision, rounded to double once per step.
    using Wide = long double;
    Wide area = static_cast<Wide>(c.Cells[kInverter]) * p.InvArea +
                static_cast<Wide>(c.Cells[kHalfAdderHalf]) * p.HaArea / 2 +
                static_cast<Wide>(c.Cells[kFullAdder]) * p.FaArea +
                static_cast<Wide>(c.Cells[kFlipFlop]) * p.FfArea;
    r.Area = static_cast<double>(area);
    // Square micrometres to square millimetres.
    r.Area = static_cast<double>(static_cast<Wide>(r.Area) * p.AreaOverhead * 0.000001L);

    // The rate counts weigh each cell by its activity per output sample; taken exactly,
    // since a large decimation carries them past 64 bits.
    const int64_t n = p.Decimation > 0 ? p.Decimation : 1;
    auto rate = [&](CellKind kind) { return static_cast<Wide>(c.ExactRateCells(kind, n)); };
    Wide power = rate(kInverter) * p.InvPower + rate(kHalfAdderHalf) * p.HaPower / 2 +
                 rate(kFullAdder) * p.FaPower + rate(kFlipFlop) * p.FfPower;
    r.Power = static_cast<double>(power);
    const Wide decimation = static_cast<Wide>(n);
    r.Power = static_cast<double>(static_cast<Wide>(r.Power) * p.PowerOverhead / decimation);

    r.ARes = FormatGeneral(r.Area);
    r.PRes = FormatGeneral(r.Power);
    return r;
}

} // namespace corvane
