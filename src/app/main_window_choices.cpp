// What Module options chose, on the main window: the status line, the FPGA cost in the
// place of the ASIC area and power rows, and the logic-level field the FPGA target leaves
// unused.
#include <QLabel>

#include "app/main_window.h"
#include "app/window_look.h"

namespace corvane {

using namespace look;

namespace {

using C = ControlId;

// The ASIC cost rows: cell areas and power with their results and units, and the heads of
// the columns only they fill.
constexpr ControlId kAsicRows[] = {C::Label34, C::ScorTxt, C::Label25, C::InvAInp, C::HaAInp,
                                   C::FaAInp,  C::FfAInp,  C::ARInp,   C::ARes,    C::SqmmTxt,
                                   C::Label26, C::InvPInp, C::HaPInp,  C::FaPInp,  C::FfPInp,
                                   C::PRInp,   C::PRes,    C::uWTxt,   C::MHzTxt};

QString FlipFlops(int64_t n) {
    return n == 1 ? QStringLiteral("1 flip-flop") : QStringLiteral("%1 flip-flops").arg(n);
}

} // namespace

QString TMain::StatusText(const ModuleChoices& choices, int roundingItem) {
    QStringList parts;
    parts << (choices.Interface == ModuleInterface::Axis ? QStringLiteral("AXI4-Stream")
                                                         : QStringLiteral("Clock enables"));
    if (choices.Target == Target::Fpga)
        parts << QStringLiteral("FPGA %1, adder depth %2")
                     .arg(choices.FpgaFamily == FpgaFamily::Xc7 ? QStringLiteral("xc7")
                                                                : QStringLiteral("generic"))
                     .arg(choices.MaxAdderDepth);
    else
        parts << QStringLiteral("ASIC cells");
    if (roundingItem == 0)
        parts << (choices.Convergent ? QStringLiteral("rounding ties to even")
                                     : QStringLiteral("rounding ties up"));
    else
        parts << QStringLiteral("truncation");
    if (choices.Testbench) parts << QStringLiteral("testbench %1 samples").arg(choices.Samples);
    return parts.join(QStringLiteral("  \u00b7  "));
}

const QString& TMain::LevelsUnusedTip() {
    static const QString tip = QStringLiteral(
        "Not used by the FPGA target: its registers follow the max adder depth (Module options)");
    return tip;
}

void TMain::ShowModuleChoices() {
    const ModuleChoices& m = choices_.Module;
    const QString status = StatusText(m, model_[C::RoundCombo].ItemIndex);
    statusTxt_->setToolTip(status);

    const bool fpga = m.Target == Target::Fpga;
    if (fpga) {
        for (ControlId id : kAsicRows) Widget(id)->hide();
        Widget(C::LvlInp)->setEnabled(false);
        Widget(C::LvlInp)->setToolTip(LevelsUnusedTip());
        Widget(C::Label9)->setEnabled(false);
    } else {
        Widget(C::Label9)->setEnabled(true);
    }
    // The figures belong to the report shown; before a run the row says what it will hold.
    const bool figures = fpga && fpgaCost_ && model_[C::ARes].Visible;
    fpgaTxt_[0]->setHidden(!fpga);
    if (figures) {
        const FpgaCostEstimate& c = *fpgaCost_;
        fpgaTxt_[0]->setText(QStringLiteral("xc7 cost: %1 LUTs, %2 CARRY4, %3 (estimated)")
                                 .arg(c.Xc7Luts)
                                 .arg(c.Xc7Carry4)
                                 .arg(FlipFlops(c.Xc7FlipFlops)));
        // An xc7 module instantiates Xilinx primitives: no iCE40 figures.
        fpgaTxt_[1]->setText(
            QStringLiteral("iCE40 cost: %1 SB_LUT4, %2 SB_CARRY, %3, %4 logic cells (estimated)")
                .arg(c.Ice40Luts)
                .arg(c.Ice40CarryBits)
                .arg(FlipFlops(c.Ice40FlipFlops))
                .arg(c.Ice40LogicCells));
    } else {
        fpgaTxt_[0]->setText(
            QStringLiteral("FPGA cost: Calculate estimates LUTs, carry logic and flip-flops"));
    }
    fpgaTxt_[1]->setHidden(!figures || m.FpgaFamily == FpgaFamily::Xc7);
}

} // namespace corvane
