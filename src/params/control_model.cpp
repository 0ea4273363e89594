/*
 * Holds the state of a filter generator's input form. A static table gives each control its kind,
 * default text and tab order, while ControlModel holds each control's live text, visibility,
 * colour and refusal reason. Validate is the central pass: it reads every edit into
 * DesignParameters through the field helpers and turns bad text red with a reason. It also derives
 * the DC term and output range, decides which labels, buttons and results show, and moves RunState
 * back when anything changed since the last run. StartRun, then EndRun or AbortRun, lock the
 * inputs around a run and unlock them with a fresh validation.
 */
#include "params/control_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "params/bit_count.h"
#include "params/coefficient_list.h"
#include "params/cost_report.h"
#include "params/derive.h"
#include "params/number_format.h"

namespace corvane {
namespace {

using C = ControlId;
using K = ControlKind;
using Int128 = __int128;

// Info reads the row at the index of an id's numeric value, while the constructor fills rows in
// call order. So the add calls must come in the same order as the ControlId values.
struct InfoTable {
    std::array<ControlInfo, kControlCount> Rows{};
    InfoTable();
};

InfoTable::InfoTable() {
    size_t n = 0;
    auto add = [&](C id, const char* name, K kind, const char* text, int tab = -1) {
        ControlInfo& r = Rows[n++];
        r = ControlInfo{id, name, kind, text, tab, false, false, 0};
        // Only edits with a tab position below 35 advance on Enter. The read-only results, at tabs
        // 35 to 40, also have the flag cleared explicitly in result.
        r.HasDoKey = kind == K::Edit && tab >= 0 && tab < 35;
        return &r;
    };
    // A label whose text the pass writes starts with "x"; the others show the window's
    // captions.
    auto label = [&](C id, const char* name, const char* text = "") {
        return add(id, name, K::Label, text);
    };
    auto edit = [&](C id, const char* name, const char* text, int tab) {
        return add(id, name, K::Edit, text, tab);
    };
    auto result = [&](C id, const char* name, int tab) {
        ControlInfo* r = add(id, name, K::Edit, "", tab);
        r->ReadOnly = true;
        r->HasDoKey = false;
        return r;
    };
    auto combo = [&](C id, const char* name, int tab) {
        ControlInfo* r = add(id, name, K::ComboBox, "", tab);
        // Each combo box here holds two items. Validate treats index 0 as rounding, saturation or
        // Unix line ends.
        r->ItemCount = 2;
        return r;
    };

    label(C::Label1, "Label1");
    // The default list expands to 11 coefficients: 3,0,-25,0,150,256,150,0,-25,0,3.
    edit(C::CoefInp, "CoefInp", "3,0,-25,0,150,256*", 0);
    label(C::Label7, "Label7");
    label(C::Label8, "Label8");
    label(C::Label3, "Label3");
    edit(C::MinInp, "MinInp", "0", 1);
    label(C::Label4, "Label4");
    edit(C::MaxInp, "MaxInp", "1", 2);
    label(C::Label5, "Label5");
    label(C::DCtxt, "DCtxt", "x");
    label(C::Label2, "Label2");
    edit(C::AddInp, "AddInp", "0", 3);
    label(C::Label6, "Label6");
    edit(C::MulInp, "MulInp", "-0.5", 4);
    label(C::AddTxt, "AddTxt", "x");
    label(C::Label20, "Label20");
    edit(C::DecInp, "DecInp", "2", 5);
    label(C::Label9, "Label9");
    edit(C::LvlInp, "LvlInp", "30", 6);
    label(C::Label10, "Label10");
    label(C::Label11, "Label11");
    label(C::FullTxt, "FullTxt", "x");
    label(C::Label13, "Label13");
    edit(C::LSBinp, "LSBinp", "0", 7);
    label(C::Label14, "Label14");
    label(C::ByTxt, "ByTxt");
    combo(C::RoundCombo, "RoundCombo", 8);
    label(C::StripTxt, "StripTxt", "x");
    label(C::Label15, "Label15");
    edit(C::MSBinp, "MSBinp", "0", 9);
    label(C::Label16, "Label16");
    combo(C::SatCombo, "SatCombo", 10);
    add(C::RegChk, "RegChk", K::CheckBox, "", 11);
    label(C::Label19, "Label19");
    // The ratio the default list is given: the square root of its 11 coefficients.
    edit(C::IntInp, "IntInp", "3.32", 12);
    label(C::Label17, "Label17");
    add(C::PortChk, "PortChk", K::CheckBox, "", 13);
    label(C::Label33, "Label33");
    label(C::Label21, "Label21");
    label(C::Label22, "Label22");
    label(C::Label23, "Label23");
    label(C::Label24, "Label24");
    label(C::Label31, "Label31");
    label(C::CEoutTxt, "CEoutTxt");
    label(C::Label18, "Label18");
    edit(C::ClkInp, "ClkInp", "clk", 14);
    edit(C::InInp, "InInp", "in", 15);
    edit(C::OutInp, "OutInp", "out", 16);
    edit(C::RstInp, "RstInp", "reset_n", 17);
    edit(C::CEinInp, "CEinInp", "ce_in", 18);
    edit(C::CEoutInp, "CEoutInp", "ce_out", 19);
    label(C::Label27, "Label27");
    label(C::Label28, "Label28");
    label(C::Label29, "Label29");
    label(C::Label30, "Label30");
    label(C::Label34, "Label34");
    label(C::ScorTxt, "ScorTxt");
    label(C::Label25, "Label25");
    edit(C::InvAInp, "InvAInp", "6", 20);
    edit(C::HaAInp, "HaAInp", "30", 21);
    edit(C::FaAInp, "FaAInp", "60", 22);
    edit(C::FfAInp, "FfAInp", "80", 23);
    edit(C::ARInp, "ARInp", "1.5", 24);
    // Results get tab positions after every input, so they never take part in the Enter order.
    result(C::ARes, "ARes", 35);
    label(C::SqmmTxt, "SqmmTxt");
    label(C::Label26, "Label26");
    edit(C::InvPInp, "InvPInp", "0.03", 25);
    edit(C::HaPInp, "HaPInp", "0.06", 26);
    edit(C::FaPInp, "FaPInp", "0.07", 27);
    edit(C::FfPInp, "FfPInp", "0.08", 28);
    edit(C::PRInp, "PRInp", "2", 29);
    result(C::PRes, "PRes", 36);
    label(C::uWTxt, "uWTxt");
    label(C::MHzTxt, "MHzTxt");
    label(C::CntTxt, "CntTxt");
    result(C::InvCnt, "InvCnt", 37);
    result(C::HaCnt, "HaCnt", 38);
    result(C::FaCnt, "FaCnt", 39);
    result(C::FfCnt, "FfCnt", 40);
    add(C::CalcBut, "CalcBut", K::Button, "", 30);
    label(C::Label12, "Label12");
    combo(C::FormatCombo, "FormatCombo", 31);
    edit(C::FnInp, "FnInp", "", 32);
    add(C::FnBut, "FnBut", K::Button, "", 33);
    add(C::GenBut, "GenBut", K::Button, "", 34);
}

// A function-local static, built on the first call and shared from then on.
const InfoTable& Table() {
    static const InfoTable table;
    return table;
}

// The two outcomes every field operation shares: a refused edit turns red with its
// reason and clears the pass's validity; an accepted one stores the value (noting a
// change) and shows the normalised text.
void RefuseEdit(Control& edit, std::string why, bool& valid) {
    valid = false;
    edit.Red = true;
    edit.Reason = std::move(why);
}

// changed is set only when the stored value differs. The edit still shows the normalised text when
// the value is unchanged.
template <class T>
void AcceptEdit(Control& edit, std::string text, T& field, T value, bool& changed) {
    if (field != value) changed = true;
    field = std::move(value);
    edit.Text = std::move(text);
    edit.Red = false;
    edit.Reason.clear();
}

// With checkDcTerm set, a factor that parses but whose product with the DC gain leaves int64 is
// refused just like a parse error.
void RealFieldChecked(Control& edit, bool nonNegative, double& field, bool& changed, bool& valid,
                      int64_t dcGainForCheck, bool checkDcTerm) {
    std::string text = edit.Text;
    double value = 0.0;
    Diagnostic why;
    bool ok = ParseReal(text, value, nonNegative, &why);
    if (ok && checkDcTerm && !ComputeDcTerm(dcGainForCheck, value)) {
        ok = false;
        why.What = "DC gain times this factor exceeds 64 bits";
    }
    if (!ok) return RefuseEdit(edit, std::move(why.What), valid);
    AcceptEdit(edit, text, field, value, changed);
}

// For example, PluralBits(1, " after stripping") gives "1 bit after stripping", and a count of 2
// gives "2 bits after stripping".
std::string PluralBits(int64_t n, const char* tail) {
    return std::to_string(n) + " bit" + (n == 1 ? "" : "s") + tail;
}

} // namespace

const ControlInfo& Info(ControlId id) {
    return Table().Rows[static_cast<size_t>(id)];
}

// A linear search by name over the table; ComputeOutputRange uses it to map a diagnostic's option
// name to its edit.
std::optional<ControlId> FindControl(std::string_view name) {
    for (const ControlInfo& r : Table().Rows)
        if (name == r.Name) return r.Id;
    return std::nullopt;
}

const std::vector<ControlId>& InputEdits() {
    // Built once: the edits that Enter moves between, sorted by tab order, which NextEdit cycles
    // through.
    static const std::vector<ControlId> edits = [] {
        std::vector<ControlId> v;
        for (const ControlInfo& r : Table().Rows)
            if (r.HasDoKey) v.push_back(r.Id);
        std::sort(v.begin(), v.end(),
                  [](ControlId a, ControlId b) { return Info(a).TabOrder < Info(b).TabOrder; });
        return v;
    }();
    return edits;
}

// On refusal, the stored field keeps its previous value and the edit keeps its text; only validity
// is cleared.
void IntegerField(Control& edit, IntegerMode mode, int64_t& field, bool& changed, bool& valid) {
    std::string text = edit.Text;
    int64_t value = 0;
    Diagnostic why;
    if (!ParseInteger(text, value, mode, &why)) return RefuseEdit(edit, std::move(why.What), valid);
    AcceptEdit(edit, text, field, value, changed);
}

void RealField(Control& edit, bool nonNegative, double& field, bool& changed, bool& valid) {
    RealFieldChecked(edit, nonNegative, field, changed, valid, 0, false);
}

void NameField(Control& edit, bool emptyAllowed, std::string& field, bool& changed, bool& valid,
               std::string_view refusal) {
    // The trimmed name becomes both the stored value and the shown text. A problem with the name
    // itself takes precedence over the caller's refusal, such as a clash with another port.
    std::string name = TrimSpaces(edit.Text);
    std::string why = SignalNameProblem(name, emptyAllowed);
    if (why.empty()) why = refusal;
    if (!why.empty()) return RefuseEdit(edit, why, valid);
    AcceptEdit(edit, name, field, name, changed);
}

// Returns dcGain times factor rounded to the nearest integer, with ties to even, worked out
// exactly. It returns nullopt when the factor is not finite or the result leaves int64.
std::optional<int64_t> ComputeDcTerm(int64_t dcGain, double factor) {
    if (!std::isfinite(factor)) return std::nullopt;
    if (factor == 0.0 || dcGain == 0) return 0;
    // factor = mantissa * 2^exponent exactly, with a 53-bit integer mantissa.
    int exponent = 0;
    double fraction = std::frexp(factor, &exponent);
    // frexp gives a fraction of magnitude in [0.5, 1), so scaling by 2^53 yields the exact integer
    // mantissa. For example, a factor of -0.5 gives a mantissa of -2^52 and an exponent of -53;
    // with a DC gain of 1024 the product is -2^62, and shifting by 53 gives -512.
    auto mantissa = static_cast<int64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    Int128 product = Int128(dcGain) * mantissa; // below 2^116 in magnitude
    Int128 result = 0;
    if (exponent >= 0) {
        // The left shift happens only while the product times 2^exponent stays within 63 bits of
        // magnitude.
        if (BitLength128(Abs128(product)) + exponent > 63) return std::nullopt;
        result = product << exponent;
    } else {
        int shift = -exponent;
        if (shift > 120) return 0;          // below one half
        Int128 quotient = product >> shift; // floor
        Int128 remainder = product - (quotient << shift);
        Int128 half = Int128(1) << (shift - 1);
        // Rounds half to even, with the remainder in [0, 2^shift) compared against half the
        // divisor. With product 3 and shift 1, the quotient 1 is odd, so it becomes 2. With
        // product 5, the quotient 2 is even, so it stays 2.
        if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
        result = quotient;
    }
    if (!FitsInt64(result)) return std::nullopt;
    return static_cast<int64_t>(result);
}

// Zero and negative values give 0. A positive value gives its count of significant bits; for
// example, 5 gives 3.
uint8_t BitLength(int64_t x) {
    return x > 0 ? BitLength128(x) : 0;
}

ControlModel::ControlModel() {
    ResetControls();
}

// Combo boxes select their first item; other controls have no selection. The four computed labels
// start hidden until a valid pass fills them.
void ControlModel::ResetControls() {
    for (const ControlInfo& r : Table().Rows) {
        Control& c = (*this)[r.Id];
        c = Control{};
        c.Text = r.Default;
        c.ItemIndex = r.Kind == ControlKind::ComboBox ? 0 : -1;
    }
    for (ControlId id : {C::DCtxt, C::AddTxt, C::FullTxt, C::StripTxt}) SetVisible(id, false);
}

// A reason that is already set is kept, so the first reason recorded for a control is the one
// shown.
void ControlModel::Refuse(ControlId id, std::string reason) {
    Control& c = (*this)[id];
    c.Red = true;
    if (c.Reason.empty()) c.Reason = std::move(reason);
}

// The last normalised text and its list are cached. When the edit still shows that text and the
// parameters still hold that list, the parse is skipped.
bool ControlModel::ParseCoefficientList(bool& changed, bool& valid) {
    Control& edit = (*this)[C::CoefInp];
    // The normalised text parses to itself: parsing it again would change nothing.
    if (listKnown_ && edit.Text == knownListText_ && Params.Coefficients == knownList_) {
        edit.Red = false;
        edit.Reason.clear();
        return true;
    }
    // listParses_ counts the parses actually done. The cache is cleared before parsing, so a
    // refused list leaves it invalid.
    ++listParses_;
    listKnown_ = false;
    CoefficientListResult r = ParseCoefficientText(edit.Text);
    if (!r.Ok) {
        RefuseEdit(edit, r.Problem.What, valid);
        return false;
    }
    // Only a different expanded list counts as a change. Retyping "1,2,1" as "1,2*" leaves changed
    // alone, but the edit still shows the new normalised text.
    if (r.Coefficients != Params.Coefficients) {
        Params.Coefficients = std::move(r.Coefficients);
        DeriveCoefficientSums(Params); // the parser has checked that they fit
        changed = true;
    }
    edit.Text = std::move(r.Text);
    knownListText_ = edit.Text;
    knownList_ = Params.Coefficients;
    listKnown_ = true;
    edit.Red = false;
    edit.Reason.clear();
    return true;
}

// Each diagnostic names an option, and a control with that name is turned red with the
// diagnostic's reason.
bool ControlModel::ComputeOutputRange() {
    const Derivation d = DeriveOutputRange(Params);
    for (const Diagnostic& blame : d.Blamed)
        if (const std::optional<ControlId> edit = FindControl(blame.Option))
            Refuse(*edit, blame.What);
    return d.Ok;
}

// An empty sender means a full pass, which counts as a change from the outset.
void ControlModel::Validate(std::optional<ControlId> sender) {
    DesignParameters& p = Params;
    auto& self = *this;
    bool changed = !sender.has_value();
    bool valid = true;

    ParseCoefficientList(changed, valid);
    // A new list typed into its edit starts the ratio at the square root of its length.
    // Any other pass keeps the ratio shown: settings read at start, by the command line or
    // after a chosen file hold the user's own value, which must rebuild the same module.
    if (valid && changed && sender == C::CoefInp)
        self[C::IntInp].Text = FormatFixed2(std::sqrt(static_cast<double>(p.Coefficients.size())));
    // The DC gain label shows only while the list is valid.
    SetVisible(C::DCtxt, valid);
    if (valid) self[C::DCtxt].Text = "DC gain=" + FormatInteger(p.DcGain);

    // The factor is refused when its product with the current DC gain leaves 64 bits.
    RealFieldChecked(self[C::MulInp], false, p.DcGainFactor, changed, valid, p.DcGain, true);
    SetVisible(C::AddTxt, valid);
    // Every pass, valid or not; a stored factor that no longer fits the new gain has
    // already refused the pass.
    if (std::optional<int64_t> term = ComputeDcTerm(p.DcGain, p.DcGainFactor)) {
        p.DcTerm = *term;
    } else {
        valid = false;
        if (!self[C::MulInp].Red) Refuse(C::MulInp, "DC gain times this factor exceeds 64 bits");
    }
    if (valid) self[C::AddTxt].Text = "so add " + FormatInteger(p.DcTerm);

    // Each field helper runs even after an earlier one failed, so every edit gets its own red
    // state and reason in a single pass.
    IntegerField(self[C::MinInp], IntegerMode::AnyRange, p.InputMin, changed, valid);
    IntegerField(self[C::MaxInp], IntegerMode::AnyRange, p.InputMax, changed, valid);
    IntegerField(self[C::AddInp], IntegerMode::AnyRange, p.AddTerm, changed, valid);

    // The LSB and MSB counts use their own flags, so the rounding and saturation combos appear
    // whenever their own count is valid and above zero, whatever the rest of the form holds.
    bool lsbOk = true;
    IntegerField(self[C::LSBinp], IntegerMode::NonNegative, p.StripLsbs, changed, lsbOk);
    if (!lsbOk) valid = false;
    bool lsbShown = lsbOk && p.StripLsbs > 0;
    SetVisible(C::ByTxt, lsbShown);
    SetVisible(C::RoundCombo, lsbShown);
    if (lsbShown) self[C::RoundCombo].Enabled = true;
    // The combo is read even while hidden, so the stored choice survives when it disappears.
    bool round = self[C::RoundCombo].ItemIndex == 0;
    if (round != p.RoundOutput) changed = true;
    p.RoundOutput = round;

    // The output range is derived only when every field read so far is valid.
    if (valid && !ComputeOutputRange()) valid = false;
    SetVisible(C::FullTxt, valid && p.FullWidth > 0);
    if (valid) self[C::FullTxt].Text = PluralBits(p.FullWidth, " full precision");

    bool msbOk = true;
    IntegerField(self[C::MSBinp], IntegerMode::NonNegative, p.StripMsbs, changed, msbOk);
    // Summed in 128 bits, because each count may be as large as int64 allows.
    Int128 total = Int128(p.StripMsbs) + p.StripLsbs;
    if (!msbOk) valid = false;
    Control& strip = self[C::StripTxt];
    strip.Visible = valid && total > 0;
    strip.Reason.clear();
    if (strip.Visible) {
        Int128 remaining = Int128(p.FullWidth) - total;
        // For example, 20 full-precision bits with 4 LSBs and 16 MSBs stripped leave 0 bits, which
        // is refused. With 15 MSBs stripped instead, the label shows "1 bit after stripping".
        if (remaining <= 0) {
            valid = false;
            strip.Text = "No bits left after stripping!";
            strip.RedFont = true;
            strip.Reason = strip.Text;
        } else {
            strip.Text = PluralBits(static_cast<int64_t>(remaining), " after stripping");
            strip.RedFont = false;
        }
    }
    bool msbShown = msbOk && p.StripMsbs > 0;
    SetVisible(C::SatCombo, msbShown);
    if (msbShown) self[C::SatCombo].Enabled = true;
    bool saturate = self[C::SatCombo].ItemIndex == 0;
    if (saturate != p.SaturateOutput) changed = true;
    p.SaturateOutput = saturate;

    bool registered = self[C::RegChk].Checked;
    if (registered != p.RegisteredOutput) changed = true;
    p.RegisteredOutput = registered;

    RealField(self[C::IntInp], true, p.InternalStripRatio, changed, valid);
    IntegerField(self[C::DecInp], IntegerMode::Positive, p.Decimation, changed, valid);
    IntegerField(self[C::LvlInp], IntegerMode::Positive, p.MaxLevels, changed, valid);

    // Any change, or an invalid form, sends the run state back to changed. Calculate then
    // reappears and the old results are hidden.
    if (changed || !valid) RunState = kRunStateChanged;
    Control& calc = self[C::CalcBut];
    calc.Visible = RunState == kRunStateChanged;
    // Calculate is offered only when everything above is valid. calcValid_ records this before the
    // file and port settings, which shape only the written text, are read.
    if (calc.Visible) calc.Enabled = valid;
    calcValid_ = valid;

    // Settings that shape only the written text.
    Control& file = self[C::FnInp];
    // A module name given apart from the file leaves the file's name free.
    std::string fileProblem =
        p.ModuleName.empty() || file.Text.empty() ? OutputFileProblem(file.Text) : std::string();
    // The file name is checked only when no separate module name is set or the edit is empty. An
    // empty file name blocks generating without turning red, but its reason is still kept.
    if (file.Text.empty()) {
        if (!p.OutputFile.empty()) changed = true;
        p.OutputFile.clear();
        valid = false;
        file.Red = false;
        file.Reason = fileProblem;
    } else if (!fileProblem.empty()) {
        if (file.Text != p.OutputFile) changed = true;
        valid = false;
        file.Red = true;
        file.Reason = fileProblem;
    } else {
        if (file.Text != p.OutputFile) changed = true;
        p.OutputFile = file.Text;
        file.Red = false;
        file.Reason.clear();
    }

    // Check box and combo settings set changed only when their value differs from the stored one.
    // FormatCombo index 0 means Unix line ends.
    bool portDecls = self[C::PortChk].Checked;
    if (portDecls != p.PortDeclsInList) changed = true;
    p.PortDeclsInList = portDecls;
    bool unix = self[C::FormatCombo].ItemIndex == 0;
    if (unix != p.UnixLineEnds) changed = true;
    p.UnixLineEnds = unix;

    // Port names must differ from each other; the output clock enable exists only when
    // decimating, and then it needs a name.
    bool ceOut = p.Decimation > 1;
    struct Port {
        ControlId Edit;
        const char* Role;
        std::string Name;
        bool Active;
    };
    Port ports[6] = {
        {C::ClkInp, "clock", {}, true},
        {C::InInp, "input", {}, true},
        {C::OutInp, "output", {}, true},
        {C::RstInp, "reset", {}, true},
        {C::CEinInp, "input clock-enable", {}, true},
        {C::CEoutInp, "output clock-enable", {}, ceOut},
    };
    // Names are trimmed before they are compared, matching what NameField stores.
    for (Port& port : ports) port.Name = TrimSpaces(self[port.Edit].Text);
    std::string refusals[6];
    // Each active, non-empty name is compared with every other active port. Both ports of a
    // clashing pair are refused, and each reason names the other port's role. The output clock
    // enable takes part only when decimating.
    for (int i = 0; i < 6; ++i) {
        if (!ports[i].Active || ports[i].Name.empty()) continue;
        for (int j = 0; j < 6; ++j) {
            if (j != i && ports[j].Active && ports[j].Name == ports[i].Name) {
                refusals[i] = std::string("same name as the ") + ports[j].Role + " port";
                break;
            }
        }
    }
    if (ceOut && ports[5].Name.empty())
        refusals[5] = "an output clock-enable name is needed when decimating";
    NameField(self[C::ClkInp], false, p.ClockName, changed, valid, refusals[0]);
    NameField(self[C::InInp], false, p.InputName, changed, valid, refusals[1]);
    NameField(self[C::OutInp], false, p.OutputName, changed, valid, refusals[2]);
    // Reset and input clock-enable names may be empty; clock, input and output names may not.
    NameField(self[C::RstInp], true, p.ResetName, changed, valid, refusals[3]);
    NameField(self[C::CEinInp], true, p.CeInName, changed, valid, refusals[4]);
    SetVisible(C::CEoutTxt, ceOut);
    SetVisible(C::CEoutInp, ceOut);
    // The output clock-enable edit is read only when decimating; otherwise its stored name is left
    // as it was.
    if (ceOut) NameField(self[C::CEoutInp], true, p.CeOutName, changed, valid, refusals[5]);

    // A change to the file or port settings drops a generated run back to calculated. The counts
    // stay valid and shown, and Generate is offered again.
    if ((changed || !valid) && RunState == kRunStateGenerated) RunState = kRunStateCalculated;
    Control& gen = self[C::GenBut];
    // Generate shows until a module has been generated for the current settings.
    gen.Visible = RunState < kRunStateGenerated;
    if (gen.Visible) gen.Enabled = valid;
    genValid_ = valid;

    // Cost fields use their own flags. A bad area or power value hides the results but blocks
    // neither button.
    bool showResults = RunState > kRunStateChanged;
    // Results are recomputed after a run, because SetInputsEnabled passes GenBut as the sender.
    // They are also recomputed while they are hidden, or when an area or power value changes,
    // since RealField sets this flag then.
    bool refreshResults = sender == C::GenBut || !self[C::CntTxt].Visible;
    RealField(self[C::InvAInp], true, p.InvArea, refreshResults, showResults);
    RealField(self[C::HaAInp], true, p.HaArea, refreshResults, showResults);
    RealField(self[C::FaAInp], true, p.FaArea, refreshResults, showResults);
    RealField(self[C::FfAInp], true, p.FfArea, refreshResults, showResults);
    RealField(self[C::InvPInp], true, p.InvPower, refreshResults, showResults);
    RealField(self[C::HaPInp], true, p.HaPower, refreshResults, showResults);
    RealField(self[C::FaPInp], true, p.FaPower, refreshResults, showResults);
    RealField(self[C::FfPInp], true, p.FfPower, refreshResults, showResults);
    RealField(self[C::ARInp], true, p.AreaOverhead, refreshResults, showResults);
    RealField(self[C::PRInp], true, p.PowerOverhead, refreshResults, showResults);
    for (ControlId id : {C::CntTxt, C::ScorTxt, C::SqmmTxt, C::uWTxt, C::MHzTxt, C::InvCnt,
                         C::HaCnt, C::FaCnt, C::FfCnt, C::ARes, C::PRes})
        SetVisible(id, showResults);
    if (refreshResults && showResults) {
        CostReport report = ComputeCostReport(p, Counters);
        self[C::InvCnt].Text = report.InvCnt;
        self[C::HaCnt].Text = report.HaCnt;
        self[C::FaCnt].Text = report.FaCnt;
        self[C::FfCnt].Text = report.FfCnt;
        self[C::ARes].Text = report.ARes;
        self[C::PRes].Text = report.PRes;
    }
}

// Cycles forward through the Enter edits in tab order, skipping hidden ones. An edit not in the
// list, or one with no other visible edit, stays where it is.
ControlId ControlModel::NextEdit(ControlId edit) const {
    const std::vector<ControlId>& order = InputEdits();
    auto it = std::find(order.begin(), order.end(), edit);
    if (it == order.end()) return edit;
    size_t i = static_cast<size_t>(it - order.begin());
    for (size_t step = 1; step <= order.size(); ++step) {
        ControlId next = order[(i + step) % order.size()];
        if ((*this)[next].Visible) return next;
    }
    return edit;
}

std::optional<ControlId> ControlModel::DoKey(ControlId edit, char key) const {
    // Only Enter, in an edit that has HasDoKey, moves focus; every other key gives nullopt.
    if (key != '\r' || !Info(edit).HasDoKey) return std::nullopt;
    return NextEdit(edit);
}

void ControlModel::StartRun(RunAction action) {
    // Records whether the run writes the module; EndRun reads this to choose the run state.
    Params.WriteModule = action == RunAction::Generate;
    SetInputsEnabled(false);
}

void ControlModel::SetInputsEnabled(bool enabled) {
    for (ControlId id :
         {C::CoefInp, C::MinInp,  C::MaxInp,     C::AddInp,   C::MulInp,  C::DecInp, C::LvlInp,
          C::LSBinp,  C::MSBinp,  C::RegChk,     C::IntInp,   C::PortChk, C::ClkInp, C::InInp,
          C::OutInp,  C::RstInp,  C::CEinInp,    C::CEoutInp, C::InvAInp, C::HaAInp, C::FaAInp,
          C::FfAInp,  C::InvPInp, C::HaPInp,     C::FaPInp,   C::FfPInp,  C::ARInp,  C::PRInp,
          C::FnInp,   C::FnBut,   C::FormatCombo}) {
        if (id == C::CEoutInp && !(*this)[id].Visible) continue; // a hidden one keeps its state
        (*this)[id].Enabled = enabled;
    }
    // Unlocking reruns validation with GenBut as the sender, which restores the buttons, combos
    // and result visibility and refreshes the counts.
    if (enabled) {
        Validate(C::GenBut);
        return;
    }
    (*this)[C::RoundCombo].Enabled = false;
    (*this)[C::SatCombo].Enabled = false;
    // While locked, both combos and both buttons are disabled and most result fields are hidden.
    for (ControlId id :
         {C::CntTxt, C::SqmmTxt, C::InvCnt, C::HaCnt, C::FaCnt, C::FfCnt, C::ARes, C::PRes})
        SetVisible(id, false);
    (*this)[C::CalcBut].Enabled = false;
    (*this)[C::GenBut].Enabled = false;
}

void ControlModel::EndRun() {
    // A Generate run ends as generated and a Calculate run as calculated, so Validate shows only
    // the buttons still needed.
    RunState = Params.WriteModule ? kRunStateGenerated : kRunStateCalculated;
    SetInputsEnabled(true);
}

void ControlModel::AbortRun() {
    // An aborted run counts as no run at all, so Calculate is offered again.
    RunState = kRunStateChanged;
    SetInputsEnabled(true);
}

// A button counts as offered only when it is both shown and enabled, the state Validate leaves it
// in.
bool ControlModel::CalculateOffered() const {
    const Control& c = (*this)[C::CalcBut];
    return c.Visible && c.Enabled;
}

bool ControlModel::GenerateOffered() const {
    const Control& c = (*this)[C::GenBut];
    return c.Visible && c.Enabled;
}

// Lists the visible controls that have a reason, in table order. An empty file name's reason is
// included even though that edit is not red.
std::vector<std::pair<ControlId, std::string>> ControlModel::RefusedFields() const {
    std::vector<std::pair<ControlId, std::string>> out;
    for (const ControlInfo& r : Table().Rows) {
        const Control& c = (*this)[r.Id];
        if (c.Visible && !c.Reason.empty()) out.emplace_back(r.Id, c.Reason);
    }
    return out;
}

} // namespace corvane
