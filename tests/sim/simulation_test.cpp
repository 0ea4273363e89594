// Every generated module computes exactly the filter it claims: each configuration of
// the table below is generated, simulated clock by clock with Icarus Verilog against
// the exact model of reference_model.h, linted with Verilator and synthesised with
// Yosys.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/synthesis_run.h"
#include "sim/reference_model.h"
#include "sim/sim_harness.h"

namespace corvane::sim {
namespace {

// What the reported latency must look like, counted without the leading zero taps:
// no register stage, exactly one output-rate stage, or at least two.
enum class Stages { Any, None, One, TwoOrMore };

constexpr bool kRound = true, kTrunc = false;
constexpr bool kSat = true, kWrap = false;
constexpr bool kReg = true, kComb = false;
constexpr bool kInList = true, kSeparate = false;
constexpr bool kLf = true, kCrLf = false;

struct SimCase {
    const char* Name; // also the module and file name
    std::vector<int64_t> Coefficients;
    int64_t InputMin;
    int64_t InputMax;
    int64_t AddTerm;
    double DcGainFactor;
    int64_t Decimation;
    int64_t MaxLevels;
    int64_t StripLsbs;
    bool Round;
    int64_t StripMsbs;
    bool Saturate;
    bool Registered;
    double InternalStripRatio;
    const char* ResetName;
    const char* CeInName;
    bool PortDeclsInList;
    bool UnixLineEnds;
    Stages Latency;
};

std::ostream& operator<<(std::ostream& os, const SimCase& c) {
    return os << c.Name;
}

const std::vector<int64_t> kDefaultFilter{3, 0, -25, 0, 150, 256, 150, 0, -25, 0, 3};
const std::vector<int64_t> kHalfBand{-3, 0, 19, 32, 19, 0, -3};
const std::vector<int64_t> kLong{1, -2, -5, 0, 14, 30, 43, 48, 43, 30, 14, 0, -5, -2, 1};

// clang-format off
const std::vector<SimCase> kCases = {
//   name                   coefficients            in min in max  add   dc    dec lvl  lsb round  msb sat    reg    int   reset      ce_in    ports     lines  latency
    // Input ranges and output kinds, combinational.
    {"u8_121",              {1, 2, 1},                  0,  255,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"u8_121_bare",         {1, 2, 1},                  0,  255,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "",        "",      kSeparate, kLf,   Stages::None},
    {"default_filter",      kDefaultFilter,             0,    1,    0, -0.5,   2,  30,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"mixed_shared",        {5, 5},                  -128,  127,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "rst",     "",      kInList,   kLf,   Stages::None},
    {"mixed_repeated",      {45, 45, 45, 45},        -128,  127,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "rst",     "en",    kSeparate, kLf,   Stages::None},
    {"neg_input",           {7, -2, 5},               -50,   -3,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"neg_coefficients",    {-1, -3, -7},               0,   63,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "",      kSeparate, kLf,   Stages::None},
    {"minus_one",           {-1},                       0,  255,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"reversed_range",      {2, 3},                    50,  -20,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kCrLf, Stages::None},
    {"zero_taps",           {0, 0, 3, -1, 0, 5, 0},     0,   15,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"offset_terms",        {12, -5, 20},               0,  100,   37, 0.25,   1, 100,   2, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"dc_half_to_even",     {1, 2, 2},                -16,   15,   -3,  0.5,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kInList,   kCrLf, Stages::None},
    {"constant_input",      {4, -1, 6},                 9,    9,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"sign_only_input",     {3, -5, 2},                -1,    0,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"offset_input",        {7, -3, 5},               100,  103,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"neg_offset_input",    {6, 1, -4},                -5,   -2,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"common_high_bits",    {1},                      100,  103,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"neg_common_bits",     {1},                     -103, -100,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"added_offset",        {3, 5},                   -10,   10, 1000,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"all_zero_taps",       {0, 0, 0},                  0,  255,    5,  0.0,   1, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"wide_values",         {30001, -12345, 65535}, -524288, 524287, 0, 0.0,  2,  12,  20, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    // Decimation, with and without the input-rate enable.
    {"dec2_halfband",       kHalfBand,               -100,  100,    0,  0.0,   2, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"dec3_halfband",       kHalfBand,               -100,  100,    0,  0.0,   3,   8,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"dec3_no_ce_in",       {0, 7, 0, -9},             -8,    7,    0,  0.0,   3, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "",      kSeparate, kLf,   Stages::None},
    {"dec5_neg_input",      {1, -4, 6, -4, 1},        -31,   -1,    0,  0.0,   5,   6,   0, kRound, 0, kSat,  kComb, 0.0, "",        "",      kSeparate, kLf,   Stages::Any},
    {"dec5_ce_in",          {9, 0, -4, 13, 2},          0,  511,    0,  0.0,   5, 100,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kInList,   kLf,   Stages::None},
    {"dec4_lead_zero",      {0, 0, 5, -3, 8, 1},      -20,   20,    0,  0.0,   4,   3,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"dec7_reg",            {2, 7, 1, 8, 2, 8, 1, 8},   0,   31,    0,  0.0,   7,   4,   1, kRound, 0, kSat,  kReg,  0.0, "",        "ce_in", kInList,   kCrLf, Stages::Any},
    // Level limits: many stages, a few, none.
    {"lvl1_dec1",           {13, -7, 22, 5},            0,  255,    0,  0.0,   1,   1,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::TwoOrMore},
    {"lvl1_dec2",           {3, 5, 7, 9, 7, 5, 3},    -64,   63,    0,  0.0,   2,   1,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::TwoOrMore},
    {"lvl2_dec3",           {21, -13, 8},               0, 1023,    0,  0.0,   3,   2,   0, kRound, 0, kSat,  kComb, 0.0, "",        "ce_in", kSeparate, kLf,   Stages::TwoOrMore},
    {"lvl4",                {1, 2, 3, 4, 3, 2, 1},      0,  255,    0,  0.0,   1,   4,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    // Stripping of LSBs and MSBs.
    {"round_lsb3",          {9, 27, 9},                 0,  255,    0,  0.0,   1, 100,   3, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"trunc_lsb4",          {9, 27, 9},                 0,  255,    0,  0.0,   1, 100,   4, kTrunc, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"round_mixed",         {11, -6, 11},            -128,  127,    0,  0.0,   2,  10,   5, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"trunc_neg_input",     {3, 8, 3},                -40,  -10,    0,  0.0,   1, 100,   2, kTrunc, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"sat_unsigned",        {100, 50, 25},              0,  255,    0,  0.0,   1, 100,   2, kRound, 3, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"wrap_unsigned",       {100, 50, 25},              0,  255,    0,  0.0,   1, 100,   2, kTrunc, 3, kWrap, kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"sat_mixed",           {40, -70, 40},           -128,  127,    0,  0.0,   1, 100,   3, kRound, 4, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"wrap_mixed",          {40, -70, 40},           -128,  127,    0,  0.0,   1, 100,   3, kRound, 4, kWrap, kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"sat_neg_output",      {-5, -9, -5},               1,  200,    0,  0.0,   1, 100,   2, kRound, 2, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"wrap_neg_output",     {-5, -9, -5},               1,  200,    0,  0.0,   1, 100,   2, kTrunc, 2, kWrap, kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"one_bit_output",      {1, 1},                     0,    3,    0,  0.0,   1, 100,   2, kTrunc, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kInList,   kLf,   Stages::None},
    {"one_bit_saturated",   {3, -3},                   -8,    7,    0,  0.0,   1, 100,   1, kTrunc, 5, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"sat_unsigned_1msb",   {100, 50, 25},              0,  255,    0,  0.0,   1, 100,   1, kRound, 1, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"sat_positive_side",   {3, 4, 3},                 -2,  100,    0,  0.0,   1, 100,   0, kRound, 3, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"sat_negative_side",   {-3, -4, -3},              -2,  100,    0,  0.0,   1, 100,   1, kTrunc, 3, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    // Registered outputs.
    {"reg_plain",           {1, 2, 1},                  0,  255,    0,  0.0,   1, 100,   0, kRound, 0, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::One},
    {"reg_plain_dec2",      {11, -6, 11},            -128,  127,    0,  0.0,   2, 100,   2, kTrunc, 0, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::One},
    {"reg_wrap",            {40, -70, 40},           -128,  127,    0,  0.0,   1, 100,   3, kRound, 4, kWrap, kReg,  0.0, "",        "ce_in", kSeparate, kLf,   Stages::One},
    {"reg_sat",             {40, -70, 40},           -128,  127,    0,  0.0,   1, 100,   3, kRound, 4, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::One},
    {"reg_sat_dec2",        {100, 50, 25},              0,  255,    0,  0.0,   2, 100,   2, kRound, 3, kSat,  kReg,  0.0, "reset_n", "ce_in", kInList,   kLf,   Stages::One},
    {"reg_sat_lvl2",        {40, -70, 40},           -128,  127,    0,  0.0,   1,   2,   3, kRound, 4, kSat,  kReg,  0.0, "reset_n", "",      kSeparate, kLf,   Stages::TwoOrMore},
    // Internal stripping: within the bound that the dropped columns allow.
    {"int_round",           kDefaultFilter,          -100,  100,    0,  0.0,   1, 100,   6, kRound, 0, kSat,  kComb, 3.3, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_trunc_m100",      kHalfBand,               -100,  100,    0,  0.0,   1, 100,   5, kTrunc, 0, kSat,  kComb, 2.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_trunc_unsigned",  {7, 13, 7},                 0,  255,    0,  0.0,   1, 100,   6, kTrunc, 0, kSat,  kComb, 1.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_trunc_sat",       {-3, 0, 19, 32, 19},     -100,  100,    0,  0.0,   2,   5,   4, kTrunc, 2, kSat,  kComb, 1.5, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_trunc_neg_input", {6, 11, -5, 9},          -120,   -7,    0,  0.0,   2, 100,   5, kTrunc, 0, kSat,  kComb, 1.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_reg_sat",         {13, 29, 13},            -100,  100,    0,  0.0,   1,   3,   5, kRound, 1, kSat,  kReg,  1.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_common_bits",     {5, 9, 5},                200,  255,    0,  0.0,   1, 100,   4, kTrunc, 0, kSat,  kComb, 1.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_neg_output",      {-7, -11, -7},             30,   90,    0,  0.0,   1, 100,   4, kTrunc, 0, kSat,  kComb, 1.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_wrap_dec5",       {9, -21, 37, -21, 9},    -100,  100,    0,  0.0,   5,   4,   5, kTrunc, 2, kWrap, kReg,  1.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"dec2_lvl1_reg_sat",   {13, -29, 13},           -100,  100,    0,  0.0,   2,   1,   2, kRound, 2, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::TwoOrMore},
    // Larger filters combining everything.
    {"symmetric_long",      kLong,                   -512,  511,    0,  0.0,   2,   5,   4, kRound, 1, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"wide_dec5",           {1000, -777, 2047, -1}, -2048, 2047,    0,  0.0,   5,   3,   8, kRound, 2, kWrap, kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
};
// clang-format on

DesignParameters MakeParameters(const SimCase& c, const std::filesystem::path& file) {
    DesignParameters p;
    p.Coefficients = c.Coefficients;
    p.InputMin = c.InputMin;
    p.InputMax = c.InputMax;
    p.AddTerm = c.AddTerm;
    p.DcGainFactor = c.DcGainFactor;
    p.Decimation = c.Decimation;
    p.MaxLevels = c.MaxLevels;
    p.StripLsbs = c.StripLsbs;
    p.RoundOutput = c.Round;
    p.StripMsbs = c.StripMsbs;
    p.SaturateOutput = c.Saturate;
    p.RegisteredOutput = c.Registered;
    p.InternalStripRatio = c.InternalStripRatio;
    p.ResetName = c.ResetName;
    p.CeInName = c.CeInName;
    p.CeOutName = "ce_out";
    p.ClockName = "clk";
    p.InputName = "in";
    p.OutputName = "out";
    p.PortDeclsInList = c.PortDeclsInList;
    p.UnixLineEnds = c.UnixLineEnds;
    p.OutputFile = file.string();
    p.WriteModule = true;
    p.AreaOverhead = 1.5;
    p.PowerOverhead = 2;
    p.InvArea = 6;
    p.InvPower = 0.03;
    p.HaArea = 30;
    p.HaPower = 0.06;
    p.FaArea = 60;
    p.FaPower = 0.07;
    p.FfArea = 80;
    p.FfPower = 0.08;
    FillDerived(p);
    return p;
}

std::string Text(Wide v) {
    if (v == 0) return "0";
    const bool negative = v < 0;
    std::string s;
    while (v != 0) {
        const int digit = static_cast<int>(v % 10);
        s.push_back(static_cast<char>('0' + (digit < 0 ? -digit : digit)));
        v /= 10;
    }
    if (negative) s.push_back('-');
    return {s.rbegin(), s.rend()};
}

struct Comparison {
    int64_t Compared = 0;
    int64_t Failures = 0;
    Wide MaxError = 0;
    std::string Details; // the first few failures
};

// Compares the recorded output of every cycle with the model. After the output-rate
// edge that takes x[n] the port shows y[n - latency]; between such edges it holds.
// Only outputs whose whole tap window lies inside the stimulus are compared.
Comparison Compare(const DesignParameters& p, const OutputModel& model, const Stimulus& s,
                   const std::vector<std::optional<uint64_t>>& outputs, int64_t latency,
                   Wide errorBound, bool describe) {
    Comparison cmp;
    const int64_t taps = static_cast<int64_t>(p.Coefficients.size());
    const int64_t samples = static_cast<int64_t>(s.Samples.size());
    int64_t lastOutputSample = -1;
    for (size_t row = 0; row < s.Rows.size() && row < outputs.size(); ++row) {
        const StimulusRow& r = s.Rows[row];
        if (!r.ResetN) lastOutputSample = -1;
        if (r.ResetN && r.OutputEdge) lastOutputSample = r.SampleIndex;
        if (lastOutputSample < 0) continue;
        const int64_t m = lastOutputSample - latency;
        if (m < taps - 1 || m >= samples) continue;
        Wide sum = 0;
        for (int64_t i = 0; i < taps; ++i)
            sum += static_cast<Wide>(p.Coefficients[static_cast<size_t>(i)]) *
                   s.Samples[static_cast<size_t>(m - i)];
        const Wide expected = model.Processed(model.FullPrecision(sum));
        ++cmp.Compared;
        bool ok = false;
        std::string got = "x";
        if (outputs[row]) {
            const Wide error = model.Error(*outputs[row], expected);
            const Wide magnitude = error < 0 ? -error : error;
            cmp.MaxError = std::max(cmp.MaxError, magnitude);
            ok = errorBound == 0 ? *outputs[row] == model.Bits(expected) : magnitude <= errorBound;
            got = Text(model.Value(*outputs[row]));
        }
        if (ok) continue;
        ++cmp.Failures;
        if (describe && cmp.Failures <= 5) {
            std::ostringstream d;
            d << "  cycle " << row << ": shows y[" << m << "] (after x[" << lastOutputSample
              << "]) expected " << Text(expected) << " (bits 0x" << std::hex << model.Bits(expected)
              << std::dec << "), got " << got << '\n';
            cmp.Details += d.str();
        }
    }
    return cmp;
}

class GeneratedModule : public ::testing::TestWithParam<SimCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Valid()) << "cannot create a scratch folder";
        file_ = dir_.Path() / (std::string(GetParam().Name) + ".v");
        params_ = MakeParameters(GetParam(), file_);
        ASSERT_GT(OutputModel(params_).Width(), 0) << "table row strips every output bit";
        outcome_ = SynthesisRun(params_, counters_);
        ASSERT_TRUE(outcome_.Success) << "run failed: " << outcome_.Message;
        ASSERT_TRUE(std::filesystem::exists(file_)) << "no module file " << file_;
    }
    void TearDown() override {
        if (HasFailure()) {
            dir_.Keep();
            std::cout << "kept for inspection: " << dir_.Path().string() << '\n';
        }
    }

    ScratchDir dir_;
    std::filesystem::path file_;
    DesignParameters params_;
    CostCounters counters_;
    RunOutcome outcome_;
};

TEST_P(GeneratedModule, ComputesTheFilterInSimulation) {
    const SimCase& c = GetParam();
    ASSERT_TRUE(ToolAvailable("iverilog") && ToolAvailable("vvp")) << "Icarus Verilog missing";
    const OutputModel model(params_);
    ASSERT_EQ(outcome_.OutputWidth, model.Width());
    ASSERT_EQ(outcome_.OutputSigned, params_.OutputSigned);

    const int64_t n = c.Decimation;
    const int64_t stageDelay = outcome_.Latency + FirstNonZeroTap(params_);
    switch (c.Latency) {
    case Stages::Any:
        break;
    case Stages::None:
        EXPECT_EQ(stageDelay, 0) << "latency " << outcome_.Latency;
        break;
    case Stages::One:
        EXPECT_EQ(stageDelay, n) << "latency " << outcome_.Latency;
        break;
    case Stages::TwoOrMore:
        EXPECT_GE(stageDelay, 2 * n) << "latency " << outcome_.Latency;
        break;
    }

    PortPlan ports;
    ports.ModuleName = c.Name;
    ports.Reset = c.ResetName;
    ports.CeIn = c.CeInName;
    ports.HasCeOut = n > 1;
    ports.HasInput = HasInputPort(params_);
    ports.InputWidth = InputPortWidth(params_);
    ports.OutputWidth = model.Width();

    const int64_t taps = static_cast<int64_t>(c.Coefficients.size());
    StimulusPlan plan;
    plan.Decimation = n;
    plan.OutputPhase = (taps * 7 + 3) % n;
    plan.SampleCount = taps + std::abs(outcome_.Latency) + 60 * n + 60;
    plan.WithReset = ports.HasInput && !ports.Reset.empty();
    plan.IdleCycles = ports.HasInput && !ports.CeIn.empty();
    plan.Seed = static_cast<uint32_t>(std::hash<std::string>{}(c.Name));
    const Stimulus stimulus = MakeStimulus(params_, plan);

    const auto stimFile = dir_.Path() / "stimulus.txt";
    const auto outFile = dir_.Path() / "outputs.txt";
    const auto tbFile = dir_.Path() / "tb.v";
    std::ofstream(stimFile) << StimulusText(stimulus, ports.InputWidth);
    std::ofstream(tbFile) << TestbenchText(ports, stimFile, outFile, stimulus.Rows.size());

    const auto simBinary = dir_.Path() / "sim.vvp";
    const CommandResult compile = RunCommand("iverilog -g2005 -o " + Quote(simBinary) + " " +
                                                 Quote(tbFile) + " " + Quote(file_),
                                             dir_.Path() / "iverilog.log");
    ASSERT_EQ(compile.ExitCode, 0) << compile.Output;
    EXPECT_EQ(compile.Output, "") << "iverilog reports:\n" << compile.Output;
    const CommandResult run = RunCommand(
        "cd " + Quote(dir_.Path()) + " && vvp -n " + Quote(simBinary), dir_.Path() / "vvp.log");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;

    const auto outputs = ParseOutputs(ReadText(outFile));
    ASSERT_EQ(outputs.size(), stimulus.Rows.size()) << run.Output;

    const int strip = InternalStripColumns(params_);
    const Wide dropped = InternalStripErrorBound(params_, strip);
    const Wide lsb = static_cast<Wide>(1) << c.StripLsbs;
    const Wide bound = (dropped + lsb - 1) / lsb; // in output LSBs

    const Comparison cmp =
        Compare(params_, model, stimulus, outputs, outcome_.Latency, bound, true);
    EXPECT_GE(cmp.Compared, 50);
    if (cmp.Failures > 0) {
        std::string matching;
        for (int64_t d = -taps - 2; d <= std::abs(outcome_.Latency) + taps + 8 * n; ++d) {
            const Comparison other = Compare(params_, model, stimulus, outputs, d, bound, false);
            if (other.Compared > 0 && other.Failures == 0) matching += " " + std::to_string(d);
        }
        ADD_FAILURE() << cmp.Failures << " of " << cmp.Compared
                      << " outputs differ from the model (latency " << outcome_.Latency
                      << ", error bound " << Text(bound) << " LSBs):\n"
                      << cmp.Details << "latencies under which every output matches:"
                      << (matching.empty() ? " none" : matching);
    }
    std::cout << "[sim] " << c.Name << ": " << cmp.Compared << " outputs compared, latency "
              << outcome_.Latency << ", internal strip " << strip << ", bound " << Text(bound)
              << " LSB, max error " << Text(cmp.MaxError) << " LSB\n";
    RecordProperty("max_error_lsb", Text(cmp.MaxError));
    RecordProperty("error_bound_lsb", Text(bound));
}

// One warning is accepted: input port bits that the filter never reads. The port is
// as wide as the raw input range needs, while the network reads only the bits that
// vary over that range (the shared high bits are folded into the constant), and
// internal stripping may leave the lowest bits unread as well.
TEST_P(GeneratedModule, PassesVerilatorLint) {
    ASSERT_TRUE(ToolAvailable("verilator")) << "Verilator missing";
    const auto waivers = dir_.Path() / "waivers.vlt";
    std::ofstream(waivers) << "`verilator_config\n"
                           << "lint_off -rule UNUSEDSIGNAL -file \"*\" -match \"Bits of signal are "
                              "not used: '"
                           << params_.InputName << "'*\"\n";
    const CommandResult lint =
        RunCommand("cd " + Quote(dir_.Path()) + " && verilator --lint-only -Wall --top-module " +
                       std::string(GetParam().Name) + " " + Quote(waivers) + " " + Quote(file_),
                   dir_.Path() / "verilator.log");
    EXPECT_EQ(lint.ExitCode, 0) << lint.Output;
    EXPECT_EQ(lint.Output, "") << lint.Output;
}

TEST_P(GeneratedModule, SynthesizesWithYosys) {
    ASSERT_TRUE(ToolAvailable("yosys")) << "Yosys missing";
    const std::string script =
        "read_verilog " + file_.string() + "; synth -top " + std::string(GetParam().Name);
    const CommandResult synth = RunCommand(
        "cd " + Quote(dir_.Path()) + " && yosys -q -p '" + script + "'", dir_.Path() / "yosys.log");
    EXPECT_EQ(synth.ExitCode, 0) << synth.Output;
    EXPECT_EQ(synth.Output.find("Warning"), std::string::npos) << synth.Output;
}

INSTANTIATE_TEST_SUITE_P(Table, GeneratedModule, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SimCase>& info) {
                             return std::string(info.param.Name);
                         });

// The table keeps covering the situations that matter, whoever edits it later.
TEST(SimulationTable, CoversTheRequiredSituations) {
    EXPECT_GE(kCases.size(), 30u);
    std::set<int64_t> decimations;
    std::set<std::string> names;
    bool unsignedIn = false, mixedIn = false, negativeIn = false, manyStages = false;
    bool rounding = false, truncation = false, saturation = false, wrap = false;
    bool regPlain = false, regSat = false, internal = false, internalRaisedLow = false;
    bool resetOn = false, resetOff = false, ceOn = false, ceOff = false, symmetric = false;
    for (const SimCase& c : kCases) {
        EXPECT_TRUE(names.insert(c.Name).second) << "duplicate " << c.Name;
        decimations.insert(c.Decimation);
        const int64_t lo = std::min(c.InputMin, c.InputMax);
        const int64_t hi = std::max(c.InputMin, c.InputMax);
        unsignedIn |= lo >= 0;
        mixedIn |= lo < 0 && hi >= 0;
        negativeIn |= hi < 0;
        manyStages |= c.MaxLevels == 1;
        rounding |= c.StripLsbs > 0 && c.Round;
        truncation |= c.StripLsbs > 0 && !c.Round;
        saturation |= c.StripMsbs > 0 && c.Saturate;
        wrap |= c.StripMsbs > 0 && !c.Saturate;
        regPlain |= c.Registered && !(c.StripMsbs > 0 && c.Saturate);
        regSat |= c.Registered && c.StripMsbs > 0 && c.Saturate;
        internal |= c.InternalStripRatio > 0 && c.StripLsbs > 0;
        // An input that spans zero without reaching a power of two has a transformed
        // low end above 0.
        internalRaisedLow |= c.InternalStripRatio > 0 && !c.Round && lo < 0 && hi >= 0 &&
                             lo != -(int64_t{1} << BitLength(-lo - 1));
        resetOn |= *c.ResetName != 0;
        resetOff |= *c.ResetName == 0;
        ceOn |= *c.CeInName != 0;
        ceOff |= *c.CeInName == 0;
        symmetric |=
            c.Coefficients.size() > 4 &&
            std::equal(c.Coefficients.begin(), c.Coefficients.end(), c.Coefficients.rbegin());
    }
    for (int64_t d : {1, 2, 3, 5}) EXPECT_TRUE(decimations.count(d)) << "decimation " << d;
    EXPECT_TRUE(unsignedIn && mixedIn && negativeIn);
    EXPECT_TRUE(manyStages);
    EXPECT_TRUE(rounding && truncation && saturation && wrap);
    EXPECT_TRUE(regPlain && regSat);
    EXPECT_TRUE(internal && internalRaisedLow);
    EXPECT_TRUE(resetOn && resetOff && ceOn && ceOff);
    EXPECT_TRUE(symmetric);
}

// The model itself, against worked numbers that do not depend on the engine.
TEST(ReferenceModel, DerivesTheOutputRangeOfTheDefaultFilter) {
    DesignParameters p;
    p.Coefficients = kDefaultFilter;
    p.InputMin = 0;
    p.InputMax = 1;
    p.DcGainFactor = -0.5;
    FillDerived(p);
    EXPECT_EQ(p.DcGain, 512);
    EXPECT_EQ(p.DcTerm, -256);
    EXPECT_EQ(p.NegCoefSum, -50);
    EXPECT_EQ(p.PosCoefSum, 562);
    EXPECT_TRUE(p.OutputSigned);
    EXPECT_TRUE(p.OutputMixedSign);
    EXPECT_EQ(p.FullWidth, 10);
    EXPECT_EQ(p.MaxBits, 9);
    EXPECT_EQ(p.MinBits, 9);
    p.StripLsbs = 3;
    p.RoundOutput = true;
    const OutputRange r = ComputeRange(p);
    EXPECT_EQ(r.Max, 306 + 4);
    EXPECT_EQ(r.Min, -306 + 4);
}

TEST(ReferenceModel, RoundsTheDcTermHalfToEven) {
    DesignParameters p;
    p.InputMax = 1;
    const std::tuple<int64_t, double, int64_t> cases[] = {{5, 0.5, 2}, {-5, 0.5, -2}, {7, 0.5, 4}};
    for (const auto& [gain, factor, term] : cases) {
        p.Coefficients = {gain};
        p.DcGainFactor = factor;
        FillDerived(p);
        EXPECT_EQ(p.DcTerm, term) << gain << " x " << factor;
    }
}

TEST(ReferenceModel, ProcessesSamplesLikeTheOutputStage) {
    DesignParameters p;
    p.Coefficients = {40, -70, 40};
    p.InputMin = -128;
    p.InputMax = 127;
    p.StripLsbs = 3;
    p.RoundOutput = true;
    p.StripMsbs = 4;
    p.SaturateOutput = true;
    FillDerived(p);
    // Range -19126 .. 19124 (rounding constant 4 included): mixed sign, 2*19206+1 needs 16 bits.
    EXPECT_EQ(p.FullWidth, 16);
    const OutputModel sat(p);
    EXPECT_EQ(sat.Width(), 9);
    EXPECT_EQ(sat.Processed(sat.FullPrecision(1000)), 125);   // (1000 + 4) >> 3
    EXPECT_EQ(sat.Processed(sat.FullPrecision(5000)), 255);   // saturated
    EXPECT_EQ(sat.Processed(sat.FullPrecision(-5000)), -256); // saturated
    EXPECT_EQ(sat.Processed(sat.FullPrecision(-13)), -2);     // floor of -9 / 8
    p.SaturateOutput = false;
    const OutputModel wrap(p);
    EXPECT_EQ(wrap.Processed(wrap.FullPrecision(5000)), 625 - 512);
    EXPECT_EQ(wrap.Bits(-1), 511u);
    EXPECT_EQ(wrap.Error(0, 511), 1); // modulo 512 the two are neighbours
}

TEST(ReferenceModel, BoundsTheInternalStrippingError) {
    DesignParameters p;
    p.Coefficients = {7, 13, 0, 7}; // 7 = 8 - 1, 13 = 16 - 4 + 1: digits 2 + 3 + 2
    p.StripLsbs = 6;
    p.InternalStripRatio = 3.0;
    EXPECT_EQ(InternalStripColumns(p), 4);
    p.InternalStripRatio = 0.5;
    EXPECT_EQ(InternalStripColumns(p), 6);
    p.InternalStripRatio = 0.0;
    EXPECT_EQ(InternalStripColumns(p), 0);
    EXPECT_EQ(MinimumDigitCount(7), 2);
    EXPECT_EQ(MinimumDigitCount(13), 3);
    EXPECT_EQ(MinimumDigitCount(-45), 4); // 64 - 16 - 4 + 1
    // Below column 4 every digit of all three coefficients lies: 7 placements.
    EXPECT_EQ(static_cast<int64_t>(InternalStripErrorBound(p, 4)), 7 * 15);
    // Below column 1 only the odd coefficients' lowest digits.
    EXPECT_EQ(static_cast<int64_t>(InternalStripErrorBound(p, 1)), 3);
}

TEST(ReferenceModel, KnowsThePortWidths) {
    DesignParameters p;
    p.InputMin = -128;
    p.InputMax = 127;
    EXPECT_EQ(InputPortWidth(p), 8);
    p.InputMin = -129;
    EXPECT_EQ(InputPortWidth(p), 9);
    p.InputMin = -8;
    p.InputMax = -1;
    EXPECT_EQ(InputPortWidth(p), 3);
    p.InputMin = -1;
    p.InputMax = 0;
    EXPECT_EQ(InputPortWidth(p), 1);
    p.InputMin = 0;
    p.InputMax = 255;
    EXPECT_EQ(InputPortWidth(p), 8);
}

} // namespace
} // namespace corvane::sim
