// The validation pass on the control model: derived texts, visibility, RunState,
// the output range, Enter-key navigation and the cost report.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <string>

#include "params/control_model.h"
#include "params/cost_report.h"

using namespace corvane;
using C = ControlId;

namespace {

// Fixture whose model has already had one senderless validation pass, so every test starts from
// the derived defaults. The helpers copy what the user does: change a control, then leave it,
// which runs a pass with that control as the sender.
class Pass : public ::testing::Test {
  protected:
    void SetUp() override { m.Validate(); } // the first pass, without sender

    // Types `text` into an edit and leaves it.
    void Type(ControlId id, const std::string& text) {
        // Setting the text changes nothing that is derived from it. Only the following pass, with
        // this control as sender, reads the text and then refuses or stores it.
        m[id].Text = text;
        m.Validate(id);
    }
    void Pick(ControlId id, int item) {
        // A list is driven by its item index, as a click would set it, followed by the pass for
        // that list.
        m[id].ItemIndex = item;
        m.Validate(id);
    }
    // Simulates a whole run. StartRun picks the action from the button, and the counters are
    // refilled between StartRun and EndRun. After EndRun the report shows 2 inverters, 1.5 half
    // adders, 10 full adders and 20 flip-flops.
    void FinishRun(ControlId button) {
        m.StartRun(button == C::GenBut ? RunAction::Generate : RunAction::Calculate);
        // Cleared first, so that counts from an earlier run in the same test do not add up.
        m.Counters.Clear();
        m.Counters.Add(kInverter, 2, 2);
        m.Counters.Add(kHalfAdderHalf, 3, 3);
        m.Counters.Add(kFullAdder, 10, 10);
        m.Counters.Add(kFlipFlop, 20, 20);
        m.EndRun();
    }
    // True only if every label and figure of the cost report is visible. ReportHidden is not its
    // negation, because it needs all of them hidden.
    bool ReportShown() const {
        for (ControlId id : {C::CntTxt, C::ScorTxt, C::SqmmTxt, C::uWTxt, C::MHzTxt, C::InvCnt,
                             C::HaCnt, C::FaCnt, C::FfCnt, C::ARes, C::PRes})
            if (!m[id].Visible) return false;
        return true;
    }
    bool ReportHidden() const {
        for (ControlId id : {C::CntTxt, C::ScorTxt, C::SqmmTxt, C::uWTxt, C::MHzTxt, C::InvCnt,
                             C::HaCnt, C::FaCnt, C::FfCnt, C::ARes, C::PRes})
            if (m[id].Visible) return false;
        return true;
    }
    // Tells whether id appears anywhere in RefusedFields. Other refused fields do not make it
    // false.
    bool OnlyRefused(ControlId id) const {
        auto refused = m.RefusedFields();
        return std::any_of(refused.begin(), refused.end(),
                           [&](const auto& r) { return r.first == id; });
    }

