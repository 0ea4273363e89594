#pragma once
// Support for the writer tests: a scratch folder, parameter sets and running the engine.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/synthesis_run.h"
#include "params/design_parameters.h"
#include "support/files.h"

namespace corvane::testing {

using test::Slurp;
using test::Spit;

// A folder of its own for one test, removed afterwards.
class Scratch : public test::ScratchFolder {
  public:
    Scratch() : ScratchFolder("corvane-vtest") {}
    std::vector<std::string> Entries() const { return test::EntriesBelow(Path()); }
};

// A parameter set with the usual names and no stripping; the derived output fields
// are set by the caller (each test states them).
inline DesignParameters BaseParams(std::vector<int64_t> coefficients, int64_t inputMin,
                                   int64_t inputMax) {
    DesignParameters p;
    p.Coefficients = std::move(coefficients);
    p.InputMin = inputMin;
    p.InputMax = inputMax;
    p.Decimation = 1;
    p.MaxLevels = 30;
    p.RoundOutput = true;
    p.SaturateOutput = true;
    p.UnixLineEnds = true;
    p.ClockName = "clk";
    p.InputName = "in";
    p.OutputName = "out";
    p.ResetName = "reset_n";
    p.CeInName = "ce_in";
    p.CeOutName = "ce_out";
    for (int64_t c : p.Coefficients) (c < 0 ? p.NegCoefSum : p.PosCoefSum) += c;
    p.DcGain = p.NegCoefSum + p.PosCoefSum;
    return p;
}

// Output range fields for a given full-precision range (before any stripping).
inline void SetOutputRange(DesignParameters& p, int64_t lo, int64_t hi) {
    auto bits = [](int64_t v) {
        uint8_t n = 0;
        for (uint64_t u = v > 0 ? static_cast<uint64_t>(v) : 0; u > 0; u >>= 1) ++n;
        return n;
    };
    p.OutputSigned = lo < 0;
    p.OutputMixedSign = lo < 0 && hi >= 0;
    p.MaxBits = bits(hi);
    p.MinBits = bits(-lo - 1);
    if (!p.OutputSigned)
        p.FullWidth = bits(hi);
    else if (hi < 0)
        p.FullWidth = bits(-lo - 1);
    else
        p.FullWidth = bits(2 * std::max(-lo - 1, hi) + 1);
}

struct RunResult {
    RunOutcome Outcome;
    CostCounters Counters;
    std::string Text;
};

inline RunResult Generate(DesignParameters p, const std::filesystem::path& file,
                          const std::atomic<bool>* cancel = nullptr) {
    p.WriteModule = true;
    p.OutputFile = file.string();
    RunResult r;
    r.Outcome = SynthesisRun(p, r.Counters, cancel);
    if (std::filesystem::exists(file)) r.Text = Slurp(file);
    return r;
}

inline RunResult Calculate(DesignParameters p) {
    p.WriteModule = false;
    RunResult r;
    r.Outcome = SynthesisRun(p, r.Counters);
    return r;
}

inline std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

inline int RunTool(const std::string& command) {
    return std::system((command + " > /dev/null 2>&1").c_str());
}

inline bool HaveTool(const std::string& tool) {
    return RunTool("command -v " + tool) == 0;
}

} // namespace corvane::testing
