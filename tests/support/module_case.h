#pragma once
// The columns that the simulation suites' case tables begin with: one module's name,
// filter, input range, decimation, level limit, stripping, output stage and port
// choices, as the harness turns them into design parameters. A table adds its own
// columns by deriving from it; its rows stay flat lists.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::test {

struct ModuleCase {
    std::string Name; // also the module name
    std::vector<int64_t> Coefficients;
    int64_t InputMin;
    int64_t InputMax;
    int64_t Decimation;
    int64_t MaxLevels;
    int64_t StripLsbs;
    int64_t StripMsbs;
    bool Saturate;
    bool Registered;
    std::string CeInName; // the input-rate enable; empty: none
    bool PortDeclsInList;
};

// A case is printed by its name (test names and failure messages).
inline std::ostream& operator<<(std::ostream& os, const ModuleCase& c) {
    return os << c.Name;
}

} // namespace corvane::test