    ControlModel m;
};

// Each table entry must carry its own id and be found again by its name. An unknown name gives
// nullopt.
TEST(ControlTable, NamesDefaultsAndTabOrder) {
    for (size_t i = 0; i < kControlCount; ++i) {
        auto id = static_cast<ControlId>(i);
        ASSERT_EQ(Info(id).Id, id);
        ASSERT_EQ(FindControl(Info(id).Name), id);
    }
    EXPECT_EQ(FindControl("NoSuch"), std::nullopt);
    ControlModel fresh;
    // A fresh model has had no pass yet. Texts hold the window defaults, derived labels hold a
    // placeholder and are hidden, and Params stays empty until Validate reads the edits.
    EXPECT_EQ(fresh[C::CoefInp].Text, "3,0,-25,0,150,256*");
    EXPECT_EQ(fresh[C::MulInp].Text, "-0.5");
    EXPECT_EQ(fresh[C::FnInp].Text, "");
    EXPECT_EQ(fresh[C::RoundCombo].ItemIndex, 0);
    EXPECT_EQ(Info(C::SatCombo).ItemCount, 2);
    EXPECT_FALSE(fresh[C::RegChk].Checked);
    for (ControlId id : {C::DCtxt, C::AddTxt, C::FullTxt, C::StripTxt}) {
        EXPECT_FALSE(fresh[id].Visible);
        EXPECT_EQ(fresh[id].Text, "x");
    }
    EXPECT_EQ(fresh.RunState, kRunStateChanged);
    EXPECT_TRUE(fresh.Params.Coefficients.empty());
    // InputEdits gives the edits in tab order, the same order the Enter key follows in
    // EnterMovesToTheNextEdit.
    const std::vector<ControlId> order = {
        C::CoefInp, C::MinInp,   C::MaxInp,  C::AddInp, C::MulInp, C::DecInp, C::LvlInp,
        C::LSBinp,  C::MSBinp,   C::IntInp,  C::ClkInp, C::InInp,  C::OutInp, C::RstInp,
        C::CEinInp, C::CEoutInp, C::InvAInp, C::HaAInp, C::FaAInp, C::FfAInp, C::ARInp,
        C::InvPInp, C::HaPInp,   C::FaPInp,  C::FfPInp, C::PRInp,  C::FnInp};
    EXPECT_EQ(InputEdits(), order);
}

// Traces the default list. 3,0,-25,0,150,256* is mirrored about its last entry into 11
// coefficients. Negatives sum to -50 and positives to 3+150+256+150+3 = 562, so the DC gain is
// 512. Times the default factor -0.5, the DC term is -256.
TEST_F(Pass, DefaultsGiveTheDerivedTexts) {
    const DesignParameters& p = m.Params;
    EXPECT_EQ(p.Coefficients.size(), 11u);
    EXPECT_EQ(p.NegCoefSum, -50);
    EXPECT_EQ(p.PosCoefSum, 562);
    EXPECT_EQ(p.DcGain, 512);
    EXPECT_EQ(p.DcTerm, -256);
    EXPECT_TRUE(m[C::DCtxt].Visible);
    EXPECT_EQ(m[C::DCtxt].Text, "DC gain=512");
    EXPECT_TRUE(m[C::AddTxt].Visible);
    EXPECT_EQ(m[C::AddTxt].Text, "so add -256");
    EXPECT_TRUE(m[C::FullTxt].Visible);
    EXPECT_EQ(m[C::FullTxt].Text, "10 bits full precision");
    EXPECT_EQ(p.FullWidth, 10);
    EXPECT_EQ(p.MaxBits, 9);
    EXPECT_EQ(p.MinBits, 9);
    EXPECT_TRUE(p.OutputSigned);
    EXPECT_TRUE(p.OutputMixedSign);
    // sqrt(11) = 3.3166, written with two decimals.
    EXPECT_EQ(m[C::IntInp].Text, "3.32");
    EXPECT_DOUBLE_EQ(p.InternalStripRatio, 3.32);
    EXPECT_FALSE(m[C::StripTxt].Visible);
    // With the default strip counts, the rounding list, its label and the saturation list all stay
    // hidden.
    EXPECT_FALSE(m[C::RoundCombo].Visible);
    EXPECT_FALSE(m[C::ByTxt].Visible);
    EXPECT_FALSE(m[C::SatCombo].Visible);
    EXPECT_TRUE(m[C::CEoutInp].Visible);
    EXPECT_TRUE(m[C::CEoutTxt].Visible);
    EXPECT_TRUE(ReportHidden());
    // No output file yet: Calculate only.
    EXPECT_TRUE(m.CalculateOffered());
    EXPECT_TRUE(m[C::GenBut].Visible);
    EXPECT_FALSE(m[C::GenBut].Enabled);
    EXPECT_FALSE(m[C::FnInp].Red); // an empty name is never coloured
    // Red stays off, but Reason still explains why Generate is not offered.
    EXPECT_EQ(m[C::FnInp].Reason, "no output file name");
    EXPECT_EQ(p.ClockName, "clk");
    EXPECT_EQ(p.CeOutName, "ce_out");
    EXPECT_EQ(p.Decimation, 2);
    EXPECT_EQ(p.MaxLevels, 30);
    EXPECT_TRUE(p.RoundOutput);
    EXPECT_TRUE(p.SaturateOutput);
    EXPECT_TRUE(p.UnixLineEnds);
    EXPECT_DOUBLE_EQ(p.FfPower, 0.08);
    EXPECT_DOUBLE_EQ(p.AreaOverhead, 1.5);
}

TEST_F(Pass, DcTermRoundsHalvesToEven) {
    // Products exactly halfway between integers go to the even neighbour: 2.5 to 2, -2.5 to -2,
    // 3.5 to 4.
    EXPECT_EQ(ComputeDcTerm(5, 0.5), 2);
    EXPECT_EQ(ComputeDcTerm(-5, 0.5), -2);
    EXPECT_EQ(ComputeDcTerm(7, 0.5), 4);
    EXPECT_EQ(ComputeDcTerm(512, -0.5), -256);
    // 3 × (1/3) is not exactly 1 in binary but still rounds to 1. A tiny product rounds to 0.
    EXPECT_EQ(ComputeDcTerm(3, 1.0 / 3.0), 1);
    EXPECT_EQ(ComputeDcTerm(1, 1e-300), 0);
    // 2^62 × 1.5 = 3 × 2^61 still fits. 2^62 × 2 = 2^63 does not fit and gives nullopt. -2^62 × 2
    // = -2^63 is exactly the int64 minimum and is accepted.
    EXPECT_EQ(ComputeDcTerm(4611686018427387904LL, 1.5), 6917529027641081856LL);
    EXPECT_EQ(ComputeDcTerm(4611686018427387904LL, 2.0), std::nullopt);
    EXPECT_EQ(ComputeDcTerm(-4611686018427387904LL, 2.0), std::numeric_limits<int64_t>::min());
    Type(C::CoefInp, "5");
    // A comma is accepted as the decimal separator, and the text is rewritten with a point. 5 ×
    // 0.5 = 2.5 then rounds to 2.
    Type(C::MulInp, "0,5");
    EXPECT_EQ(m[C::AddTxt].Text, "so add 2");
    EXPECT_EQ(m[C::MulInp].Text, "0.5");
}

// An independent model of the output range: min/max in place of the swap, and bit
// lengths from the count of leading zeros.
struct Widths {
    bool Signed, Mixed;
    int Full, Max, Min;
};
// Works out the output widths for neg·x + pos·x over inputs in [inMin, inMax] plus the offsets,
// without calling the code under test. Rounding adds half the weight of the stripped LSBs, 1 <<
// (lsbs - 1), to both ends.
Widths ModelRange(int64_t neg, int64_t pos, int64_t inMin, int64_t inMax, int64_t add, int64_t dc,
                  int64_t lsbs, bool round) {
    int64_t offset = add + dc + (round && lsbs > 0 ? int64_t(1) << (lsbs - 1) : 0);
    // The extreme outputs take the negative and the positive sums at opposite input ends. Which of
    // a and b is larger depends on how the input range lies, hence min and max.
    int64_t a = neg * inMin + pos * inMax + offset;
    int64_t b = neg * inMax + pos * inMin + offset;
    int64_t hi = std::max(a, b), lo = std::min(a, b);
    // len(x) is the bit length of a positive x and 0 for x <= 0, e.g. len(9) = 4.
    auto len = [](int64_t x) { return x <= 0 ? 0 : 64 - std::countl_zero(uint64_t(x)); };
    // An unsigned range needs len(hi) and an all-negative one len(-lo-1). A mixed range needs room
    // for both magnitudes plus a sign: lo = -5, hi = 9 gives len(2·max(4, 9) + 1) = len(19) = 5.
    int full = lo >= 0 ? len(hi) : hi < 0 ? len(-lo - 1) : len(2 * std::max(-lo - 1, hi) + 1);
    // MaxBits is the width of the upper end, and MinBits that of -lo-1, so lo = -5 gives len(4) =
    // 3.
    return {lo < 0, lo < 0 && hi >= 0, full, len(hi), len(-lo - 1)};
}

TEST_F(Pass, OutputRangeMatchesAnIndependentModel) {
    // A fixed seed and a linear congruential step make the random cases the same on every run.
    uint64_t seed = 12345;
    auto next = [&](int64_t span) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // Maps the high bits onto [-span, span]. next(1) > 0 therefore turns rounding on in about
        // one case in three.
        return int64_t((seed >> 33) % uint64_t(2 * span + 1)) - span;
    };
    auto check = [&] {
        DesignParameters& p = m.Params;
        Widths w = ModelRange(p.NegCoefSum, p.PosCoefSum, p.InputMin, p.InputMax, p.AddTerm,
                              p.DcTerm, p.StripLsbs, p.RoundOutput);
        // ComputeOutputRange must accept every generated set, since sums up to 100000 times inputs
        // up to 2^20 stay far inside 64 bits.
        ASSERT_TRUE(m.ComputeOutputRange());
        EXPECT_EQ(p.OutputSigned, w.Signed);
        EXPECT_EQ(p.OutputMixedSign, w.Mixed);
        EXPECT_EQ(p.FullWidth, w.Full) << p.InputMin << ".." << p.InputMax;
        EXPECT_EQ(p.MaxBits, w.Max);
        EXPECT_EQ(p.MinBits, w.Min);
    };
    // Ranges whose ends sit on powers of two, where widths change.
    m.Params = DesignParameters{};
    m.Params.PosCoefSum = 1;
    for (int k = 0; k < 61; ++k) {
        int64_t b = int64_t(1) << k;
        for (int64_t lo : {-b - 1, -b, -b + 1})
            for (int64_t hi : {b - 1, b, lo + 1, int64_t(-1), int64_t(0)}) {
                m.Params.InputMin = lo;
                m.Params.InputMax = hi;
                check();
            }
    }
    for (int i = 0; i < 3000; ++i) {
        DesignParameters& p = m.Params;
        // The sums are forced to their own signs. The input range may come reversed, and the
        // offsets may have either sign.
        p.NegCoefSum = -std::abs(next(100000));
        p.PosCoefSum = std::abs(next(100000));
        p.InputMin = next(1 << 20);
        p.InputMax = next(1 << 20);
        p.AddTerm = next(1 << 24);
        p.DcTerm = next(1 << 24);
        p.StripLsbs = std::abs(next(12));
        p.RoundOutput = next(1) > 0;
        check();
    }
}

