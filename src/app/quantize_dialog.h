#pragma once
// "Quantise a real-valued design…": reals pasted or loaded, coefficient bits and peak or
// dc scaling, and before accepting the integers, the scale and the response error.

#include <QDialog>
#include <QString>

#include <optional>

#include "engine/design_choices.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace corvane {

class QuantizeDialog : public QDialog {
    Q_OBJECT

  public:
    static const QString& Title();

    explicit QuantizeDialog(const RealDesignChoice& initial, QWidget* parent = nullptr);

    RealDesignChoice Choice() const;
    // The quantised design of the current choice; nullopt while it is refused.
    const std::optional<QuantizedDesign>& Design() const { return design_; }

    // Puts the file's text into the reals; false with `error` naming the file and reason.
    bool LoadFile(const QString& path, QString& error);
    // The same, with a failure shown in the dialog.
    void Load(const QString& path);

    QPlainTextEdit* RealsEdit() const { return reals_; }
    QSpinBox* BitsBox() const { return bits_; }
    QComboBox* ScaleBox() const { return scale_; }
    QPlainTextEdit* IntegersView() const { return integers_; }
    QLabel* ScaleLabel() const { return scaleTxt_; }
    QLabel* ErrorLabel() const { return errorTxt_; }
    QLabel* MessageLabel() const { return message_; }
    QPushButton* AcceptButton() const { return accept_; }

  protected:
    // The file to load; nullopt when the user cancels.
    virtual std::optional<QString> AskRealFile();

  private:
    void Requantize();
    void DoLoad();

    QPlainTextEdit* reals_ = nullptr;
    QSpinBox* bits_ = nullptr;
    QComboBox* scale_ = nullptr;
    QPlainTextEdit* integers_ = nullptr;
    QLabel* scaleTxt_ = nullptr;
    QLabel* errorTxt_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* accept_ = nullptr;
    std::optional<QuantizedDesign> design_;
};

} // namespace corvane
