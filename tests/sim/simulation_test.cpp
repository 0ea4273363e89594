// Every generated module computes exactly the filter it claims: each configuration of
// the table below is generated, simulated clock by clock with Icarus Verilog against
// the exact model of reference_model.h, linted with Verilator and synthesised with
// Yosys. A seeded sweep of random configurations is simulated and linted on top.
// Where internal stripping lets a module stray from the exact filter within a bound,
// the simulated outputs must equal the evaluated network bit for bit, and the error's
// statistics come from that network over many more samples than a simulation takes.
// A failing case keeps its scratch folder (module, testbench, stimulus, tool logs) and
// prints where it is.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/synthesis_run.h"
#include "sim/reference_model.h"
#include "sim/sim_harness.h"
#include "sim/target_rows.h"
#include "synth/build_network.h"
#include "synth/evaluator.h"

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
    std::string Name; // also the module and file name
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
    std::string ResetName;
    std::string CeInName;
    bool PortDeclsInList;
    bool UnixLineEnds;
    Stages Latency;
    TargetChoice Target{}; // the asic target unless FpgaRows made the row
};

std::ostream& operator<<(std::ostream& os, const SimCase& c) {
    return os << c.Name;
}

const std::vector<int64_t> kDefaultFilter{3, 0, -25, 0, 150, 256, 150, 0, -25, 0, 3};
const std::vector<int64_t> kHalfBand{-3, 0, 19, 32, 19, 0, -3};
// Windowed-sinc low-passes with 14-bit coefficients (peak 8191).
const std::vector<int64_t> kLowPass31{
    9,    36,  -3,    -79,  -22, 167, 107,  -294, -304, 441, 706, -579, -1602, 677, 5567, 8191,
    5567, 677, -1602, -579, 706, 441, -304, -294, 107,  167, -22, -79,  -3,    36,  9};