TEST_F(Pass, RangeEdgeCases) {
    // Non-negative coefficients, input 0..1, nothing added: unsigned, FullWidth = MaxBits.
    Type(C::CoefInp, "1,2,3");
    Type(C::MulInp, "0");
    EXPECT_FALSE(m.Params.OutputSigned);
    EXPECT_FALSE(m.Params.OutputMixedSign);
    EXPECT_EQ(m.Params.MinBits, 0);
    EXPECT_EQ(m.Params.FullWidth, m.Params.MaxBits);
    EXPECT_EQ(m.Params.FullWidth, 3); // 0..6
    // A reversed input range gives the same widths.
    Type(C::MinInp, "-5");
    Type(C::MaxInp, "9");
    uint8_t forward = m.Params.FullWidth;
    // The swapped ends must give the same width as the forward range.
    Type(C::MinInp, "9");
    Type(C::MaxInp, "-5");
    EXPECT_EQ(m.Params.FullWidth, forward);
    // Rounding 3 LSBs adds 4 to both ends; truncation adds nothing.
    Type(C::CoefInp, "1");
    Type(C::MinInp, "0");
    Type(C::MaxInp, "3");
    EXPECT_EQ(m.Params.FullWidth, 2);
    Type(C::LSBinp, "3");
    EXPECT_EQ(m.Params.FullWidth, 3); // 4..7
    EXPECT_EQ(m[C::FullTxt].Text, "3 bits full precision");
    // Item 1 of the rounding list selects truncation, which shows as RoundOutput turning false.
    Pick(C::RoundCombo, 1);
    EXPECT_FALSE(m.Params.RoundOutput);
    EXPECT_EQ(m.Params.FullWidth, 2);
    // A constant zero output has no width and hides FullTxt.
    Type(C::LSBinp, "0");
    Type(C::CoefInp, "0");
    EXPECT_EQ(m.Params.FullWidth, 0);
    EXPECT_FALSE(m[C::FullTxt].Visible);
    Type(C::CoefInp, "1");
    Type(C::MaxInp, "1");
    // A width of 1 uses the singular "bit".
    EXPECT_EQ(m[C::FullTxt].Text, "1 bit full precision");
}

