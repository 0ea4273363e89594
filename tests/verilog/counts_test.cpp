// For random filters, the cell counts agree with a count made over the module text
// (cell assignments by function, inverter assignments, declared register bits), a
// Calculate run counts what the Generate run counts, and the text keeps its layout
// rules (line ends, line lengths, the coefficient list).

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>

#include "verilog/run_support.h"

namespace corvane {
namespace {

using namespace corvane::testing;

DesignParameters RandomFilter(std::mt19937& rng, int round) {
    auto pick = [&](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    std::vector<int64_t> coefs(static_cast<size_t>(pick(1, round % 5 == 0 ? 40 : 9)));
    for (auto& c : coefs) c = pick(0, 3) == 0 ? 0 : pick(-300, 300);
    if (round % 3 == 0) coefs.insert(coefs.end(), coefs.rbegin(), coefs.rend()); // symmetric
    if (round % 6 == 1) {
        const std::vector<int64_t> half = coefs; // antisymmetric
        for (auto it = half.rbegin(); it != half.rend(); ++it) coefs.push_back(-*it);
    }
    const int64_t inLo = pick(0, 2) == 0 ? pick(0, 20) : -pick(1, 128);
    // Now and then a constant input (registered and saturated below).
    const int64_t inHi = round % 10 == 7 ? inLo : inLo + pick(0, 255);
    DesignParameters p = BaseParams(coefs, pick(0, 1) ? inLo : inHi, pick(0, 1) ? inHi : inLo);
    p.Decimation = pick(1, 4);
    p.MaxLevels = pick(1, 8);
    p.RegisteredOutput = pick(0, 1) == 1;
    p.PortDeclsInList = pick(0, 1) == 1;
    p.UnixLineEnds = pick(0, 1) == 1;
    p.AddTerm = pick(-50, 50);
    p.DcGainFactor = pick(0, 1) ? 0.0 : 0.5;
    p.DcTerm = static_cast<int64_t>(std::nearbyint(static_cast<double>(p.DcGain) * p.DcGainFactor));
    p.InternalStripRatio = pick(0, 1) ? 0.0 : 2.0;
    if (pick(0, 3) == 0) p.ResetName = "";
    if (pick(0, 3) == 0) p.CeInName = "";
    // The range before stripping decides how many LSBs may go.
    auto range = [&](int64_t rounding) {
        const int64_t lo = std::min(p.InputMin, p.InputMax), hi = std::max(p.InputMin, p.InputMax);
        const int64_t offset = p.AddTerm + p.DcTerm + rounding;
        return std::pair{p.PosCoefSum * lo + p.NegCoefSum * hi + offset,
                         p.PosCoefSum * hi + p.NegCoefSum * lo + offset};
    };
    auto [lo0, hi0] = range(0);
    SetOutputRange(p, lo0, hi0);
    p.StripLsbs = p.FullWidth > 2 ? pick(0, p.FullWidth - 2) : 0;
    p.RoundOutput = pick(0, 1) == 1;
    const int64_t rounding = p.RoundOutput && p.StripLsbs > 0 ? int64_t{1} << (p.StripLsbs - 1) : 0;
    auto [lo, hi] = range(rounding);
    SetOutputRange(p, lo, hi);
    if (p.StripLsbs >= p.FullWidth) p.StripLsbs = 0;
    // Every other round strips MSBs, mostly by saturation; some of them keep one output
    // bit only (for a mixed-sign output, its sign bit alone).
    const int64_t left = p.FullWidth - p.StripLsbs;
    if (round % 2 == 1 && left >= 2) {
        p.SaturateOutput = round % 10 == 7 || pick(0, 3) != 0;
        p.StripMsbs = round % 4 == 1 ? left - 1 : pick(1, left - 1);
        if (round % 10 == 7) p.RegisteredOutput = true;
    }
    // Some rounding is convergent, which needs every stripped column computed.
    if (p.RoundOutput && round % 4 == 2) {
        p.ConvergentOutput = true;
        p.InternalStripRatio = 0.0;
    }
    return p;
}

const std::regex kCoefficientHead(
    R"(^    // (\d+)-tap( symmetric| antisymmetric)? FIR filter with coefficients:$)");

// The word the module comment must give a list: compared with its reverse.
std::string SymmetryWord(const std::vector<int64_t>& list) {
    std::vector<int64_t> reversed(list.rbegin(), list.rend()), negated;
    for (int64_t c : reversed) negated.push_back(-c);
    if (reversed == list) return " symmetric";
    if (negated == list) return " antisymmetric";
    return "";
}

// Counts the cells that the module text spells out.
CostCounters CountText(const std::string& text, int64_t decimation) {
    CostCounters c;
    std::istringstream in(text);
    std::string line;
    const std::regex cell(R"(^    assign \S+\s*= (HA|FA|HA_S|FA_S|HA_C|FA_C)\(.*\);$)");
    const std::regex inverter(R"(^    assign (\S+_n)\s*= ~\S+;$)");
    const std::regex reg(R"(^    reg     (\[(\d+):0\])?\s*(fastfifo|fifo|slowfifo|pipeline);$)");
    // The output register, whose declaration may stand in the port list.
    const std::regex outReg(R"(^    wire\s*(\[(\d+):0\])?\s*nxt_out;$)");
    // A saturation flag tests the columns from its limit up to the top one it reads:
    // one half cell per column below that top.
    const std::regex flag(
        R"(^    assign (maxneg_out_n|maxpos_out)\s*= (\([&|]unsaturated\[(\d+):\d+\]\)|unsaturated\[(\d+)\]).*;$)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (std::regex_match(line, m, cell)) {
            const std::string f = m[1];
            if (f == "FA")
                c.Add(kFullAdder, 1, 1);
            else if (f == "HA" || f == "FA_S" || f == "FA_C")
                c.Add(kHalfAdderHalf, 2, 2);
            else
                c.Add(kHalfAdderHalf, 1, 1);
        } else if (std::regex_match(line, m, inverter)) {
            const int64_t rate = m[1] == "in_sign_n" ? decimation : 1;
            c.Add(kInverter, 1, rate);
        } else if (std::regex_match(line, m, reg)) {
            const int64_t bits = m[2].matched ? std::stoll(m[2]) + 1 : 1;
            c.Add(kFlipFlop, bits, m[3] == "fastfifo" ? bits * decimation : bits);
        } else if (std::regex_match(line, m, outReg)) {
            const int64_t bits = m[2].matched ? std::stoll(m[2]) + 1 : 1;
            c.Add(kFlipFlop, bits, bits);
        } else if (std::regex_match(line, m, flag)) {
            const int64_t top = std::stoll(m[3].matched ? m[3].str() : m[4].str());
            c.Add(kHalfAdderHalf, top + 1, top + 1);
        }
    }
    // Convergent rounding: one half cell per column the tie NOR reads and one for the
    // AND that clears the output LSB.
    if (const size_t tie = text.find("assign lsb_tie"); tie != std::string::npos) {
        const size_t end = text.find(';', tie);
        const auto items = std::count(text.begin() + static_cast<long>(tie),
                                      text.begin() + static_cast<long>(end), ',') +
                           1;
        c.Add(kHalfAdderHalf, items, items);
        for (size_t at = text.find("~lsb_tie"); at != std::string::npos;
             at = text.find("~lsb_tie", at + 1))
            c.Add(kHalfAdderHalf, 1, 1);
    }
    return c;
}

TEST(Counts, AgreeWithTheModuleTextAndBetweenModes) {
    std::mt19937 rng(2024);
    Scratch dir;
    int checked = 0, convergent = 0;
    for (int round = 0; round < 60; ++round) {
        const DesignParameters p = RandomFilter(rng, round);
        if (ConvergentRounding(p)) ++convergent;
        const auto file = dir.Path() / ("m" + std::to_string(round) + ".v");
        const RunResult gen = Generate(p, file);
        ASSERT_TRUE(gen.Outcome.Success) << gen.Outcome.Message;
        const RunResult calc = Calculate(p);
        ASSERT_TRUE(calc.Outcome.Success) << calc.Outcome.Message;
        EXPECT_EQ(calc.Counters.Cells, gen.Counters.Cells) << "round " << round;
        EXPECT_EQ(calc.Counters.RateCells, gen.Counters.RateCells) << "round " << round;
        EXPECT_EQ(calc.Outcome.Latency, gen.Outcome.Latency) << "round " << round;

        const CostCounters fromText = CountText(gen.Text, p.Decimation);
        EXPECT_EQ(fromText.Cells, gen.Counters.Cells) << "round " << round << "\n" << gen.Text;
        EXPECT_EQ(fromText.RateCells, gen.Counters.RateCells) << "round " << round;

        // Layout: one kind of line end everywhere, the last line included; lines within
        // 120 characters.
        const std::string eol = p.UnixLineEnds ? "\n" : "\r\n";
        ASSERT_GE(gen.Text.size(), eol.size());
        EXPECT_EQ(gen.Text.substr(gen.Text.size() - eol.size()), eol);
        size_t start = 0;
        std::string coefficientText, coefficientHead;
        bool inCoefficients = false;
        bool inPipeline = false;
        while (start < gen.Text.size()) {
            const size_t lf = gen.Text.find('\n', start);
            ASSERT_NE(lf, std::string::npos);
            std::string line = gen.Text.substr(start, lf - start);
            if (p.UnixLineEnds) {
                EXPECT_EQ(line.find('\r'), std::string::npos);
            } else {
                ASSERT_FALSE(line.empty()) << "bare LF";
                EXPECT_EQ(line.back(), '\r');
                line.pop_back();
                EXPECT_EQ(line.find('\r'), std::string::npos);
            }
            // The pipeline statement does not charge its commas.
            if (line.rfind("    assign nxt_pipeline", 0) == 0)
                inPipeline = true;
            else if (line.rfind(std::string(27, ' '), 0) != 0)
                inPipeline = false;
            const size_t commas = inPipeline ? std::count(line.begin(), line.end(), ',') : 0;
            EXPECT_LE(line.size() - commas, 120u) << line;
            if (line.find("if ()") != std::string::npos) ADD_FAILURE() << line;
            if (inCoefficients && line.rfind("    // ", 0) == 0) {
                EXPECT_LE(line.size(), 120u);
                coefficientText += line.substr(7);
            } else {
                inCoefficients = false;
            }
            std::smatch head;
            if (std::regex_match(line, head, kCoefficientHead)) {
                inCoefficients = true;
                coefficientHead = head[1].str() + "-tap" + head[2].str();
            }
            start = lf + 1;
        }
        if (!coefficientText.empty()) {
            size_t first = 0, last = p.Coefficients.size();
            while (first < last && p.Coefficients[first] == 0) ++first;
            while (last > first && p.Coefficients[last - 1] == 0) --last;
            std::string expected;
            for (size_t i = first; i < last; ++i)
                expected += (i > first ? "," : "") + std::to_string(p.Coefficients[i]);
            EXPECT_EQ(coefficientText, expected);
            const std::vector<int64_t> listed(p.Coefficients.begin() + static_cast<long>(first),
                                              p.Coefficients.begin() + static_cast<long>(last));
            EXPECT_EQ(coefficientHead,
                      std::to_string(listed.size()) + "-tap" + SymmetryWord(listed));
        }
        ++checked;
    }
    EXPECT_EQ(checked, 60);
    EXPECT_GE(convergent, 4);
}

// The FPGA module's flip-flops are its declared register bits and its full adders the
// widths of its adder instances (a three-input one counting twice); Calculate counts
// and estimates the same without writing the text.
TEST(Counts, FpgaCountsAgreeWithTheModuleTextAndBetweenModes) {
    std::mt19937 rng(2026);
    Scratch dir;
    const std::regex reg(R"(^\s*(?:output\s+)?reg\s*(?:\[(\d+):(\d+)\])?\s*\w+)");
    const std::regex adder(R"(_add(3?) #\(\.W\((\d+)\))");
    for (int round = 0; round < 30; ++round) {
        DesignParameters p = RandomFilter(rng, round);
        p.Target = Target::Fpga;
        p.MaxAdderDepth = round % 3;
        p.FpgaFamily = round % 2 ? FpgaFamily::Xc7 : FpgaFamily::Generic;
        p.InternalStripRatio = 0.0;
        const auto file = dir.Path() / ("f" + std::to_string(round) + ".v");
        const RunResult gen = Generate(p, file);
        ASSERT_TRUE(gen.Outcome.Success) << gen.Outcome.Message;
        const RunResult calc = Calculate(p);
        ASSERT_TRUE(calc.Outcome.Success) << calc.Outcome.Message;
        EXPECT_EQ(calc.Counters.Cells, gen.Counters.Cells) << "round " << round;
        EXPECT_EQ(calc.Counters.RateCells, gen.Counters.RateCells) << "round " << round;
        EXPECT_EQ(calc.Outcome.Latency, gen.Outcome.Latency) << "round " << round;
        EXPECT_EQ(calc.Outcome.FpgaCost.Xc7Luts, gen.Outcome.FpgaCost.Xc7Luts);
        EXPECT_EQ(calc.Outcome.FpgaCost.Ice40Luts, gen.Outcome.FpgaCost.Ice40Luts);
        EXPECT_EQ(calc.Outcome.FpgaCost.Ice40LogicCells, gen.Outcome.FpgaCost.Ice40LogicCells);

        int64_t registerBits = 0, adderBits = 0;
        std::istringstream lines(gen.Text);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (line.find("//") == std::string::npos && std::regex_search(line, m, reg))
                registerBits += m[1].matched ? std::stoll(m[1]) - std::stoll(m[2]) + 1 : 1;
            if (std::regex_search(line, m, adder))
                adderBits += std::stoll(m[2]) * (m[1].length() > 0 ? 2 : 1);
        }
        EXPECT_EQ(gen.Counters.FfCells(), registerBits) << "round " << round << "\n" << gen.Text;
        EXPECT_EQ(gen.Outcome.FpgaCost.Xc7FlipFlops, registerBits) << "round " << round;
        EXPECT_EQ(gen.Counters.FaCells(), adderBits) << "round " << round << "\n" << gen.Text;
    }
}

TEST(Counts, FifoFlipFlopsAreWeightedByTheirRate) {
    // x[n] + x[n-5] + x[n-7] at 1:4 on a 2-bit input: delays 0, 5 (stage 1, fast 1) and
    // 7 (stage 1, fast 3). Per bit the fast FIFO holds positions 1..3 and the slow one
    // 1 + 2 + 2 stages: 6 and 10 bits, 16 flip-flops, 6 * 4 + 10 = 34 by rate.
    DesignParameters p = BaseParams({1, 0, 0, 0, 0, 1, 0, 1}, 0, 3);
    p.Decimation = 4;
    SetOutputRange(p, 0, 9);
    const RunResult r = Calculate(p);
    ASSERT_TRUE(r.Outcome.Success) << r.Outcome.Message;
    EXPECT_EQ(r.Counters.FfCells(), 16);
    EXPECT_EQ(r.Counters.RateCells[kFlipFlop], 34);
}

} // namespace
} // namespace corvane
