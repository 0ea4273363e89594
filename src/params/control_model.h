#pragma once
// The design form: every field's text and state as plain data, and the handlers that act
// on them: the validation pass, the Enter-key navigation DoKey, the output-range
// computation and the start and end of a run. No pixel and no caption is known here: the
// Qt window labels and places the controls (app/control_captions.h, app/control_layout.h)
// and mirrors this model onto widgets; the command-line tool fills the fields and reads
// the results; both therefore behave identically.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "params/design_parameters.h"
#include "params/field_parsers.h"

namespace corvane {

// Every control of the main window, in layout order.
enum class ControlId : uint8_t {
    Label1,
    CoefInp,
    Label7,
    Label8,
    Label3,
    MinInp,
    Label4,
    MaxInp,
    Label5,
    DCtxt,
    Label2,
    AddInp,
    Label6,
    MulInp,
    AddTxt,
    Label20,
    DecInp,
    Label9,
    LvlInp,
    Label10,
    Label11,
    FullTxt,
    Label13,
    LSBinp,
    Label14,
    ByTxt,
    RoundCombo,
    StripTxt,
    Label15,
    MSBinp,
    Label16,
    SatCombo,
    RegChk,
    Label19,
    IntInp,
    Label17,
    PortChk,
    Label33,
    Label21,
    Label22,
    Label23,
    Label24,
    Label31,
    CEoutTxt,
    Label18,
    ClkInp,
    InInp,
    OutInp,
    RstInp,
    CEinInp,
    CEoutInp,
    Label27,
    Label28,
    Label29,
    Label30,
    Label34,
    ScorTxt,
    Label25,
    InvAInp,
    HaAInp,
    FaAInp,
    FfAInp,
    ARInp,
    ARes,
    SqmmTxt,
    Label26,
    InvPInp,
    HaPInp,
    FaPInp,
    FfPInp,
    PRInp,
    PRes,
    uWTxt,
    MHzTxt,
    CntTxt,
    InvCnt,
    HaCnt,
    FaCnt,
    FfCnt,
    CalcBut,
    Label12,
    FormatCombo,
    FnInp,
    FnBut,
    GenBut,
    Count
};
inline constexpr size_t kControlCount = static_cast<size_t>(ControlId::Count);

enum class ControlKind : uint8_t { Label, Edit, CheckBox, ComboBox, Button };

// What a control is and holds at the start; fixed for the program's life. Its caption,
// where the window places it and how it draws it are the window's own
// (app/control_captions.h, app/control_layout.h).
struct ControlInfo {
    ControlId Id;
    const char* Name; // the control's name, e.g. "CoefInp"
    ControlKind Kind;
    // The text the form holds at the start: an edit's default, "x" for a label whose text
    // the validation pass writes; empty for the rest, whose texts the form never reads.
    const char* Default;
    int TabOrder;      // -1: not in the tab order
    bool ReadOnly;     // result edits: read-only, no tab stop
    bool HasDoKey;     // edits whose Enter key moves to the next edit
    uint8_t ItemCount; // drop-down lists: how many items; else 0
};

// The state of one control that the handlers read or write.
struct Control {
    std::string Text; // edit text, or the text the pass writes into a label
    bool Visible = true;
    bool Enabled = true;
    bool Red = false;     // edits: red background (refused value)
    bool RedFont = false; // labels: red font colour
    bool Checked = false; // check boxes
    int ItemIndex = -1;   // drop-down lists: selected item (their Text is unused); -1 none
    std::string Reason;   // why the value is refused; empty when accepted (tool tip / CLI)
};

const ControlInfo& Info(ControlId id);
// By name, e.g. "LSBinp"; nullopt for an unknown name.
std::optional<ControlId> FindControl(std::string_view name);
// The input edits in tab order (those with DoKey).
const std::vector<ControlId>& InputEdits();

// Field operations: parse an edit, store a valid value, write the normalised text back,
// colour the edit and set its reason, and update the pass's flags (`changed` is only ever
// set, `valid` only ever cleared). `refusal`, when not empty, refuses an otherwise
// acceptable name with that reason (duplicate port name, missing clock-enable name).
void IntegerField(Control& edit, IntegerMode mode, int64_t& field, bool& changed, bool& valid);
void RealField(Control& edit, bool nonNegative, double& field, bool& changed, bool& valid);
void NameField(Control& edit, bool emptyAllowed, std::string& field, bool& changed, bool& valid,
               std::string_view refusal = {});

// DcGain x factor rounded to the nearest integer, halves to even, computed exactly;
// nullopt when it leaves the signed 64-bit range or the factor is not finite.
std::optional<int64_t> ComputeDcTerm(int64_t dcGain, double factor);

// Bit length: how often x can be halved while it stays above 0; 0 for 0 and negatives.
uint8_t BitLength(int64_t x);

// What a run does: count the cells only, or also write the module.
enum class RunAction : uint8_t { Calculate, Generate };

class ControlModel {
  public:
    ControlModel(); // controls at the window's defaults, every parameter zero, RunState 0

