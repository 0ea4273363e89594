#pragma once
// "Module options…": the generated module's interface, whether a testbench and its
// vectors are written with it, whether rounding takes ties to even, and what the sums are
// built from (ASIC cells, or FPGA carry-chain adders with their depth between registers and
// the FPGA family whose adders they are).

#include <QDialog>
#include <QString>

#include "engine/design_choices.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace corvane {

class ModuleOptionsDialog : public QDialog {
    Q_OBJECT

  public:
    static const QString& Title();

    explicit ModuleOptionsDialog(const ModuleChoices& initial, QWidget* parent = nullptr);
    ModuleChoices Choices() const;

    QComboBox* InterfaceBox() const { return interface_; }
    QCheckBox* BenchBox() const { return bench_; }
    QSpinBox* SamplesBox() const { return samples_; }
    QCheckBox* ConvergentBox() const { return convergent_; }
    QComboBox* TargetBox() const { return target_; }
    QSpinBox* AdderDepthBox() const { return depth_; }
    QComboBox* FamilyBox() const { return family_; }
    QComboBox* LanguageBox() const { return language_; }

  private:
    QComboBox* interface_ = nullptr;
    QCheckBox* bench_ = nullptr;
    QSpinBox* samples_ = nullptr;
    QCheckBox* convergent_ = nullptr;
    QComboBox* target_ = nullptr;
    QSpinBox* depth_ = nullptr;
    QComboBox* family_ = nullptr;
    QComboBox* language_ = nullptr;
};

} // namespace corvane