const std::vector<int64_t> kLowPass63{
    -28,   -18, 4,    30,   47,   39,   0,    -59,  -105, -98, -19,   108,   214,
    216,   75,  -169, -388, -428, -202, 233,  664,  809,  478, -289,  -1165, -1632,
    -1203, 328, 2731, 5370, 7419, 8191, 7419, 5370, 2731, 328, -1203, -1632, -1165,
    -289,  478, 809,  664,  233,  -202, -428, -388, -169, 75,  216,   214,   108,
    -19,   -98, -105, -59,  0,    39,   47,   30,   4,    -18, -28};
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
    {"constant_pipelined",  {-58, 114, 0, 115, 76},    21,   21,  -33,  0.0,   4,   4,   0, kTrunc, 9, kWrap, kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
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
    {"neg_shared_lvl1",     {-3, -3},                   0,    3,    0,  0.0,   1,   1,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::TwoOrMore},
    {"csd_shared_lvl1",     {13, 13},                   0,   15,    0,  0.0,   1,   1,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::TwoOrMore},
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
    {"reg_one_pipeline_bit", {-1},                     -2,    0,    0,  0.0,   1,   1,   0, kRound, 0, kSat,  kReg,  0.0, "reset_n", "",      kSeparate, kLf,   Stages::Any},
    {"reg_sat_constant_in", {4, -1, 6},                 9,    9,    0,  0.0,   1, 100,   1, kRound, 2, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    // Internal stripping: within the bound that the dropped columns allow.
    {"int_round",           kDefaultFilter,          -100,  100,    0,  0.0,   1, 100,   6, kRound, 0, kSat,  kComb, 3.3, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_trunc_m100",      kHalfBand,               -100,  100,    0,  0.0,   1, 100,   5, kTrunc, 0, kSat,  kComb, 2.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_trunc_unsigned",  {7, 13, 7},                 0,  255,    0,  0.0,   1, 100,   6, kTrunc, 0, kSat,  kComb, 1.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_trunc_sat",       {-3, 0, 19, 32, 19},     -100,  100,    0,  0.0,   2,   5,   4, kTrunc, 2, kSat,  kComb, 1.5, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_trunc_neg_input", {6, 11, -5, 9},          -120,   -7,    0,  0.0,   2, 100,   5, kTrunc, 0, kSat,  kComb, 1.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_reg_sat",         {13, 29, 13},            -100,  100,    0,  0.0,   1,   3,   5, kRound, 1, kSat,  kReg,  1.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_common_bits",     {5, 9, 5},                200,  255,    0,  0.0,   1, 100,   4, kTrunc, 0, kSat,  kComb, 1.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_neg_output",      {-7, -11, -7},             30,   90,    0,  0.0,   1, 100,   4, kTrunc, 0, kSat,  kComb, 1.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"int_raised_low_end",  {-6, -7},                -178, -120,    0,  0.0,   1, 100,   6, kTrunc, 0, kSat,  kComb, 0.5, "reset_n", "ce_in", kSeparate, kLf,   Stages::None},
    {"int_wrap_dec5",       {9, -21, 37, -21, 9},    -100,  100,    0,  0.0,   5,   4,   5, kTrunc, 2, kWrap, kReg,  1.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    // Reset to a zero history: from the first output-rate edge after the reset the
    // output is the filter's response to samples that were all the in-range value
    // nearest 0 (0 itself, or the range end next to it).
    {"reset_unsigned",      {9, -4, 13, 2, 6},          0,  255,    0,  0.0,   3,   2,   2, kRound, 1, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"reset_mixed",         {7, -12, 25, -12, 7},    -128,  127,    0,  0.0,   2,   2,   3, kTrunc, 2, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"reset_mixed_raised",  {1, 3, 3, 1},            -100,   27,   -9,  0.0,   1,   1,   1, kRound, 1, kSat,  kReg,  0.0, "reset_n", "",      kInList,   kLf,   Stages::Any},
    {"reset_negative",      {6, 11, -5, 9},          -120,   -7,    0,  0.0,   4,   3,   2, kRound, 1, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"reset_offset",        {3, -7, 5},               100,  163,    0,  0.0,   2,   2,   1, kTrunc, 0, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"reset_neg_offset",    {-4, 9, 2},              -300, -200,    0,  0.0,   3,   1,   2, kRound, 2, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"reset_comb_pipeline", {13, -29, 13},            -64,   63,    0,  0.0,   1,   1,   0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    // Internal stripping at the window's ratio (the square root of the tap count) and
    // others: every output within 1 LSB, no bias, never more error than stated.
    {"istrip_lp31_sqrt",    kLowPass31,             -8192, 8191,    0,  0.0,   1, 100,  14, kRound, 0, kSat,  kComb, std::sqrt(31.0), "reset_n", "ce_in", kSeparate, kLf, Stages::Any},
    {"istrip_lp31_n1",      kLowPass31,             -8192, 8191,    0,  0.0,   1, 100,  14, kRound, 0, kSat,  kComb, 1.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"istrip_lp31_trunc_n2", kLowPass31,            -8192, 8191,    0,  0.0,   2,   8,  14, kTrunc, 1, kSat,  kReg,  2.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"istrip_lp63_sqrt_dec4", kLowPass63,           -8192, 8191,    0,  0.0,   4,   6,  13, kRound, 2, kSat,  kReg,  std::sqrt(63.0), "reset_n", "ce_in", kSeparate, kLf, Stages::Any},
    {"istrip_unsigned_n3",  kLong,                      0, 4095,    0,  0.0,   1, 100,  10, kTrunc, 0, kSat,  kComb, 3.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"dec2_lvl1_reg_sat",   {13, -29, 13},           -100,  100,    0,  0.0,   2,   1,   2, kRound, 2, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::TwoOrMore},
    // Larger filters combining everything.
    {"symmetric_long",      kLong,                   -512,  511,    0,  0.0,   2,   5,   4, kRound, 1, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
    {"wide_dec5",           {1000, -777, 2047, -1}, -2048, 2047,    0,  0.0,   5,   3,   8, kRound, 2, kWrap, kReg,  0.0, "reset_n", "ce_in", kSeparate, kLf,   Stages::Any},
};
// clang-format on

DesignParameters MakeParameters(const SimCase& c, const std::filesystem::path& file) {
    DesignParameters p = RowParameters(c, file);
    ApplyTarget(p, c.Target);
    p.AddTerm = c.AddTerm;
    p.DcGainFactor = c.DcGainFactor;
    p.RoundOutput = c.Round;
    p.InternalStripRatio = c.InternalStripRatio;
    p.ResetName = c.ResetName;
    p.UnixLineEnds = c.UnixLineEnds;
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
    int64_t FromZeroHistory = 0;            // compared outputs whose window reaches before x[0]
    Wide ErrorSum = 0;                      // of the signed output errors, for their mean
    std::map<int64_t, int64_t> ErrorCounts; // outputs per signed error
    // The largest internal error, in full-precision units, that the outputs prove: an
    // output off by one step means the value before stripping crossed at least this far.
    Wide ImpliedError = 0;
    int64_t Failures = 0;
    Wide MaxError = 0;
    std::string Details; // the first few failures
};

// The recorded outputs that show a defined filter output: visit(row, m, lastSample)
// for each cycle `row` whose output is y[m], after the output-rate edge that took
// x[lastSample]. After that edge the port shows y[lastSample - latency]; between such
// edges it holds. After a reset every sample before x[0] counts as the in-range value
// nearest 0 (SampleBefore), and every output from the first output-rate edge on
// counts. Without a reset the registers start unknown, and only outputs whose whole
// tap window lies inside the stimulus count.
template <typename Visit>
void ForEachShownOutput(const DesignParameters& p, const Stimulus& s, size_t recorded,
                        int64_t latency, Visit visit) {
    const int64_t taps = static_cast<int64_t>(p.Coefficients.size());
    const int64_t samples = static_cast<int64_t>(s.Samples.size());
    const bool reset =
        std::any_of(s.Rows.begin(), s.Rows.end(), [](const StimulusRow& r) { return !r.ResetN; });
    int64_t lastOutputSample = -1;
    bool started = false;
    for (size_t row = 0; row < s.Rows.size() && row < recorded; ++row) {
        const StimulusRow& r = s.Rows[row];
        if (!r.ResetN) started = false;
        if (r.ResetN && r.OutputEdge) {
            lastOutputSample = r.SampleIndex;
            started = true;
        }
        if (!started) continue;
        const int64_t m = lastOutputSample - latency;
        if ((!reset && m < taps - 1) || m >= samples) continue;
        visit(row, m, lastOutputSample);
    }
}

// x[i] of the stimulus, the value nearest 0 before x[0].
int64_t SampleBefore(const DesignParameters& p, const Stimulus& s, int64_t i) {
    const int64_t rest =
        std::clamp<int64_t>(0, std::min(p.InputMin, p.InputMax), std::max(p.InputMin, p.InputMax));
    return i < 0 ? rest : s.Samples[static_cast<size_t>(i)];
}

// Compares the recorded output of every cycle with the model (ForEachShownOutput).
Comparison Compare(const DesignParameters& p, const OutputModel& model, const Stimulus& s,
                   const std::vector<std::optional<uint64_t>>& outputs, int64_t latency,
                   Wide errorBound, bool describe) {
    Comparison cmp;
    const int64_t taps = static_cast<int64_t>(p.Coefficients.size());
    auto sample = [&](int64_t i) { return SampleBefore(p, s, i); };
    ForEachShownOutput(
        p, s, outputs.size(), latency, [&](size_t row, int64_t m, int64_t lastOutputSample) {
            Wide sum = 0;
            for (int64_t i = 0; i < taps; ++i)
                sum += static_cast<Wide>(p.Coefficients[static_cast<size_t>(i)]) * sample(m - i);
            if (m < taps - 1) ++cmp.FromZeroHistory;
            const Wide expected = model.Processed(model.FullPrecision(sum));
            ++cmp.Compared;
            bool ok = false;
            std::string got = "x";
            if (outputs[row]) {
                const Wide error = model.Error(*outputs[row], expected);
                const Wide magnitude = error < 0 ? -error : error;
                cmp.MaxError = std::max(cmp.MaxError, magnitude);
                cmp.ErrorSum += error;
                ++cmp.ErrorCounts[static_cast<int64_t>(error)];
                const bool clamped = p.StripMsbs > 0 && p.SaturateOutput &&
                                     (expected == model.Lowest() || expected == model.Highest());
                if (error != 0 && !clamped) {
                    // The shown value v came from full + e with v * lsb <= full + e <
                    // (v + 1) * lsb; v is the unwrapped value plus the error, and under
                    // wrap-around the error is only known modulo the port's range (a one-bit
                    // port cannot tell +1 from -1): the smallest e that explains it counts.
                    const Wide full = model.FullPrecision(sum);
                    const Wide lsb = static_cast<Wide>(1) << p.StripLsbs;
                    const Wide modulus = model.Wraps() ? static_cast<Wide>(1) << model.Width() : 0;
                    Wide implied = -1;
                    for (const Wide d : {error, error - modulus, error + modulus}) {
                        if (d == 0) continue;
                        const Wide shown = (full >> p.StripLsbs) + d;
                        const Wide e = d > 0 ? shown * lsb - full : full - (shown + 1) * lsb;
                        implied = implied < 0 ? e : std::min(implied, e);
                    }
                    cmp.ImpliedError = std::max(cmp.ImpliedError, implied);
                }
                ok = errorBound == 0 ? *outputs[row] == model.Bits(expected)
                                     : magnitude <= errorBound;
                got = Text(model.Value(*outputs[row]));
            }
            if (ok) return;
            ++cmp.Failures;
            if (describe && cmp.Failures <= 5) {
                std::ostringstream d;
                d << "  cycle " << row << ": shows y[" << m << "] (after x[" << lastOutputSample
                  << "]) expected " << Text(expected) << " (bits 0x" << std::hex
                  << model.Bits(expected) << std::dec << "), got " << got << '\n';
                cmp.Details += d.str();
            }
        });
    return cmp;
}

// The network that a run builds, evaluated bit by bit (synth/evaluator.h): with internal
// stripping it is what the module must compute exactly, where the model only bounds it.
class NetworkModel {
  public:
    explicit NetworkModel(const DesignParameters& p)
        : params_(p), values_(SetUpRun(p)), net_(BuildNetwork(p, values_)), model_(p) {}

    // The full-precision value the network computes for y[m], sample(i) giving x[i].
    template <typename Sample> Wide FullPrecision(int64_t m, Sample sample) {
        history_.resize(static_cast<size_t>(std::max(values_.Taps, 1)));
        for (int32_t d = 0; d < values_.Taps; ++d)
            history_[static_cast<size_t>(d)] = sample(m - values_.FirstTap - d);
        const uint64_t bits = EvaluateNodes(net_, values_, history_, nodes_);
        // The low FullWidth columns, read as the output kind reads them.
        const int fw = params_.FullWidth;
        const uint64_t mask = fw >= 64 ? ~uint64_t{0} : (uint64_t{1} << fw) - 1;
        Wide value = static_cast<Wide>(bits & mask);
        const OutputKind kind = model_.Kind();
        if (kind == OutputKind::NegativeOnly ||
            (kind == OutputKind::MixedSign && fw > 0 && ((bits >> (fw - 1)) & 1u)))
            value -= static_cast<Wide>(1) << fw;
        return value;
    }
    // The port's bits for that value.
    uint64_t PortBits(Wide fullPrecision) const {
        return model_.Bits(model_.Processed(fullPrecision));
    }

  private:
    const DesignParameters& params_;
    RunValues values_;
    Network net_;
    OutputModel model_;
    std::vector<int64_t> history_;
    std::vector<uint8_t> nodes_;
};

// Recorded outputs that differ from what the network computes, and the first few.
struct NetworkComparison {
    int64_t Compared = 0;
    int64_t Failures = 0;
    std::string Details;
};

NetworkComparison CompareWithNetwork(const DesignParameters& p, const Stimulus& s,
                                     const std::vector<std::optional<uint64_t>>& outputs,
                                     int64_t latency) {
    NetworkModel network(p);
    NetworkComparison cmp;
    ForEachShownOutput(p, s, outputs.size(), latency, [&](size_t row, int64_t m, int64_t) {
        const uint64_t expected = network.PortBits(
            network.FullPrecision(m, [&](int64_t i) { return SampleBefore(p, s, i); }));
        ++cmp.Compared;
        if (outputs[row] && *outputs[row] == expected) return;
        if (++cmp.Failures <= 5) {
            std::ostringstream d;
            d << "  cycle " << row << ": shows y[" << m << "], the network computes bits 0x"
              << std::hex << expected << ", got ";
            if (outputs[row])
                d << "0x" << *outputs[row];
            else
                d << "x";
            cmp.Details += d.str() + "\n";
        }
    });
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
    void TearDown() override { dir_.KeepIf(HasFailure()); }

    ScratchDir dir_;
    std::filesystem::path file_;
    DesignParameters params_;
    CostCounters counters_;
    RunOutcome outcome_;
};

struct SimResult {
    int64_t Compared = 0;
    int64_t FromZeroHistory = 0;
    Wide MaxError = 0;
    Wide Bound = 0;
    double MeanError = 0.0;    // output LSBs
    double ImpliedError = 0.0; // output LSBs
    Wide StatedUnits = 0;      // the stated internal-stripping error, full-precision units
};

// The error of internal stripping over `count` consecutive outputs of random samples,
// taken from the network (the simulation shows that the module computes it exactly),
// against the exact model.
struct StripStatistics {
    int64_t Outputs = 0;
    Wide MaxInternalError = 0; // |network - exact sum|, full-precision units
    Wide MaxError = 0;         // output LSBs
    double MeanError = 0.0;    // output LSBs
    std::map<int64_t, int64_t> ErrorCounts;
};

StripStatistics NetworkStripStatistics(const DesignParameters& p, int64_t count, uint32_t seed) {
    const int64_t taps = static_cast<int64_t>(p.Coefficients.size());
    StimulusPlan plan;
    plan.SampleCount = taps - 1 + count;
    plan.Seed = seed;
    const Stimulus s = MakeStimulus(p, plan);
    auto sample = [&](int64_t i) { return s.Samples[static_cast<size_t>(i)]; };
    NetworkModel network(p);
    const OutputModel model(p);
    StripStatistics stats;
    Wide errorSum = 0;
    for (int64_t m = taps - 1; m < plan.SampleCount; ++m) {
        Wide sum = 0;
        for (int64_t i = 0; i < taps; ++i)
            sum += static_cast<Wide>(p.Coefficients[static_cast<size_t>(i)]) * sample(m - i);
        const Wide exact = model.FullPrecision(sum);
        const Wide full = network.FullPrecision(m, sample);
        stats.MaxInternalError =
            std::max(stats.MaxInternalError, full > exact ? full - exact : exact - full);
        const Wide error = model.Error(network.PortBits(full), model.Processed(exact));
        stats.MaxError = std::max(stats.MaxError, error < 0 ? -error : error);
        errorSum += error;
        ++stats.ErrorCounts[static_cast<int64_t>(error)];
        ++stats.Outputs;
    }
    stats.MeanError = static_cast<double>(errorSum) / static_cast<double>(stats.Outputs);
    return stats;
}

// Drives a generated module with random in-range samples through Icarus Verilog and
// checks every recorded output against the model.
void SimulateModule(const DesignParameters& p, const std::string& name, const RunOutcome& outcome,
                    const std::filesystem::path& dir, const std::filesystem::path& file,
                    SimResult& result) {
    const OutputModel model(p);
    ASSERT_EQ(outcome.OutputWidth, model.Width());
    ASSERT_EQ(outcome.OutputSigned, p.OutputSigned);

    const int64_t n = p.Decimation;
    PortPlan ports;
    ports.ModuleName = name;
    ports.Reset = p.ResetName;
    ports.CeIn = p.CeInName;
    ports.HasCeOut = n > 1;
    ports.HasInput = HasInputPort(p);
    ports.InputWidth = InputPortWidth(p);
    ports.OutputWidth = model.Width();

    const int64_t taps = static_cast<int64_t>(p.Coefficients.size());
    StimulusPlan plan;
    plan.Decimation = n;
    plan.OutputPhase = (taps * 7 + 3) % n;
    plan.SampleCount = taps + std::abs(outcome.Latency) + 60 * n + 60;
    plan.WithReset = ports.HasInput && !ports.Reset.empty();
    plan.IdleCycles = ports.HasInput && !ports.CeIn.empty();
    plan.Seed = static_cast<uint32_t>(std::hash<std::string>{}(name));
    const Stimulus stimulus = MakeStimulus(p, plan);

    const auto stimFile = dir / "stimulus.txt";
    const auto outFile = dir / "outputs.txt";
    const auto tbFile = dir / "tb.v";
    std::ofstream(stimFile) << StimulusText(stimulus, ports.InputWidth);
    std::ofstream(tbFile) << TestbenchText(ports, stimFile, outFile, stimulus.Rows.size());

    CommandResult run;
    ASSERT_NO_FATAL_FAILURE(SimulateInIcarus(dir, tbFile, file, run));

    const auto outputs = ParseOutputs(Slurp(outFile));
    ASSERT_EQ(outputs.size(), stimulus.Rows.size()) << run.Output;

    // Internal stripping states its worst-case error; it must keep the promise of the
    // ratio (below one output LSB / ratio) and stay within the model's own bound for the
    // columns it strips. An output may then be off by the stated error rounded up.
    const int strip = outcome.InternalStripBits;
    const double stated = outcome.InternalStripErrorLsb;
    EXPECT_GE(strip, 0);
    EXPECT_LE(strip, p.StripLsbs);
    if (p.InternalStripRatio > 0.0) {
        EXPECT_LT(stated * p.InternalStripRatio, 1.0) << "stated error " << stated;
    } else {
        EXPECT_EQ(strip, 0);
    }
    const Wide statedUnits = static_cast<Wide>(std::ldexp(stated, static_cast<int>(p.StripLsbs)));
    EXPECT_LE(statedUnits, InternalStripErrorBound(p, strip)) << "stated error " << stated;
    result.Bound = static_cast<Wide>(std::ceil(stated));
    result.StatedUnits = statedUnits;

    const Comparison cmp =
        Compare(p, model, stimulus, outputs, outcome.Latency, result.Bound, true);
    result.Compared = cmp.Compared;
    result.FromZeroHistory = cmp.FromZeroHistory;
    result.MeanError = cmp.Compared > 0
                           ? static_cast<double>(cmp.ErrorSum) / static_cast<double>(cmp.Compared)
                           : 0.0;
    result.ImpliedError =
        std::ldexp(static_cast<double>(cmp.ImpliedError), -static_cast<int>(p.StripLsbs));
    // The error the outputs prove never exceeds the stated one.
    EXPECT_LE(cmp.ImpliedError, statedUnits) << "stated error " << stated;
    result.MaxError = cmp.MaxError;
    EXPECT_GE(cmp.Compared, 50);
    if (cmp.Failures > 0) {
        std::string matching;
        for (int64_t d = -taps - 2; d <= std::abs(outcome.Latency) + taps + 8 * n; ++d) {
            const Comparison other = Compare(p, model, stimulus, outputs, d, result.Bound, false);
            if (other.Compared > 0 && other.Failures == 0) matching += " " + std::to_string(d);
        }
        ADD_FAILURE() << cmp.Failures << " of " << cmp.Compared
                      << " outputs differ from the model (latency " << outcome.Latency
                      << ", error bound " << Text(result.Bound) << " LSBs):\n"
                      << cmp.Details << "latencies under which every output matches:"
                      << (matching.empty() ? " none" : matching);
    }
    // Within the bound the model allows, the module must compute its network exactly:
    // which outputs are off, and by how much, is the network's to say (the evaluator's
    // network is the bit-level one; the word-level adders have their own tests).
    if (strip > 0 && BuildsBitNetwork(p)) {
        const NetworkComparison exact = CompareWithNetwork(p, stimulus, outputs, outcome.Latency);
        EXPECT_EQ(exact.Compared, cmp.Compared);
        EXPECT_EQ(exact.Failures, 0)
            << exact.Failures << " of " << exact.Compared << " outputs differ from the network's:\n"
            << exact.Details;
    }
    std::cout << "[sim] " << name << ": " << cmp.Compared << " outputs compared, latency "
              << outcome.Latency << ", internal strip " << strip << " (stated error " << stated
              << " LSB, proven " << result.ImpliedError << " LSB), max error " << Text(cmp.MaxError)
              << " LSB, mean error " << result.MeanError << " LSB";
    for (const auto& [error, count] : cmp.ErrorCounts) {
        if (error != 0)
            std::cout << ", " << (error > 0 ? "+" : "") << error << ": "
                      << 100.0 * static_cast<double>(count) / static_cast<double>(cmp.Compared)
                      << "%";
    }
    std::cout << '\n';
}

// Verilator's lint with every warning on. Accepted: input port bits that the filter
// never reads. The port is as wide as the raw input range needs, while the network
// reads only the bits that vary over that range (the shared high bits are folded into
// the constant), and internal stripping may leave the lowest bits unread. When it
// leaves no input bit at all, the module has no register and its clock, reset and
// enables are unread as well; its ports still stay those of the interface. And the
// unread low bits of "unsaturated" when saturation leaves only the sign bit.
void LintModule(const DesignParameters& p, const std::string& name,
                const std::filesystem::path& dir, const std::filesystem::path& file) {
    LintWaivers waivers;
    waivers.Unused("Bits of signal are not used: '" + p.InputName + "'*");
    const std::string text = Slurp(file);
    if (text.find("always") == std::string::npos) {
        for (const std::string& port :
             {p.InputName, p.ClockName, p.ResetName, p.CeInName, p.CeOutName})
            if (!port.empty()) waivers.Unused("Signal is not used: '" + port + "'*");
    }
    // A saturated one-bit output of mixed sign is the sign bit alone; the vector before
    // saturation still takes every kept column, as for wider outputs, so its other
    // bits are unread.
    if (p.OutputMixedSign && p.StripMsbs > 0 && p.SaturateOutput && OutputModel(p).Width() == 1)
        waivers.Unused("Bits of signal are not used: 'unsaturated'*");
    // With decimation the input-rate enable only loads the input-rate FIFO; when every
    // tap reads whole output periods there is none, but the port stays listed.
    if (p.Decimation > 1 && !p.CeInName.empty() && text.find("fastfifo") == std::string::npos)
        waivers.Unused("Signal is not used: '" + p.CeInName + "'*");
    if (p.Target == Target::Asic) {
        ExpectLintClean(dir, name, waivers, file);
        return;
    }
    // The fpga module as written, then without its own blanket waiver of unused signals
    // around the declarations: a register or word that nothing reads must show. Accepted
    // there: bits of a word that no kept column needs, for the module holds whole words
    // (the low columns of a sum below the stripped LSBs pass by every adder unread; with
    // wrapped MSBs a sample's high bits land above the kept columns).
    ExpectLintClean(dir, name, waivers, file);
    std::string bare;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const bool waiver = line.find("verilator lint_o") != std::string::npos &&
                            line.find("UNUSEDSIGNAL") != std::string::npos;
        if (!waiver) bare += line + "\n";
    }
    const auto bareDir = dir / "without-module-waivers";
    std::filesystem::create_directories(bareDir);
    test::Spit(bareDir / file.filename(), bare);
    waivers.Unused("Bits of signal are not used: *");
    ExpectLintClean(bareDir, name, waivers, bareDir / file.filename());
}

// The stages a row's module must show on its target. Word-level adders pipeline on their
// own terms: without registers inside the sum (adder depth 0) a row has the stages of the
// unpipelined bit-level module; with them, any count.
Stages ExpectedStages(const SimCase& c) {
    if (!c.Target.Fpga || c.Latency == Stages::Any) return c.Latency;
    if (c.Target.AdderDepth > 0) return Stages::Any;
    return c.Registered ? Stages::One : Stages::None;
}

TEST_P(GeneratedModule, ComputesTheFilterInSimulation) {
    const SimCase& c = GetParam();
    const int64_t n = c.Decimation;
    const int64_t stageDelay = outcome_.Latency + FirstNonZeroTap(params_);
    switch (ExpectedStages(c)) {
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
    SimResult result;
    SimulateModule(params_, c.Name, outcome_, dir_.Path(), file_, result);
    // The reset rows show their first outputs, which depend on the history before x[0].
    if (c.Name.rfind("reset_", 0) == 0) {
        EXPECT_GT(result.FromZeroHistory, 0);
    }
    // Internal stripping centres its error, so over inputs whose low bits are evenly
    // spread (the wide ranges of these rows) the outputs show no bias. Narrow input
    // ranges have skewed low bits, and there the mean follows the skew. The statistics
    // take many more outputs than a simulation could in the time: those of the network,
    // which the simulated stretch showed the module to compute exactly.
    if (c.Name.rfind("istrip_", 0) == 0 && BuildsBitNetwork(params_)) {
        EXPECT_GT(outcome_.InternalStripBits, 0);
        EXPECT_LE(result.MaxError, 1);
        const StripStatistics stats = NetworkStripStatistics(
            params_, 20000, static_cast<uint32_t>(std::hash<std::string>{}(c.Name)) + 1);
        EXPECT_LE(stats.MaxInternalError, result.StatedUnits);
        EXPECT_LE(stats.MaxError, 1);
        EXPECT_LE(std::abs(stats.MeanError), 0.1);
        std::cout << "[net] " << c.Name << ": " << stats.Outputs
                  << " outputs, internal error up to "
                  << std::ldexp(static_cast<double>(stats.MaxInternalError),
                                -static_cast<int>(params_.StripLsbs))
                  << " LSB, mean error " << stats.MeanError << " LSB";
        for (const auto& [error, times] : stats.ErrorCounts)
            if (error != 0)
                std::cout << ", " << (error > 0 ? "+" : "") << error << ": "
                          << 100.0 * static_cast<double>(times) / static_cast<double>(stats.Outputs)
                          << "%";
        std::cout << '\n';
    }
    RecordProperty("max_error_lsb", Text(result.MaxError));
    RecordProperty("error_bound_lsb", Text(result.Bound));
}

TEST_P(GeneratedModule, PassesVerilatorLint) {
    LintModule(params_, GetParam().Name, dir_.Path(), file_);
}

// Yosys takes every asic row and one fpga row (the fpga target's own tests synthesise
// more): a subclass, so that the other fpga rows are not instantiated for it.
class SynthesizedModule : public GeneratedModule {};

TEST_P(SynthesizedModule, SynthesizesWithYosys) {
    // The statistical rows' modules are the largest here (up to 3,000 flip-flops and
    // 1,300 full adders); their cells are of the kinds that the other rows take down to
    // gates.
    const bool large = GetParam().Name.rfind("istrip_", 0) == 0;
    ExpectSynthesizes(dir_.Path(), GetParam().Name, file_,
                      large ? SynthesisDepth::Coarse : SynthesisDepth::Gates);
}

std::string RowName(const ::testing::TestParamInfo<SimCase>& info) {
    return info.param.Name;
}

// The fpga row that Yosys synthesises: pipelined registers with a reset, decimation,
// rounding and saturation into a registered output.
const std::string kFpgaSynthesisRow = "dec2_lvl1_reg_sat";

INSTANTIATE_TEST_SUITE_P(Table, GeneratedModule, ::testing::ValuesIn(kCases), RowName);
INSTANTIATE_TEST_SUITE_P(Fpga, GeneratedModule, ::testing::ValuesIn(FpgaRows(kCases)), RowName);
INSTANTIATE_TEST_SUITE_P(Table, SynthesizedModule, ::testing::ValuesIn(kCases), RowName);
INSTANTIATE_TEST_SUITE_P(Fpga, SynthesizedModule,
                         ::testing::ValuesIn(FpgaRows(
                             kCases, [](const SimCase& c) { return c.Name == kFpgaSynthesisRow; })),
                         RowName);

// Random configurations beyond the table: every knob drawn at once. The count and the
// base seed can be raised from the environment (CORVANE_SIM_SWEEP, CORVANE_SIM_SEED)
// for a longer hunt; the defaults keep the suite fast and repeatable.
int64_t EnvironmentNumber(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::atoll(text) : fallback;
}

std::string Describe(const DesignParameters& p) {
    std::ostringstream d;
    d << "coefficients";
    for (size_t i = 0; i < p.Coefficients.size(); ++i) d << (i ? "," : " ") << p.Coefficients[i];
    d << "; input " << p.InputMin << ".." << p.InputMax << "; add " << p.AddTerm << "; dc factor "
      << p.DcGainFactor << "; decimation " << p.Decimation << "; levels " << p.MaxLevels
      << "; strip lsbs " << p.StripLsbs << (p.RoundOutput ? " rounding" : " truncation")
      << "; strip msbs " << p.StripMsbs << (p.SaturateOutput ? " saturate" : " overflow")
      << (p.RegisteredOutput ? "; registered" : "; combinational") << "; internal ratio "
      << p.InternalStripRatio << "; reset '" << p.ResetName << "'; ce_in '" << p.CeInName << "'";
    return d.str();
}

DesignParameters RandomParameters(uint64_t seed, const std::filesystem::path& file) {
    std::mt19937_64 rng(seed);
    auto uni = [&rng](int64_t a, int64_t b) {
        return std::uniform_int_distribution<int64_t>(a, b)(rng);
    };
    auto pick = [&uni](auto list) {
        return list[static_cast<size_t>(uni(0, std::size(list) - 1))];
    };
    for (;;) {
        SimCase c{};
        c.Name = "sweep";
        // Now and then wide coefficients and samples, otherwise small ones.
        const bool wide = uni(0, 9) == 0;
        const int64_t bits = uni(1, wide ? 16 : 9);
        const int64_t taps = uni(1, 8);
        for (int64_t i = 0; i < taps; ++i)
            c.Coefficients.push_back(
                uni(0, 4) == 0 ? 0 : uni(-(int64_t{1} << bits), int64_t{1} << bits));
        if (uni(0, 2) == 0)
            c.Coefficients.insert(c.Coefficients.end(), c.Coefficients.rbegin() + 1,
                                  c.Coefficients.rend());
        const int64_t top = (int64_t{1} << uni(1, wide ? 20 : 12)) - 1;
        switch (uni(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3:
            c.InputMin = uni(0, 1) ? 0 : uni(0, top);
            c.InputMax = uni(c.InputMin, top + 1);
            break;
        case 4:
        case 5:
        case 6:
            c.InputMin = -uni(1, top + 1);
            c.InputMax = uni(0, top);
            break;
        case 7:
        case 8:
            c.InputMax = -uni(1, top + 1);
            c.InputMin = c.InputMax - uni(1, top + 1);
            break;
        default:
            c.InputMin = c.InputMax = uni(-100, 100);
        }
        if (uni(0, 4) == 0) std::swap(c.InputMin, c.InputMax);
        c.AddTerm = uni(0, 3) == 0 ? uni(-500, 500) : 0;
        c.DcGainFactor = pick(std::array{0.0, 0.0, 0.0, 0.5, -0.5, 0.25, 1.5, -1.0});
        c.Decimation = uni(1, 6);
        c.MaxLevels = pick(std::array{1, 2, 3, 4, 6, 10, 100});
        c.Round = uni(0, 1);
        c.Saturate = uni(0, 1);
        c.Registered = uni(0, 1);
        c.InternalStripRatio = uni(0, 1) ? 0.0 : pick(std::array{0.5, 1.0, 1.5, 2.0, 3.0, 8.0});
        c.ResetName = uni(0, 1) ? "rst_n" : "";
        c.CeInName = uni(0, 1) ? "ce_in" : "";
        c.PortDeclsInList = uni(0, 1);
        c.UnixLineEnds = uni(0, 1);
        DesignParameters p = MakeParameters(c, file);
        if (p.FullWidth == 0) continue;
        c.StripLsbs = uni(0, 2) == 0 ? 0 : uni(0, p.FullWidth - 1);
        c.StripMsbs = uni(0, 1) ? 0 : uni(0, p.FullWidth - 1);
        p = MakeParameters(c, file);
        if (p.FullWidth > 0 && OutputModel(p).Width() >= 1) return p;
    }
}

// Each random configuration is built for both targets, the fpga target with the adder
// depth that stands for the drawn level limit.
void SweepOne(int64_t index, bool fpga) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::string name = "sweep" + std::to_string(index) + (fpga ? kFpgaSuffix : "");
    const auto file = dir.Path() / (name + ".v");
    const uint64_t seed =
        static_cast<uint64_t>(EnvironmentNumber("CORVANE_SIM_SEED", 20251216)) * 1000003u +
        static_cast<uint64_t>(index);
    DesignParameters p = RandomParameters(seed, file);
    const TargetChoice target{fpga, fpga ? FpgaDepthFor(p.MaxLevels) : 0};
    ApplyTarget(p, target);
    SCOPED_TRACE(Describe(p) + (fpga ? "; fpga, adder depth " + std::to_string(target.AdderDepth)
                                     : std::string()));
    CostCounters counters;
    const RunOutcome outcome = SynthesisRun(p, counters);
    if (outcome.Success && std::filesystem::exists(file)) {
        SimResult result;
        SimulateModule(p, name, outcome, dir.Path(), file, result);
        LintModule(p, name, dir.Path(), file);
    } else {
        ADD_FAILURE() << "run failed: " << outcome.Message;
    }
    dir.KeepIf(::testing::Test::HasFailure());
}

class RandomSweep : public ::testing::TestWithParam<int64_t> {};
class RandomFpgaSweep : public ::testing::TestWithParam<int64_t> {};

TEST_P(RandomSweep, SimulatesAndLints) {
    SweepOne(GetParam(), false);
}

TEST_P(RandomFpgaSweep, SimulatesAndLints) {
    SweepOne(GetParam(), true);
}

std::vector<int64_t> SweepIndices() {
    std::vector<int64_t> indices(static_cast<size_t>(EnvironmentNumber("CORVANE_SIM_SWEEP", 40)));
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<int64_t>(i);
    return indices;
}

INSTANTIATE_TEST_SUITE_P(Random, RandomSweep, ::testing::ValuesIn(SweepIndices()));
INSTANTIATE_TEST_SUITE_P(Random, RandomFpgaSweep, ::testing::ValuesIn(SweepIndices()));

// The table keeps covering the situations that matter, whoever edits it later.
TEST(SimulationTable, CoversTheRequiredSituations) {
    EXPECT_GE(kCases.size(), 30u);
    std::set<int64_t> decimations;
    std::set<std::string> names;
    bool unsignedIn = false, mixedIn = false, negativeIn = false, manyStages = false;
    bool rounding = false, truncation = false, saturation = false, wrap = false;
    bool regPlain = false, regSat = false, internal = false, internalRaisedLow = false;
    bool internalSqrt = false, internalOther = false;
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
        if (c.Name.rfind("istrip_", 0) == 0) {
            const double root = std::sqrt(static_cast<double>(c.Coefficients.size()));
            (c.InternalStripRatio == root ? internalSqrt : internalOther) = true;
        }
        // An input that spans zero without reaching a power of two has a transformed
        // low end above 0.
        internalRaisedLow |= c.InternalStripRatio > 0 && !c.Round && lo < 0 && hi >= 0 &&
                             lo != -(int64_t{1} << BitLength(-lo - 1));
        resetOn |= !c.ResetName.empty();
        resetOff |= c.ResetName.empty();
        ceOn |= !c.CeInName.empty();
        ceOff |= c.CeInName.empty();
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
    EXPECT_TRUE(internalSqrt && internalOther) << "internal stripping at the square root of "
                                                  "the tap count and at other ratios";
    EXPECT_TRUE(resetOn && resetOff && ceOn && ceOff);
    EXPECT_TRUE(symmetric);
    // Reset rows for every kind of input range, each with pipelining, decimation (so
    // both FIFOs) and a registered output.
    std::set<std::string> resetKinds;
    for (const SimCase& c : kCases) {
        if (c.Name.rfind("reset_", 0) != 0 || c.ResetName.empty() || c.MaxLevels > 3) continue;
        if (c.Decimation < 2 || !c.Registered) continue;
        const int64_t lo = std::min(c.InputMin, c.InputMax);
        const int64_t hi = std::max(c.InputMin, c.InputMax);
        resetKinds.insert(lo == 0   ? "unsigned"
                          : lo > 0  ? "offset"
                          : hi >= 0 ? "mixed"
                                    : "negative");
    }
    for (const char* kind : {"unsigned", "offset", "mixed", "negative"})
        EXPECT_TRUE(resetKinds.count(kind)) << "reset row for a " << kind << " input range";
    // The fpga rows: without registers inside the sum, with one after every adder, and
    // with several adders between registers, each with decimation and with a registered
    // output somewhere.
    std::set<int64_t> depths, decimatedDepths, registeredDepths;
    for (const SimCase& c : FpgaRows(kCases)) {
        EXPECT_TRUE(names.insert(c.Name).second) << "duplicate " << c.Name;
        const int64_t d = std::min<int64_t>(c.Target.AdderDepth, 2);
        depths.insert(d);
        if (c.Decimation > 1) decimatedDepths.insert(d);
        if (c.Registered) registeredDepths.insert(d);
    }
    for (const auto* set : {&depths, &decimatedDepths, &registeredDepths})
        EXPECT_EQ(*set, (std::set<int64_t>{0, 1, 2}));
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