TEST_F(Pass, StrippingTextsAndTheListsShownWithThem) {
    // The default full width is 10, so stripping 3 LSBs leaves 7 bits and brings up the rounding
    // choice.
    Type(C::LSBinp, "3");
    EXPECT_TRUE(m[C::RoundCombo].Visible);
    EXPECT_TRUE(m[C::RoundCombo].Enabled);
    EXPECT_TRUE(m[C::ByTxt].Visible);
    EXPECT_EQ(m[C::StripTxt].Text, "7 bits after stripping");
    EXPECT_FALSE(m[C::StripTxt].RedFont);
    // Stripping 6 MSBs as well leaves 10 - 3 - 6 = 1 bit, and the saturation list appears along
    // with the MSB count.
    Type(C::MSBinp, "6");
    EXPECT_TRUE(m[C::SatCombo].Visible);
    EXPECT_EQ(m[C::StripTxt].Text, "1 bit after stripping");
    EXPECT_TRUE(m.CalculateOffered());
    // 10 - 3 - 7 = 0. The text turns red and the strip label itself becomes the refused field,
    // which blocks Calculate.
    Type(C::MSBinp, "7");
    EXPECT_TRUE(m[C::StripTxt].Visible);
    EXPECT_EQ(m[C::StripTxt].Text, "No bits left after stripping!");
    EXPECT_TRUE(m[C::StripTxt].RedFont);
    EXPECT_FALSE(m.CalculateOffered());
    EXPECT_FALSE(m.CalculationValid());
    EXPECT_TRUE(OnlyRefused(C::StripTxt));
    // An invalid LSB count hides the rounding list; the stored count stays.
    Type(C::MSBinp, "0");
    // The refused count leaves the stored StripLsbs at its last valid value, 3. The derived label
    // and list stay hidden while the edit is red.
    Type(C::LSBinp, "-1");
    EXPECT_TRUE(m[C::LSBinp].Red);
    EXPECT_FALSE(m[C::RoundCombo].Visible);
    EXPECT_EQ(m.Params.StripLsbs, 3);
    EXPECT_FALSE(m[C::StripTxt].Visible);
}

TEST_F(Pass, CalculateThenGenerateRunStates) {
    // Calculate needs no file name but Generate does, so both are offered only once FnInp holds a
    // name.
    Type(C::FnInp, "/tmp/fir.v");
    EXPECT_TRUE(m.CalculateOffered());
    EXPECT_TRUE(m.GenerateOffered());

    // During a run every input control and both buttons are disabled. WriteModule records that
    // this run writes no module.
    m.StartRun(RunAction::Calculate);
    EXPECT_FALSE(m.Params.WriteModule);
    EXPECT_FALSE(m[C::CoefInp].Enabled);
    EXPECT_FALSE(m[C::FormatCombo].Enabled);
    EXPECT_FALSE(m[C::FnBut].Enabled);
    EXPECT_FALSE(m[C::CalcBut].Enabled);
    EXPECT_FALSE(m[C::GenBut].Enabled);
    FinishRun(C::CalcBut);
    // After Calculate only Generate is offered, and the report shows 3 half-adder halves as 1.5.
    EXPECT_EQ(m.RunState, kRunStateCalculated);
    EXPECT_FALSE(m[C::CalcBut].Visible);
    EXPECT_TRUE(m.GenerateOffered());
    EXPECT_TRUE(m[C::CoefInp].Enabled);
    EXPECT_TRUE(ReportShown());
    EXPECT_EQ(m[C::HaCnt].Text, "1.5");
    EXPECT_EQ(m[C::ARes].Text, "0.0033855");
    EXPECT_EQ(m[C::PRes].Text, "2.45");

    // A text-only setting keeps the state; a calculation parameter offers both again.
    Type(C::FnInp, "/tmp/other.v");
    EXPECT_EQ(m.RunState, kRunStateCalculated);
    EXPECT_TRUE(ReportShown());
    Type(C::LvlInp, "12");
    EXPECT_EQ(m.RunState, kRunStateChanged);
    EXPECT_TRUE(m.CalculateOffered());
    EXPECT_TRUE(m.GenerateOffered());
    EXPECT_TRUE(ReportHidden());

    // Generate also works from the Changed state. Afterwards neither button is offered until
    // something changes.
    FinishRun(C::GenBut);
    EXPECT_TRUE(m.Params.WriteModule);
    EXPECT_EQ(m.RunState, kRunStateGenerated);
    EXPECT_FALSE(m[C::CalcBut].Visible);
    EXPECT_FALSE(m[C::GenBut].Visible);
    EXPECT_TRUE(ReportShown());
    // A text-only change after Generate falls back to Calculated. Generate is offered again, and
    // the report stays.
    Type(C::OutInp, "y");
    EXPECT_EQ(m.RunState, kRunStateCalculated);
    EXPECT_FALSE(m[C::CalcBut].Visible);
    EXPECT_TRUE(m.GenerateOffered());
    EXPECT_TRUE(ReportShown());

    // A pass without sender always starts over, but keeps the ratio shown.
    m[C::IntInp].Text = "9";
    m.Validate();
    EXPECT_EQ(m.RunState, kRunStateChanged);
    EXPECT_EQ(m[C::IntInp].Text, "9");
    EXPECT_TRUE(ReportHidden());
}

