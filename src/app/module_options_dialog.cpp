/*
 * Builds a form dialog that edits a ModuleChoices value. The constructor seeds each widget from
 * the initial choices, and Choices reads every widget back into a new ModuleChoices when the
 * caller asks. Each two-entry combo box maps index 1 to one enum value and index 0 to the other,
 * both when seeded and when read back, so the entry order and both mappings must change together.
 * Two signal connections keep dependent fields in step while the dialog is open: the sample count
 * follows the testbench box, and the adder depth and family follow the target.
 */
#include "app/module_options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/dialog_parts.h"

namespace corvane {

// A function-local static built on the first call, so the returned reference stays valid for the
// rest of the program.
const QString& ModuleOptionsDialog::Title() {
    static const QString title = QStringLiteral("Module options");
    return title;
}

ModuleOptionsDialog::ModuleOptionsDialog(const ModuleChoices& initial, QWidget* parent)
    : QDialog(parent) {
    NameDialog(*this, Title(), QStringLiteral("ModuleOptionsDialog"));

    // Index 1 stands for AXI4-Stream, and any other interface value starts on index 0. Choices
    // maps index 0 back to Enable.
    interface_ = NamedComboBox(
        this, QStringLiteral("InterfaceBox"),
        {QStringLiteral("Clock enables"), QStringLiteral("AXI4-Stream")},
        initial.Interface == ModuleInterface::Axis ? 1 : 0,
        QStringLiteral("AXI4-Stream: a top module with valid/ready handshakes around the filter"));

    bench_ = NamedCheckBox(
        this, QStringLiteral("BenchBox"), QStringLiteral("Also write &testbench and vectors"),
        initial.Testbench,
        QStringLiteral(
            "A self-checking testbench <module>_tb (for AXI4-Stream a stream source and sink) "
            "and the stimulus and expected outputs as hexadecimal"));
    // The lower bound of 1 means the sample count read back by Choices is at least 1. Both bounds
    // and the initial value are narrowed to int because the spin box holds ints.
    samples_ = NamedSpinBox(this, QStringLiteral("SamplesBox"), 1,
                            static_cast<int>(kMaxBenchSamples), static_cast<int>(initial.Samples),
                            QStringLiteral("Input samples the testbench and the vectors hold"));

    // The rounding list keeps its two entries (the settings file's format); ties to even
    // refine its rounding.
    convergent_ = NamedCheckBox(
        this, QStringLiteral("ConvergentBox"),
        QStringLiteral("Round ties to &even (convergent rounding)"), initial.Convergent,
        QStringLiteral("With stripped LSBs rounded: a value exactly halfway goes to the even "
                       "neighbour, so the mean error is 0 instead of half a step up; needs the "
                       "internal strip ratio 0"));

    target_ = NamedComboBox(
        this, QStringLiteral("TargetBox"),
        {QStringLiteral("ASIC cells"), QStringLiteral("FPGA carry-chain adders")},
        initial.Target == Target::Fpga ? 1 : 0,
        QStringLiteral("ASIC cells: sums of half and full adder cells, registers placed by the "
                       "logic levels; FPGA carry-chain adders: a tree of word-level adders that "
                       "synthesis maps onto carry chains"));
    // A depth of 0 is within range and, as the tooltip says, puts no register inside the sum.
    depth_ =
        NamedSpinBox(this, QStringLiteral("AdderDepthBox"), 0,
                     static_cast<int>(kMaxAdderDepthValue), static_cast<int>(initial.MaxAdderDepth),
                     QStringLiteral("FPGA: adders between registers; 0: no register inside "
                                    "the sum (the logic-level limit is not used)"));

    // Index 1 is Xc7 here and in Choices. Every other family starts on the generic entry.
    family_ = NamedComboBox(
        this, QStringLiteral("FamilyBox"),
        {QStringLiteral("Generic (two-input adders)"),
         QStringLiteral("Xilinx 7 series (three-input adders)")},
        initial.FpgaFamily == FpgaFamily::Xc7 ? 1 : 0,
        QStringLiteral("FPGA: two-input adders that any synthesis maps, or three-input adders "
                       "written as LUT6_2 and CARRY4 primitives for Xilinx 7 series"));

    language_ = NamedComboBox(
        this, QStringLiteral("LanguageBox"),
        {QStringLiteral("Verilog-2005"), QStringLiteral("VHDL-93 (ASIC cells)")},
        initial.Language == HdlLanguage::Vhdl ? 1 : 0,
        QStringLiteral("The language of the module and its testbench; VHDL takes no port name "
                       "it reserves (in, out) or that differs from another only in case"));

    auto* note = new QLabel(QStringLiteral("Written beside the module: <module>_tb.v (_tb.vhd "
                                           "in VHDL), <module>.in.hex and <module>.out.hex"),
                            this);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);

    QDialogButtonBox* buttons = OkCancelButtons(*this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Interface"), interface_);
    form->addRow(bench_);
    form->addRow(QStringLiteral("Test &samples"), samples_);
    form->addRow(convergent_);
    form->addRow(QStringLiteral("Tar&get"), target_);
    form->addRow(QStringLiteral("Max adder &depth"), depth_);
    form->addRow(QStringLiteral("FPGA &family"), family_);
    form->addRow(QStringLiteral("&Language"), language_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);

    // The initial state is set by hand because toggled fires only on later changes. Without this
    // line, a dialog opened with the testbench off would still let the count be edited.
    samples_->setEnabled(initial.Testbench);
    connect(bench_, &QCheckBox::toggled, samples_, &QWidget::setEnabled);
    // The depth and the family are the FPGA target's alone.
    depth_->setEnabled(initial.Target == Target::Fpga);
    family_->setEnabled(initial.Target == Target::Fpga);
    // Index 1 is the FPGA entry, matching the mapping in Choices. The dialog is the context
    // object, so the connection ends when the dialog does.
    connect(target_, &QComboBox::currentIndexChanged, this, [this](int index) {
        depth_->setEnabled(index == 1);
        family_->setEnabled(index == 1);
    });
}

// Every field is read whether or not it is enabled, so a greyed-out depth or family still carries
// its shown value into the result.
ModuleChoices ModuleOptionsDialog::Choices() const {
    ModuleChoices c;
    c.Interface = interface_->currentIndex() == 1 ? ModuleInterface::Axis : ModuleInterface::Enable;
    c.Testbench = bench_->isChecked();
    c.Samples = samples_->value();
    c.Convergent = convergent_->isChecked();
    c.Target = target_->currentIndex() == 1 ? Target::Fpga : Target::Asic;
    c.MaxAdderDepth = depth_->value();
    c.FpgaFamily = family_->currentIndex() == 1 ? FpgaFamily::Xc7 : FpgaFamily::Generic;
    c.Language = language_->currentIndex() == 1 ? HdlLanguage::Vhdl : HdlLanguage::Verilog;
    return c;
}

} // namespace corvane
