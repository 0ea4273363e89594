// Random texts through every parser and through whole validation passes: nothing may
// crash or hang, and every edit ends either accepted with a text that parses back to
// the stored value, or red with a reason.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "params/coefficient_list.h"
#include "params/control_model.h"
#include "params/field_parsers.h"

using namespace corvane;
using C = ControlId;

namespace {

// Seeded generator for test texts; the same seed replays the same sequence, so a failing input
// comes back on every run.
class TextSource {
  public:
    explicit TextSource(uint64_t seed) : rng_(seed) {}

    // Returns a value in 0..n-1; every caller here passes a count of at least 1.
    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    std::string Junk(size_t maxLen) {
        // Besides digits, signs, separators and letters, the alphabet holds a tab and two bytes
        // above 127, so the parsers also see non-ASCII input.
        static const std::string alphabet = "0123456789 +-$xX,;*.eEaAfFzZ_\t\x80\xff";
        static const char* pieces[] = {"0x",   "$",    "-",  "*",    ",",  "wire",
                                       "fifo", "sum1", "_n", "nxt_", "E9", "9223372036854775807",
                                       "  ",   "/",    ".v"};
        std::string s;
        // The target length is drawn from 0..maxLen inclusive, so empty texts occur. Pieces can
        // overshoot it: with length 3 and size 2, appending "9223372036854775807" gives 21
        // characters.
        size_t len = Below(maxLen + 1);
        while (s.size() < len) {
            // One step in four appends a whole piece rather than a single character.
            if (Below(4) == 0)
                s += pieces[Below(std::size(pieces))];
            else
                s += alphabet[Below(alphabet.size())];
        }
        return s;
    }

    std::string Integer() {
        static const char* prefixes[] = {"", "-", "+", "$", "-$", "0x", "-0X", " "};
        // Shifting a full 64-bit draw right by 0..63 bits spreads the size from one digit up to
        // 20-digit values beyond the int64 range, so overflow is exercised.
        std::string digits = std::to_string(rng_() >> Below(64));
        // Prefixes are combined freely with decimal digits, giving texts such as "-0X4096" or
        // "-$17".
        return prefixes[Below(std::size(prefixes))] + digits;
    }

    std::string Real() {
        std::uniform_real_distribution<double> d(-4, 4);
        // std::to_string prints a double in fixed form with six decimals, for example "-1.250000",
        // so the text contains a '.' under the default C locale.
        std::string s = std::to_string(d(rng_));
        // One time in four an exponent from -20 to 19 is appended.
        if (Below(4) == 0) s += "e" + std::to_string(int(Below(40)) - 20);
        // One time in four the decimal point becomes a comma, testing comma-separated reals.
        if (Below(4) == 0) s[s.find('.')] = ',';
        return s;
    }

    std::string Name() {
        static const char* names[] = {"clk",    "in", "out",  "reset_n",  "ce_in",
                                      "ce_out", "x",  "wire", "fifo_2_n", "9a",
                                      "Clk",    "",   " y ",  "HA"};
        return names[Below(std::size(names))];
    }

    std::string Coefficients() {
        // One list in six starts with "*".
        std::string s = Below(6) == 0 ? "*" : "";
        size_t n = 1 + Below(6);
        for (size_t i = 0; i < n; ++i) {
            // Entries are separated either by "," or by " ; ".
            if (i) s += Below(2) ? "," : " ; ";
            // Two entries in three are plain values in -1000..1000; the rest come from Integer()
            // with its prefixes and huge magnitudes.
            s += Below(3) ? std::to_string(int(Below(2001)) - 1000) : Integer();
        }
        // s is never empty here because n is at least 1. A trailing "*" or ",*" is added only when
        // the list has no leading "*".
        if (s[0] != '*' && Below(4) == 0) s += Below(2) ? "*" : ",*";
        return s;
    }