// The square root of the coefficient count is written only when a new list is typed into
// the coefficient edit; a ratio that comes with the list (settings read at start, a
// command line, a chosen file, another edit left) survives, so saved settings rebuild the
// same module.
TEST(InternalStripRatio, OnlyANewTypedListWritesTheSquareRoot) {
    // Each case sets both texts behind the model, then runs one pass with the sender its source
    // would use.
    struct Case {
        const char* What;
        std::optional<ControlId> Sender; // the pass that follows the new texts
        const char* List;
        const char* Ratio;
        const char* Want;
    };
    const Case cases[] = {
        {"settings read at start", std::nullopt, "1,2,3,4,5,6,7,8,9", "0", "0"},
        {"settings read at start, a fraction", std::nullopt, "1,2,3,4", "0.25", "0.25"},
        {"the list typed", C::CoefInp, "1,2,3,4,5,6,7,8,9", "0", "3.00"},
        {"another edit left", C::LvlInp, "1,2,3,4,5,6,7,8,9", "0", "0"},
        {"a run ended", C::GenBut, "1,2,3,4", "5", "5"},
    };
    for (const Case& c : cases) {
        ControlModel m;
        m.Validate(); // the window's defaults
        m[C::CoefInp].Text = c.List;
        m[C::IntInp].Text = c.Ratio;
        // Only a CoefInp pass with a list that differs from the stored one replaces the ratio.
        // sqrt(9) is written as 3.00.
        m.Validate(c.Sender);
        EXPECT_EQ(m[C::IntInp].Text, c.Want) << c.What;
    }
    // The list typed again unchanged keeps a ratio typed since; a new one replaces it.
    ControlModel m;
    m.Validate();
    EXPECT_EQ(m[C::IntInp].Text, "3.32"); // the default list's 11 coefficients
    m[C::IntInp].Text = "0";
    // The ratio pass stores 0. Retyping the same list finds it equal to the stored one and leaves
    // the ratio alone.
    m.Validate(C::IntInp);
    m.Validate(C::CoefInp);
    EXPECT_EQ(m[C::IntInp].Text, "0");
    m[C::CoefInp].Text = "1,2*";
    // "1,2*" expands to 1,2,1. Three coefficients give sqrt(3) = 1.732, written as 1.73.
    m.Validate(C::CoefInp);
    EXPECT_EQ(m[C::IntInp].Text, "1.73");
    EXPECT_DOUBLE_EQ(m.Params.InternalStripRatio, 1.73);
}

TEST_F(Pass, AbortedRunReturnsToTheEditableState) {
    Type(C::FnInp, "fir.v");
    FinishRun(C::CalcBut);
    // Aborting after a finished Calculate still returns to Changed. The earlier report is dropped,
    // and both buttons are offered.
    m.StartRun(RunAction::Generate);
    m.AbortRun();
    EXPECT_EQ(m.RunState, kRunStateChanged);
    EXPECT_TRUE(m[C::CoefInp].Enabled);
    EXPECT_TRUE(m.CalculateOffered());
    EXPECT_TRUE(m.GenerateOffered());
    EXPECT_TRUE(ReportHidden());
}

TEST_F(Pass, EqualSequenceStoresNothing) {
    Type(C::CoefInp, "1,2*");
    EXPECT_EQ(m[C::IntInp].Text, "1.73");
    FinishRun(C::CalcBut);
    m[C::IntInp].Text = "1.73";
    // 1,2,1 equals the stored expansion of 1,2*, so nothing is stored. The text stays as typed,
    // the state stays Calculated, and the ratio is not rewritten.
    Type(C::CoefInp, "1,2,1");
    EXPECT_EQ(m[C::CoefInp].Text, "1,2,1");
    EXPECT_EQ(m.RunState, kRunStateCalculated);
    EXPECT_EQ(m[C::IntInp].Text, "1.73");
    // An empty entry refuses the list. The coefficients keep the last accepted values, the DC
    // label is hidden, and the state still drops to Changed.
    Type(C::CoefInp, "1 ,2,, 1");
    EXPECT_TRUE(m[C::CoefInp].Red);
    EXPECT_EQ(m[C::CoefInp].Text, "1 ,2,, 1");
    EXPECT_FALSE(m[C::DCtxt].Visible);
    EXPECT_EQ(m.Params.Coefficients, (std::vector<int64_t>{1, 2, 1}));
    EXPECT_EQ(m.RunState, kRunStateChanged);
}

// A run's passes (without sender, the ratio typed, the one after the run) parse a list
// once; a new text, or parameters changed behind the edit, parse it again.
TEST_F(Pass, AListIsParsedOncePerText) {
    // ListParses is a running count, so the test compares it with the count left by SetUp's pass.
    const int64_t before = m.ListParses();
    Type(C::CoefInp, " 0x1f ; 7,*");
    EXPECT_EQ(m.ListParses(), before + 1);
    // The ratio pass, a senderless pass and both run passes all reuse the parse of the unchanged
    // text.
    Type(C::IntInp, "2");
    m.Validate();
    FinishRun(C::GenBut);
    EXPECT_EQ(m.ListParses(), before + 1);
    // The accepted text is rewritten: hex is upper-cased, ';' becomes ',' and spaces are dropped.
    // The lone '*' mirrors the whole list, last entry included, giving 31,7,7,31 with a positive
    // sum of 76.
    EXPECT_EQ(m[C::CoefInp].Text, "0x1F,7,*");
    EXPECT_EQ(m.Params.Coefficients, (std::vector<int64_t>{31, 7, 7, 31}));
    EXPECT_EQ(m.Params.PosCoefSum, 76);
    EXPECT_FALSE(m[C::CoefInp].Red);

    // Changing the coefficients behind the edit makes the next pass parse the text again and
    // restore them.
    m.Params.Coefficients = {1};
    m.Validate(C::MinInp);
    EXPECT_EQ(m.ListParses(), before + 2);
    EXPECT_EQ(m.Params.Coefficients, (std::vector<int64_t>{31, 7, 7, 31}));

    Type(C::CoefInp, "1,,2");
    Type(C::CoefInp, "1,,2");
    EXPECT_EQ(m.ListParses(), before + 4); // a refused list is read again at every pass
    EXPECT_TRUE(m[C::CoefInp].Red);
}

