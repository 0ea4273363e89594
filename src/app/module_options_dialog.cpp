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

const QString& ModuleOptionsDialog::Title() {
    static const QString title = QStringLiteral("Module options");
    return title;
}

ModuleOptionsDialog::ModuleOptionsDialog(const ModuleChoices& initial, QWidget* parent)
    : QDialog(parent) {
    NameDialog(*this, Title(), QStringLiteral("ModuleOptionsDialog"));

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

    auto* note = new QLabel(QStringLiteral("Written beside the module: <module>_tb.v, "
                                           "<module>.in.hex and <module>.out.hex"),
                            this);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);

    QDialogButtonBox* buttons = OkCancelButtons(*this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Interface"), interface_);
    form->addRow(bench_);
    form->addRow(QStringLiteral("Test &samples"), samples_);
    form->addRow(convergent_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);

    samples_->setEnabled(initial.Testbench);
    connect(bench_, &QCheckBox::toggled, samples_, &QWidget::setEnabled);
}

ModuleChoices ModuleOptionsDialog::Choices() const {
    ModuleChoices c;
    c.Interface = interface_->currentIndex() == 1 ? ModuleInterface::Axis : ModuleInterface::Enable;
    c.Testbench = bench_->isChecked();
    c.Samples = samples_->value();
    c.Convergent = convergent_->isChecked();
    return c;
}

} // namespace corvane
