#pragma once
// The cost report: cell counts, area in square millimetres and power in microwatts per
// megahertz, from the counters of the last run and the cell figures.

#include <string>

#include "params/design_parameters.h"

namespace corvane {

struct CostReport {
    std::string InvCnt, HaCnt, FaCnt, FfCnt; // texts of the count edits
    std::string ARes, PRes;                  // area and power texts
    double Area = 0.0;                       // square millimetres
    double Power = 0.0;                      // microwatts per megahertz
};

CostReport ComputeCostReport(const DesignParameters& params, const CostCounters& counters);

} // namespace corvane