TEST_F(Pass, CostFiguresRefreshOrHideTheReportOnly) {
    Type(C::FnInp, "fir.v");
    FinishRun(C::GenBut);
    // An area overhead of 0 sets the area result to 0 and leaves the Generated state as it was,
    // since cost figures never touch the run state.
    Type(C::ARInp, "0");
    EXPECT_EQ(m[C::ARes].Text, "0");
    EXPECT_EQ(m.RunState, kRunStateGenerated);
    // A refused figure hides the whole report. A valid value typed later rebuilds it from the kept
    // counters.
    Type(C::InvPInp, "-1");
    EXPECT_TRUE(m[C::InvPInp].Red);
    EXPECT_TRUE(ReportHidden());
    EXPECT_EQ(m.RunState, kRunStateGenerated);
    Type(C::InvPInp, "0.03");
    EXPECT_TRUE(ReportShown());
    EXPECT_EQ(m[C::PRes].Text, "2.45");
    EXPECT_EQ(m[C::InvCnt].Text, "2");
    EXPECT_EQ(m[C::FfCnt].Text, "20");
}

TEST(CostReport, FromCountersAndFigures) {
    DesignParameters p;
    p.InvArea = 6, p.HaArea = 30, p.FaArea = 60, p.FfArea = 80, p.AreaOverhead = 1.5;
    p.InvPower = 0.03, p.HaPower = 0.06, p.FaPower = 0.07, p.FfPower = 0.08, p.PowerOverhead = 2;
    p.Decimation = 2;
    CostCounters c;
    c.Add(kInverter, 2, 2);
    c.Add(kHalfAdderHalf, 3, 3);
    c.Add(kFullAdder, 10, 10);
    c.Add(kFlipFlop, 20, 20);
    // Area: 2·6 + 1.5·30 + 10·60 + 20·80 = 2257, and times the overhead 1.5 that is 3385.5,
    // printed as 0.0033855.
    CostReport r = ComputeCostReport(p, c);
    EXPECT_EQ(r.InvCnt, "2");
    EXPECT_EQ(r.HaCnt, "1.5");
    EXPECT_EQ(r.FaCnt, "10");
    EXPECT_EQ(r.FfCnt, "20");
    EXPECT_EQ(r.ARes, "0.0033855");
    EXPECT_EQ(r.PRes, "2.45");
    // The half-adder count follows the cell argument of Add, not the rate, so a fourth half gives
    // 2.
    c.Add(kHalfAdderHalf, 1, 0);
    EXPECT_EQ(ComputeCostReport(p, c).HaCnt, "2");
    p.AreaOverhead = 0;
    EXPECT_EQ(ComputeCostReport(p, c).ARes, "0");
}

TEST_F(Pass, EnterMovesToTheNextEdit) {
    const std::pair<ControlId, ControlId> moves[] = {
        {C::CoefInp, C::MinInp},   {C::MinInp, C::MaxInp},  {C::MaxInp, C::AddInp},
        {C::AddInp, C::MulInp},    {C::MulInp, C::DecInp},  {C::DecInp, C::LvlInp},
        {C::LvlInp, C::LSBinp},    {C::LSBinp, C::MSBinp},  {C::MSBinp, C::IntInp},
        {C::IntInp, C::ClkInp},    {C::ClkInp, C::InInp},   {C::InInp, C::OutInp},
        {C::OutInp, C::RstInp},    {C::RstInp, C::CEinInp}, {C::CEinInp, C::CEoutInp},
        {C::CEoutInp, C::InvAInp}, {C::InvAInp, C::HaAInp}, {C::HaAInp, C::FaAInp},
        {C::FaAInp, C::FfAInp},    {C::FfAInp, C::ARInp},   {C::ARInp, C::InvPInp},
        {C::InvPInp, C::HaPInp},   {C::HaPInp, C::FaPInp},  {C::FaPInp, C::FfPInp},
        {C::FfPInp, C::PRInp},     {C::PRInp, C::FnInp},    {C::FnInp, C::CoefInp},
    };
    // Enter in each edit moves to the next one in tab order, wrapping from the file name back to
    // the list.
    for (auto [from, to] : moves) EXPECT_EQ(m.DoKey(from, '\r'), to) << Info(from).Name;
    // Keys other than Enter, and controls that are not edits, give no move.
    EXPECT_EQ(m.DoKey(C::CoefInp, 'a'), std::nullopt);
    EXPECT_EQ(m.DoKey(C::ARes, '\r'), std::nullopt);
    // With decimation 1 the output clock-enable edit is hidden, and Enter skips it.
    Type(C::DecInp, "1");
    EXPECT_EQ(m.DoKey(C::CEinInp, '\r'), C::InvAInp);
}

