#include "app/module_options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace corvane {

const QString& ModuleOptionsDialog::Title() {
    static const QString title = QStringLiteral("Module options");
    return title;
}

ModuleOptionsDialog::ModuleOptionsDialog(const ModuleChoices& initial, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(Title());
    setObjectName(QStringLiteral("ModuleOptionsDialog"));

    interface_ = new QComboBox(this);
    interface_->setObjectName(QStringLiteral("InterfaceBox"));
    interface_->addItem(QStringLiteral("Clock enables"));
    interface_->addItem(QStringLiteral("AXI4-Stream"));
    interface_->setCurrentIndex(initial.Interface == ModuleInterface::Axis ? 1 : 0);
    interface_->setToolTip(
        QStringLiteral("AXI4-Stream: a top module with valid/ready handshakes around the filter"));

    bench_ = new QCheckBox(QStringLiteral("Also write &testbench and vectors"), this);
    bench_->setObjectName(QStringLiteral("BenchBox"));
    bench_->setChecked(initial.Testbench);
    bench_->setToolTip(QStringLiteral(
        "A self-checking testbench <module>_tb (for AXI4-Stream a stream source and sink) "
        "and the stimulus and expected outputs as hexadecimal"));
    samples_ = new QSpinBox(this);
    samples_->setObjectName(QStringLiteral("SamplesBox"));
    samples_->setRange(1, static_cast<int>(kMaxBenchSamples));
    samples_->setGroupSeparatorShown(false);
    samples_->setValue(static_cast<int>(initial.Samples));
    samples_->setToolTip(QStringLiteral("Input samples the testbench and the vectors hold"));

    // The rounding list keeps its two entries (the settings file's format); ties to even
    // refine its rounding.
    convergent_ = new QCheckBox(QStringLiteral("Round ties to &even (convergent rounding)"), this);
    convergent_->setObjectName(QStringLiteral("ConvergentBox"));
    convergent_->setChecked(initial.Convergent);
    convergent_->setToolTip(QStringLiteral(
        "With stripped LSBs rounded: a value exactly halfway goes to the even neighbour, so "
        "the mean error is 0 instead of half a step up; needs the internal strip ratio 0"));

    auto* note = new QLabel(QStringLiteral("Written beside the module: <module>_tb.v, "
                                           "<module>.in.hex and <module>.out.hex"),
                            this);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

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
