#include "verilog/asic_cost.h"

#include "timing/network_walk.h"
#include "verilog/asic_cell_costs.h"
#include "verilog/module_sections.h"

namespace corvane {

void CountAsicCells(const DesignParameters& params, const RunValues& values, const Network& net,
                    const AsicLayout& layout, CostCounters& counters, CancelToken cancel) {
    writing::ModuleCosts costs(counters, params.Decimation);
    const bool inputPresent = values.Taps > 0 && values.InputWidth > 0;
    if (inputPresent) {
        costs.Fifos(layout.Fifos);
        if (layout.SignInverter) costs.SignInverter();
    }
    costs.PipelineRegister(layout.PipelineBits);
    uint64_t steps = 0;
    for (NodeId id : net.NodeList) {
        cancel.Poll(++steps);
        const BitNode& n = net[id];
        const bool isUsed = n.Used(0) || (n.IsAdder() && n.Used(1));
        if (!isUsed || n.Kind == NodeKind::InputBit || n.Kind == NodeKind::Wire) continue;
        costs.Cell(n);
    }
    const int64_t stripLsbs = params.StripLsbs;
    if (values.RegisteredSaturation && inputPresent)
        costs.OutputRegister(static_cast<int64_t>(values.OutputTop) - stripLsbs);
    // The AND is written only where the output LSB has a bit to clear.
    if (ConvergentRounding(params))
        costs.TieDetection(stripLsbs + (OutputCell(net, static_cast<int>(stripLsbs)) ? 1 : 0));
    // Only flags that are written are counted: a one-bit output of mixed sign is the
    // sign bit alone and has none.
    if (params.StripMsbs > 0 && params.SaturateOutput)
        costs.Saturation(OutputSaturationFlags(params, values), params.MinBits, params.MaxBits,
                         stripLsbs);
}

} // namespace corvane