TEST_F(Pass, HiddenOutputClockEnableIsNeitherReadNorRefused) {
    Type(C::FnInp, "fir.v");
    // Decimation 1 hides the output clock-enable. A bad name typed there is then neither stored
    // nor a block on Generate, until decimating by 3 shows the field and refuses it.
    Type(C::DecInp, "1");
    EXPECT_FALSE(m[C::CEoutInp].Visible);
    EXPECT_FALSE(m[C::CEoutTxt].Visible);
    Type(C::CEoutInp, "bad name");
    EXPECT_TRUE(m.GenerateOffered());
    EXPECT_EQ(m.Params.CeOutName, "ce_out");
    Type(C::DecInp, "3");
    EXPECT_TRUE(m[C::CEoutInp].Red);
    EXPECT_FALSE(m.GenerateOffered());
    EXPECT_TRUE(m.CalculateOffered());
}

TEST_F(Pass, DisabledStateDuringARunKeepsHiddenClockEnable) {
    Type(C::DecInp, "1");
    // Enabled is set by hand so the test can see that StartRun leaves a hidden control untouched.
    m[C::CEoutInp].Enabled = true;
    m.StartRun(RunAction::Calculate);
    EXPECT_TRUE(m[C::CEoutInp].Enabled); // hidden: left alone
    EXPECT_FALSE(m[C::RoundCombo].Enabled);
    EXPECT_FALSE(m[C::SatCombo].Enabled);
    EXPECT_FALSE(m[C::RegChk].Enabled);
    EXPECT_FALSE(m[C::PortChk].Enabled);
}

TEST_F(Pass, NamesAreTrimmedAndRefusedWithReasons) {
    Type(C::FnInp, "fir.v");
    // Surrounding spaces are trimmed before the name is checked and stored.
    Type(C::ClkInp, " clk2 ");
    EXPECT_EQ(m[C::ClkInp].Text, "clk2");
    EXPECT_EQ(m.Params.ClockName, "clk2");
    // Reset is optional, so an empty name is accepted and stored.
    Type(C::RstInp, "");
    EXPECT_FALSE(m[C::RstInp].Red);
    EXPECT_EQ(m.Params.ResetName, "");
    // The clock name is required. An empty name is refused, and Params keeps the last accepted
    // "clk2".
    Type(C::ClkInp, "");
    EXPECT_TRUE(m[C::ClkInp].Red);
    EXPECT_EQ(m[C::ClkInp].Reason, "a name is needed");
    EXPECT_EQ(m.Params.ClockName, "clk2");
    Type(C::ClkInp, "9abc");
    EXPECT_EQ(m[C::ClkInp].Reason, "not a Verilog identifier: starts with a digit");
    Type(C::ClkInp, "reg");
    EXPECT_EQ(m[C::ClkInp].Reason, "reserved word in Verilog");
    Type(C::ClkInp, "pipeline_3_n");
    EXPECT_EQ(m[C::ClkInp].Reason, "name used inside the generated module");
    // Bad names refuse Generate only.
    EXPECT_TRUE(m.CalculateOffered());
    EXPECT_FALSE(m.GenerateOffered());
    Type(C::ClkInp, "clk");
    EXPECT_TRUE(m.GenerateOffered());
    EXPECT_TRUE(m.RefusedFields().empty());
}

TEST_F(Pass, PortNamesMustDiffer) {
    Type(C::FnInp, "fir.v");
    // A clash refuses both fields, each naming the other port. Params keeps the earlier input
    // name.
    Type(C::InInp, "clk");
    EXPECT_TRUE(m[C::ClkInp].Red);
    EXPECT_TRUE(m[C::InInp].Red);
    EXPECT_EQ(m[C::ClkInp].Reason, "same name as the input port");
    EXPECT_EQ(m[C::InInp].Reason, "same name as the clock port");
    EXPECT_EQ(m.Params.InputName, "in");
    EXPECT_FALSE(m.GenerateOffered());
    Type(C::InInp, "CLK"); // case-sensitive: a different name
    EXPECT_TRUE(m.GenerateOffered());
    // Two empty optional names do not clash; a hidden CE-out name does not count.
    Type(C::RstInp, "");
    Type(C::CEinInp, "");
    EXPECT_TRUE(m.GenerateOffered());
    // A CE-out name that clashes with the output port is reported on CE-out only. Once decimation
    // 1 hides that field, the clash no longer counts.
    Type(C::CEoutInp, "out");
    EXPECT_EQ(m[C::CEoutInp].Reason, "same name as the output port");
    Type(C::DecInp, "1");
    EXPECT_TRUE(m.GenerateOffered());
    EXPECT_FALSE(m[C::OutInp].Red);
}

TEST_F(Pass, EmptyOutputClockEnableRefusedWhileDecimating) {
    Type(C::FnInp, "fir.v");
    // A name of only spaces trims to empty. That is refused while the design decimates and
    // accepted once decimation is 1.
    Type(C::CEoutInp, "  ");
    EXPECT_TRUE(m[C::CEoutInp].Red);
    EXPECT_EQ(m[C::CEoutInp].Reason, "an output clock-enable name is needed when decimating");
    EXPECT_FALSE(m.GenerateOffered());
    EXPECT_TRUE(m.CalculateOffered());
    Type(C::DecInp, "1");
    EXPECT_TRUE(m.GenerateOffered());
}