    // Puts every control back to its state at the start (texts, selected items,
    // visibility: the four derived-value labels hidden with "x"). Parameters untouched.
    void ResetControls();

    Control& operator[](ControlId id) { return controls_[static_cast<size_t>(id)]; }
    const Control& operator[](ControlId id) const { return controls_[static_cast<size_t>(id)]; }

    DesignParameters Params;
    CostCounters Counters;
    RunStateValue RunState = kRunStateChanged;

    // The validation pass. `sender`: the field that was left or the choice that was
    // made; nullopt after reading the settings or choosing a file; GenBut after a run.
    // Only a pass sent by CoefInp with a new valid list writes the square root of the
    // coefficient count into IntInp.
    void Validate(std::optional<ControlId> sender = std::nullopt);

    // Enter ('\r') in an input edit: the edit that gets the focus (the caller moves the focus,
    // which runs the pass for the edit that was left). nullopt: the key is not consumed.
    std::optional<ControlId> DoKey(ControlId edit, char key) const;
    // The edit after `edit` in the input tab order, skipping hidden ones, wrapping around.
    ControlId NextEdit(ControlId edit) const;

    // Output range and widths from the stored parameters. A range whose arithmetic
    // leaves the signed 64-bit range or that needs 63 bits or more is refused: the causing
    // edits turn red with a reason, the derived fields keep their values, result false.
    bool ComputeOutputRange();

    // Start of a run: sets WriteModule for Generate and disables the inputs. The caller
    // then starts the run (on the window's worker, or at once).
    void StartRun(RunAction action);
    // Enables (with a pass sent by GenBut) or disables the inputs around a run.
    void SetInputsEnabled(bool enabled);
    // End of a run: RunState 2 after Generate, 1 after Calculate; then the inputs are
    // enabled again, which runs the pass and shows the report.
    void EndRun();
    // A run that failed or was cancelled: its counts are incomplete, so nothing counts as
    // calculated (RunState 0, both actions offered again, report hidden); inputs enabled.
    void AbortRun();

    // Results of the last pass.
    bool CalculationValid() const { return calcValid_; } // Valid at the Calculate decision
    bool GenerationValid() const { return genValid_; }   // Valid at the Generate decision
    bool CalculateOffered() const;                       // CalcBut visible and enabled
    bool GenerateOffered() const;                        // GenBut visible and enabled

    // Every visible control with a reason, in layout order: the refused edits, an empty
    // output file name and StripTxt with "No bits left after stripping!".
    std::vector<std::pair<ControlId, std::string>> RefusedFields() const;

    // How often the coefficient list was parsed: once per new text, however many passes
    // run over it.
    int64_t ListParses() const { return listParses_; }

  private:
    void SetVisible(ControlId id, bool visible) { (*this)[id].Visible = visible; }
    void Refuse(ControlId id, std::string reason);
    bool ParseCoefficientList(bool& changed, bool& valid);

    std::array<Control, kControlCount> controls_;
    bool calcValid_ = false;
    bool genValid_ = false;
    // The last list parsed: its normalised text (what the edit then holds) and the
    // coefficients it gave. A pass whose edit and parameters still hold them skips the
    // parse, which a long list makes the dearest step of a pass.
    bool listKnown_ = false;
    std::string knownListText_;
    std::vector<int64_t> knownList_;
    int64_t listParses_ = 0;
};

} // namespace corvane