  private:
    std::mt19937_64 rng_;
};

// Over 40000 inputs, each parser either accepts and writes a normal text that parses back to the
// same value, or refuses with a reason.
TEST(Fuzz, ParsersAcceptOnlyWhatParsesBackTheSame) {
    TextSource src(1);
    for (int i = 0; i < 40000; ++i) {
        // Odd rounds use junk; rounds with i % 4 == 2 use Integer() and rounds with i % 4 == 0 use
        // Real().
        std::string input = i % 2 ? src.Junk(24) : (i % 4 ? src.Integer() : src.Real());

        for (IntegerMode mode :
             {IntegerMode::AnyRange, IntegerMode::NonNegative, IntegerMode::Positive}) {
            // The parsers take the text by reference and may rewrite it into normal form, so each
            // mode works on a fresh copy and input stays intact for messages.
            std::string text = input;
            Diagnostic reason;
            int64_t value = 0;
            if (ParseInteger(text, value, mode, &reason)) {
                std::string again = text;
                int64_t second = 0;
                // The second parse passes no reason pointer, which also covers that call form.
                ASSERT_TRUE(ParseInteger(again, second, mode)) << input << " -> " << text;
                ASSERT_EQ(second, value) << input;
            } else {
                ASSERT_FALSE(reason.What.empty()) << input;
            }
        }
        for (bool nonNegative : {false, true}) {
            std::string text = input;
            Diagnostic reason;
            double value = 0;
            if (ParseReal(text, value, nonNegative, &reason)) {
                // Infinities and NaN must never count as accepted.
                ASSERT_TRUE(std::isfinite(value));
                std::string again = text;
                // Starting at 1 rather than 0 keeps an untouched output from matching a parsed
                // zero.
                double second = 1;
                ASSERT_TRUE(ParseReal(again, second, nonNegative)) << input << " -> " << text;
                ASSERT_EQ(second, value) << input;
            } else {
                ASSERT_FALSE(reason.What.empty()) << input;
            }
        }
        // Two rounds in three use a generated coefficient list, the third uses junk.
        std::string list = i % 3 ? src.Coefficients() : src.Junk(30);
        CoefficientListResult r = ParseCoefficientText(list);
        if (r.Ok) {
            CoefficientListResult again = ParseCoefficientText(r.Text);
            ASSERT_TRUE(again.Ok) << list << " -> " << r.Text;
            // The normal text must be a fixed point: parsing it again gives the same text and
            // coefficients.
            ASSERT_EQ(again.Text, r.Text);
            ASSERT_EQ(again.Coefficients, r.Coefficients);
            ASSERT_FALSE(r.Coefficients.empty());
        } else {
            ASSERT_FALSE(r.Problem.What.empty()) << list;
        }
        // Name checks must not crash on any byte; an accepted name is an identifier.
        std::string name = TrimSpaces(input);
        if (SignalNameProblem(name, true).empty() && !name.empty()) {
            ASSERT_FALSE(name[0] >= '0' && name[0] <= '9');
            ASSERT_FALSE(IsVerilogReservedWord(name));
        }
        (void)OutputFileProblem(input);
    }
}

// Checks one edit after a pass: accepted with a text that parses to the stored value,
// or red with a reason.
void CheckEdit(const ControlModel& m, ControlId id) {
    const Control& c = m[id];
    const DesignParameters& p = m.Params;
    // Hidden controls are not checked.
    if (!c.Visible) return;
    SCOPED_TRACE(std::string(Info(id).Name) + " = \"" + c.Text + "\"");
    if (c.Red) {
        ASSERT_FALSE(c.Reason.empty());
        return;
    }
    // An empty output file name is not red, but it carries the reason "no output file name".
    if (id == C::FnInp) {
        if (c.Text.empty()) {
            ASSERT_EQ(c.Reason, "no output file name");
        } else {
            ASSERT_TRUE(c.Reason.empty());
            ASSERT_EQ(p.OutputFile, c.Text);
        }
        return;
    }
    ASSERT_TRUE(c.Reason.empty());
    // The ASSERTs inside these lambdas and inside CheckEdit only leave the function, so the caller
    // has to check HasFatalFailure.
    auto integer = [&](int64_t stored, IntegerMode mode) {
        std::string t = c.Text;
        int64_t v = 0;
        ASSERT_TRUE(ParseInteger(t, v, mode));
        ASSERT_EQ(v, stored);
    };
    auto real = [&](double stored, bool nonNegative) {
        std::string t = c.Text;
        double v = 0;
        ASSERT_TRUE(ParseReal(t, v, nonNegative));
        ASSERT_EQ(v, stored);
    };
    auto name = [&](const std::string& stored) { ASSERT_EQ(c.Text, stored); };
    switch (id) {
    case C::CoefInp: {
        CoefficientListResult r = ParseCoefficientText(c.Text);
        ASSERT_TRUE(r.Ok);
        ASSERT_EQ(r.Text, c.Text);
        ASSERT_EQ(r.Coefficients, p.Coefficients);
        // The stored DC gain equals the sum of the negative and positive coefficient sums.
        ASSERT_EQ(r.NegCoefSum + r.PosCoefSum, p.DcGain);
        break;
    }
    case C::MinInp:
        integer(p.InputMin, IntegerMode::AnyRange);
        break;
    case C::MaxInp:
        integer(p.InputMax, IntegerMode::AnyRange);
        break;
    case C::AddInp:
        integer(p.AddTerm, IntegerMode::AnyRange);
        break;
    case C::DecInp:
        integer(p.Decimation, IntegerMode::Positive);
        break;
    case C::LvlInp:
        integer(p.MaxLevels, IntegerMode::Positive);
        break;
    case C::LSBinp:
        integer(p.StripLsbs, IntegerMode::NonNegative);
        break;
    case C::MSBinp:
        integer(p.StripMsbs, IntegerMode::NonNegative);
        break;
    case C::MulInp:
        real(p.DcGainFactor, false);
        break;
    case C::IntInp:
        real(p.InternalStripRatio, true);
        break;
    case C::InvAInp:
        real(p.InvArea, true);
        break;
    case C::HaAInp:
        real(p.HaArea, true);
        break;
    case C::FaAInp:
        real(p.FaArea, true);
        break;
    case C::FfAInp:
        real(p.FfArea, true);
        break;
    case C::ARInp:
        real(p.AreaOverhead, true);
        break;
    case C::InvPInp:
        real(p.InvPower, true);
        break;
    case C::HaPInp:
        real(p.HaPower, true);
        break;
    case C::FaPInp:
        real(p.FaPower, true);
        break;
    case C::FfPInp:
        real(p.FfPower, true);
        break;
    case C::PRInp:
        real(p.PowerOverhead, true);
        break;
    case C::ClkInp:
        name(p.ClockName);
        break;
    case C::InInp:
        name(p.InputName);
        break;
    case C::OutInp:
        name(p.OutputName);
        break;
    case C::RstInp:
        name(p.ResetName);
        break;
    case C::CEinInp:
        name(p.CeInName);
        break;
    case C::CEoutInp:
        name(p.CeOutName);
        break;
    default:
        // Any control in InputEdits without a case here fails the test.
        FAIL() << "unexpected edit";
    }
}

// Over 20000 rounds of random edits and passes, every edit must end accepted with a consistent
// stored value or refused with a reason, and valid parameter sets must keep their width and DC
// invariants.
TEST(Fuzz, ValidationPassesLeaveEveryEditAcceptedOrExplained) {
    TextSource src(2);
    ControlModel m;
    // The first pass validates the defaults, so later single-field passes start from a validated
    // model.
    m.Validate();
    int validPasses = 0;
    for (int round = 0; round < 20000; ++round) {
        // Change a few controls, mostly with plausible texts.
        size_t edits = 1 + src.Below(4);
        for (size_t k = 0; k < edits; ++k) {
            ControlId id = InputEdits()[src.Below(InputEdits().size())];
            std::string text;
            switch (src.Below(5)) {
            case 0:
                text = src.Junk(20);
                break;
            case 1:
                text = src.Integer();
                break;
            case 2:
                text = src.Real();
                break;
            case 3:
                text = src.Name();
                break;
            default:
                // Otherwise coefficient lists get a generated list, and other controls a digit
                // 0..7.
                text = id == C::CoefInp ? src.Coefficients() : std::to_string(src.Below(8));
            }
            // File names override the chosen text: half the time a name plus ".v", which may be
            // ".v" alone or " y .v", otherwise short junk.
            if (id == C::FnInp) text = src.Below(2) ? src.Name() + ".v" : src.Junk(12);
            m[id].Text = text;
        }
        // Mend most refused edits, so that valid sets come up as well.
        for (ControlId id : InputEdits())
            if ((m[id].Red || m[C::StripTxt].RedFont) && src.Below(3) != 0)
                m[id].Text = id == C::FnInp ? "fir.v" : Info(id).Default;
        m[C::RoundCombo].ItemIndex = int(src.Below(2));
        m[C::SatCombo].ItemIndex = int(src.Below(2));
        m[C::FormatCombo].ItemIndex = int(src.Below(2));
        m[C::RegChk].Checked = src.Below(2);
        m[C::PortChk].Checked = src.Below(2);

        // One round in six runs a full validation, one tries a run, and the rest validate a single
        // random control. The run case falls through when neither action is offered.
        switch (src.Below(6)) {
        case 0:
            m.Validate();
            break;
        case 1:
            if (m.CalculateOffered() || m.GenerateOffered()) {
                // Generation is chosen only when offered, and then half the time.
                m.StartRun(m.GenerateOffered() && src.Below(2) ? RunAction::Generate
                                                               : RunAction::Calculate);
                // Counter values are added between StartRun and EndRun, as a run would add them.
                m.Counters.Add(kFullAdder, int64_t(src.Below(100)), int64_t(src.Below(100)));
                m.EndRun();
                break;
            }
            [[fallthrough]];
        default:
            m.Validate(InputEdits()[src.Below(InputEdits().size())]);
        }

        for (ControlId id : InputEdits()) {
            CheckEdit(m, id);
            // Stops the whole test after a fatal failure inside CheckEdit, since its ASSERT only
            // returned from that function.
            if (HasFatalFailure()) return;
        }
        // Offering generation requires both generation and calculation to be valid.
        if (m.GenerateOffered()) {
            ASSERT_TRUE(m.GenerationValid());
            ASSERT_TRUE(m.CalculationValid());
        }
        if (m.CalculationValid()) {
            ++validPasses;
            const DesignParameters& p = m.Params;
            ASSERT_LE(p.FullWidth, 62);
            // Stripped bits must leave at least one bit: LSBs below the full width, and MSBs below
            // what remains after the LSBs are stripped.
            if (p.StripLsbs > 0 || p.StripMsbs > 0) {
                ASSERT_LT(p.StripLsbs, p.FullWidth);
                ASSERT_LT(p.StripMsbs, p.FullWidth - p.StripLsbs);
            }
            ASSERT_EQ(m[C::FullTxt].Visible, p.FullWidth > 0);
            ASSERT_TRUE(m[C::DCtxt].Visible);
            ASSERT_EQ(m[C::DCtxt].Text, "DC gain=" + std::to_string(p.DcGain));
            ASSERT_EQ(ComputeDcTerm(p.DcGain, p.DcGainFactor), p.DcTerm);
        }
        // Every refused field must carry a non-empty reason.
        for (const auto& [id, reason] : m.RefusedFields()) ASSERT_FALSE(reason.empty());
    }
    // The texts are plausible often enough that valid sets are reached, not only refusals.
    EXPECT_GT(validPasses, 200);
}

} // namespace