TEST_F(Pass, IllegalModuleNameRefusesGenerateOnly) {
    for (const char* file : {"my-filter.v", "2tap.v", "out/", "wire.v", "a b.v"}) {
        // Each name is tried right after the accepted "ok.v", so OutputFile shows that a refused
        // name is never stored.
        Type(C::FnInp, "ok.v");
        Type(C::FnInp, file);
        EXPECT_TRUE(m[C::FnInp].Red) << file;
        EXPECT_FALSE(m[C::FnInp].Reason.empty()) << file;
        EXPECT_TRUE(m.CalculateOffered()) << file;
        EXPECT_FALSE(m.GenerateOffered()) << file;
        EXPECT_EQ(m.Params.OutputFile, "ok.v") << file;
    }
    Type(C::FnInp, "");
    EXPECT_FALSE(m[C::FnInp].Red);
    EXPECT_FALSE(m.GenerateOffered());
    // A path with backslashes and a legal base name is accepted.
    Type(C::FnInp, "C:\\designs\\fir_7.v");
    EXPECT_FALSE(m[C::FnInp].Red);
    EXPECT_TRUE(m.GenerateOffered());
}

TEST_F(Pass, ArithmeticBeyond64BitsIsRefusedAtItsCause) {
    auto expectRefused = [&](ControlId id, const std::string& reason) {
        EXPECT_TRUE(m[id].Red) << Info(id).Name;
        EXPECT_EQ(m[id].Reason, reason) << Info(id).Name;
        EXPECT_FALSE(m.CalculateOffered());
        EXPECT_FALSE(m.CalculationValid());
        EXPECT_FALSE(m[C::FullTxt].Visible);
    };
    // Coefficient sums.
    Type(C::CoefInp, "9223372036854775807,1");
    expectRefused(C::CoefInp, "sum of coefficients exceeds 64 bits");
    EXPECT_EQ(m.Params.DcGain, 512);
    // DC gain times factor.
    Type(C::CoefInp, "$4000000000000000");
    Type(C::MulInp, "2");
    expectRefused(C::MulInp, "DC gain times this factor exceeds 64 bits");
    EXPECT_FALSE(m[C::AddTxt].Visible);
    // Products of the range computation: 100 x 2^62.
    Type(C::MulInp, "0");
    Type(C::CoefInp, "100");
    // A range overflow is reported on both the input edit and the coefficient edit, each with its
    // own wording.
    Type(C::MaxInp, "$4000000000000000");
    expectRefused(C::MaxInp, "input range times coefficient sum exceeds 64 bits");
    expectRefused(C::CoefInp, "coefficient sum times input range exceeds 64 bits");
    // Additive term plus DC term.
    Type(C::CoefInp, "1");
    Type(C::MaxInp, "1");
    // The DC term is 1 × 2^62, and adding the additive term goes past 2^63 - 1, so both causes are
    // refused.
    Type(C::MulInp, "4611686018427387904");
    Type(C::AddInp, "$7000000000000000");
    expectRefused(C::AddInp, "additive term plus DC term exceeds 64 bits");
    expectRefused(C::MulInp, "additive term plus DC term exceeds 64 bits");
    // Width: 2^62 - 1 fits in 62 bits, 2^62 needs 63.
    Type(C::MulInp, "0");
    Type(C::AddInp, "0");
    Type(C::MaxInp, "$3FFFFFFFFFFFFFFF");
    EXPECT_EQ(m[C::FullTxt].Text, "62 bits full precision");
    EXPECT_TRUE(m.CalculateOffered());
    Type(C::MaxInp, "$4000000000000000");
    expectRefused(C::MaxInp, "output range needs 63 bits or more");
    expectRefused(C::CoefInp, "output range needs 63 bits or more");
    // The minimum input plays no part in this overflow and stays accepted.
    EXPECT_FALSE(m[C::MinInp].Red);
    // Mixed sign: -2^61 .. 2^61 - 1 fits, one more below does not.
    Type(C::MaxInp, "$1FFFFFFFFFFFFFFF");
    Type(C::MinInp, "-$2000000000000000");
    EXPECT_EQ(m.Params.FullWidth, 62);
    // As in ModelRange, the mixed width is len(2·max(-lo-1, hi) + 1). 2·(2^61 - 1) + 1 = 2^62 - 1
    // fits in 62 bits, but a lo one lower gives 2^62 + 1, which needs 63.
    Type(C::MinInp, "-$2000000000000001");
    expectRefused(C::MinInp, "output range needs 63 bits or more");
    // The additive term alone.
    Type(C::MinInp, "0");
    Type(C::MaxInp, "0");
    // With a zero input range the additive term alone is the output, and 2^62 needs 63 bits.
    Type(C::AddInp, "$4000000000000000");
    expectRefused(C::AddInp, "output range needs 63 bits or more");
    // Back to a normal set: everything accepted again.
    Type(C::AddInp, "0");
    Type(C::MaxInp, "1");
    EXPECT_TRUE(m.CalculateOffered());
    EXPECT_TRUE(m.RefusedFields().size() == 1); // only the missing file name
}

TEST_F(Pass, HugeStripCountsEndInNoBitsLeft) {
    // Strip counts near the int64 maximum give the no-bits text rather than wrapping to a positive
    // remainder.
    Type(C::LSBinp, "9223372036854775807");
    EXPECT_EQ(m[C::StripTxt].Text, "No bits left after stripping!");
    Type(C::MSBinp, "9223372036854775807");
    EXPECT_EQ(m[C::StripTxt].Text, "No bits left after stripping!");
    EXPECT_FALSE(m.CalculateOffered());
}

} // namespace
