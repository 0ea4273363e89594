/*
 * Lets the user turn a list of real coefficients into integers before accepting them. Any edit to
 * the reals text, the bit count or the scaling mode reruns Requantize. It rebuilds the choice from
 * the widgets and quantises it, then either fills the integer list, scale and error figures and
 * stores the design, or clears them and shows the reason. The accept button is enabled only while
 * a design is stored. Loading goes DoLoad, AskRealFile, Load, LoadFile; a successful load only
 * replaces the reals text, and the textChanged connection then requantises it.
 */
#include "app/quantize_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <system_error>

#include "app/dialog_parts.h"

#include "params/bounded_read.h"
#include "params/display_text.h"

namespace corvane {

const QString& QuantizeDialog::Title() {
    static const QString title = QStringLiteral("Quantise a real-valued design");
    return title;
}

QuantizeDialog::QuantizeDialog(const RealDesignChoice& initial, QWidget* parent) : QDialog(parent) {
    NameDialog(*this, Title(), QStringLiteral("QuantizeDialog"));

    auto* realsLabel = new QLabel(
        QStringLiteral("&Real coefficients (any separators or one a line; # starts a comment):"),
        this);
    reals_ = new QPlainTextEdit(this);
    reals_->setObjectName(QStringLiteral("RealsEdit"));
    // Tab moves the focus instead of inserting a tab character, so the keyboard can reach the
    // controls below the list.
    reals_->setTabChangesFocus(true);
    reals_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    reals_->setPlainText(QString::fromStdString(initial.Reals));
    realsLabel->setBuddy(reals_);
    auto* load = new QPushButton(QStringLiteral("&Load file..."), this);
    // Keeps this button from becoming the default when it has focus, so Return still goes to the
    // dialog's accept button.
    load->setAutoDefault(false);
    connect(load, &QPushButton::clicked, this, [this] { DoLoad(); });

    bits_ = NamedSpinBox(
        this, QStringLiteral("BitsBox"), kMinCoefficientBits, kMaxCoefficientBits, initial.Bits,
        QStringLiteral("Each integer coefficient fits this many bits, sign included"));
    scale_ = NamedComboBox(this, QStringLiteral("ScaleBox"),
                           {QStringLiteral("peak: largest coefficient at full scale"),
                            QStringLiteral("dc: DC gain a power of two")},
                           initial.Mode == ScaleMode::Dc ? 1 : 0);

    integers_ = new QPlainTextEdit(this);
    integers_->setObjectName(QStringLiteral("IntegersView"));
    integers_->setReadOnly(true);
    integers_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Height for about five lines plus 12 pixels, so a long integer list scrolls instead of
    // pushing the figures down.
    integers_->setMaximumHeight(integers_->fontMetrics().lineSpacing() * 5 + 12);
    scaleTxt_ = PlainLabel(this, QStringLiteral("ScaleTxt"));
    errorTxt_ = PlainLabel(this, QStringLiteral("ErrorTxt"));
    message_ = PlainLabel(this, QStringLiteral("MessageTxt"));
    QPalette red = message_->palette();
    red.setColor(QPalette::WindowText, QColor(192, 0, 0));
    message_->setPalette(red);

    QDialogButtonBox* buttons = OkCancelButtons(*this);
    // Kept so that Requantize can enable it only while a quantised design exists.
    accept_ = buttons->button(QDialogButtonBox::Ok);
    accept_->setText(QStringLiteral("&Use these integers"));

    auto* loadRow = new QHBoxLayout;
    loadRow->addWidget(realsLabel, 1);
    loadRow->addWidget(load);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The two choices keep their own width; the list and the figures take the rest.
    bits_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    scale_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    form->addRow(QStringLiteral("Coefficient &bits"), bits_);
    form->addRow(QStringLiteral("&Scaling"), scale_);
    form->addRow(QStringLiteral("Integers"), integers_);
    form->addRow(QStringLiteral("Scale"), scaleTxt_);
    form->addRow(QStringLiteral("Response error"), errorTxt_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(loadRow);
    layout->addWidget(reals_, 1);
    layout->addLayout(form);
    layout->addWidget(message_);
    layout->addWidget(buttons);
    resize(560, 480);

    // Connected only after every widget is seeded, so seeding triggers no requantise; the explicit
    // call below gives the first result.
    connect(reals_, &QPlainTextEdit::textChanged, this, [this] { Requantize(); });
    connect(bits_, &QSpinBox::valueChanged, this, [this] { Requantize(); });
    connect(scale_, &QComboBox::currentIndexChanged, this, [this] { Requantize(); });
    Requantize();
}

RealDesignChoice QuantizeDialog::Choice() const {
    RealDesignChoice c;
    c.Reals = reals_->toPlainText().toStdString();
    c.Bits = bits_->value();
    c.Mode = scale_->currentIndex() == 1 ? ScaleMode::Dc : ScaleMode::Peak;
    return c;
}

void QuantizeDialog::Requantize() {
    const RealDesignChoice c = Choice();
    QuantizedDesign design;
    std::string error;
    // A blank list is not treated as a failure: QuantizeRealText is not called, the figures are
    // cleared and no message is shown.
    const bool blank = reals_->toPlainText().trimmed().isEmpty();
    if (!blank && QuantizeRealText(c.Reals, c.Bits, c.Mode, design, error)) {
        // Shown with a blank after each comma, so that long lists wrap between numbers.
        integers_->setPlainText(
            QString::fromStdString(IntegerListText(design.Quantized.Coefficients))
                .replace(u',', QStringLiteral(", ")));
        scaleTxt_->setText(QString::fromStdString(ScaleText(design)));
        errorTxt_->setText(QString::fromStdString(ResponseErrorText(design)));
        message_->clear();
        // The design is stored only after the widgets show it, and only on success.
        design_ = std::move(design);
    } else {
        integers_->clear();
        scaleTxt_->clear();
        errorTxt_->clear();
        // The error text is passed through EscapedText before it is shown.
        message_->setText(blank ? QString() : QString::fromStdString(EscapedText(error)));
        design_.reset();
    }
    // Runs after both branches, so the button always matches design_ once a requantise finishes.
    accept_->setEnabled(design_.has_value());
}

bool QuantizeDialog::LoadFile(const QString& path, QString& error) {
    std::string text;
    int err = 0;
    // The path is converted to native separators before reading. TooLarge means the file exceeded
    // the reader's limit, reported with kReadLimitText.
    switch (ReadBounded(QDir::toNativeSeparators(path).toStdString(), text, err)) {
    case ReadResult::Complete:
        break;
    case ReadResult::TooLarge:
        error = QStringLiteral("Cannot read '%1': larger than %2").arg(path, kReadLimitText);
        return false;
    // Every other result reports the system message for the error number the read returned.
    default:
        error = QStringLiteral("Cannot read '%1': %2")
                    .arg(path, QString::fromStdString(std::generic_category().message(err)));
        return false;
    }
    // As the command line reads a real-coefficient file: its byte order mark skipped, a
    // column written with decimal commas refused.
    std::string list, why;
    if (!RealFileText(text, list, why)) {
        error = QStringLiteral("'%1': %2").arg(path, QString::fromStdString(EscapedText(why)));
        return false;
    }
    // The list is read as UTF-8. Setting the text emits textChanged, which requantises and
    // replaces or clears any earlier message.
    reals_->setPlainText(QString::fromUtf8(list.data(), static_cast<qsizetype>(list.size())));
    return true;
}

std::optional<QString> QuantizeDialog::AskRealFile() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Load real coefficients"), QString(),
        QStringLiteral("Text files (*.txt *.csv *.dat);;All files (*)"));
    // A cancelled file dialog returns an empty path, which becomes nullopt.
    if (path.isEmpty()) return std::nullopt;
    return path;
}

void QuantizeDialog::DoLoad() {
    const std::optional<QString> path = AskRealFile();
    if (path) Load(*path);
}

void QuantizeDialog::Load(const QString& path) {
    QString error;
    // Only a failure is shown here. On success, the requantise set off by the new text decides the
    // message.
    if (!LoadFile(path, error)) message_->setText(error);
}

} // namespace corvane
