#include "app/response_window.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include <string>

namespace corvane {

ResponseView::ResponseView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(480, 300);
}

void ResponseView::SetResponse(const ResponseTable* table, int64_t decimation) {
    table_ = table;
    decimation_ = decimation;
    digest_.reset();
    update();
}

void ResponseView::SetBands(const BandEdges& bands) {
    bands_ = bands;
    update();
}

void ResponseView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!table_ || table_->Frequency.empty()) {
        painter.fillRect(rect(), Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No valid coefficient list"));
        return;
    }
    const QRectF area(rect());
    const int columns = plot::PlotColumns(area);
    if (!digest_ || digest_->Columns != columns) {
        digest_ = plot::DigestResponse(*table_, decimation_, columns);
        ++digestsMade_;
    }
    plot::PaintResponse(painter, area, *digest_, bands_);
}

ResponseWindow::ResponseWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Frequency response"));
    setObjectName(QStringLiteral("ResponseWindow"));
    view_ = new ResponseView(this);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    save_ = new QPushButton(QStringLiteral("&Save..."), this);
    save_->setAutoDefault(false);
    connect(save_, &QPushButton::clicked, this, [this] { DoSave(); });

    auto* row = new QHBoxLayout;
    row->addWidget(status_, 1);
    row->addWidget(save_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(view_, 1);
    layout->addLayout(row);
    resize(820, 560);
}

void ResponseWindow::ShowResponse(const std::vector<int64_t>& coefficients, int64_t decimation,
                                  const std::vector<double>& reals) {
    decimation = std::max<int64_t>(decimation, 1);
    if (coefficients == coefficients_ && decimation == decimation_ && reals == reals_ &&
        !table_.Frequency.empty())
        return;
    coefficients_ = coefficients;
    decimation_ = decimation;
    reals_ = reals;
    table_ = coefficients.empty() ? ResponseTable{} : MakeResponseTable(coefficients, reals);
    view_->SetResponse(&table_, decimation_);
    QString text = coefficients.size() == 1
                       ? QStringLiteral("1 coefficient")
                       : QStringLiteral("%1 coefficients").arg(coefficients.size());
    if (decimation_ > 1) text += QStringLiteral(", decimation 1:%1").arg(decimation_);
    if (!reals_.empty()) text += QStringLiteral(", quantised from a real-valued design");
    status_->setStyleSheet({});
    status_->setText(text);
}

bool ResponseWindow::Save(const QString& path, QString& error) const {
    const ResponseFileFormat format = ResponseFormatOf(path.toStdString());
    std::string bytes, reason;
    if (table_.Frequency.empty()) {
        error = QStringLiteral("no valid coefficient list to save");
        return false;
    }
    if (!plot::RenderResponseFile(format, table_, decimation_, bytes, reason)) {
        error = QString::fromStdString(reason);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        error = QStringLiteral("cannot write '%1': %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

std::optional<QString> ResponseWindow::AskSaveFile() {
    QFileDialog dialog(this, QStringLiteral("Save the frequency response"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("PNG image (*.png)"),
                           QStringLiteral("SVG drawing (*.svg)"),
                           QStringLiteral("CSV table (*.csv)")});
    dialog.setDefaultSuffix(QStringLiteral("png"));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.section(QStringLiteral("*."), 1).chopped(1));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

void ResponseWindow::DoSave() {
    const std::optional<QString> path = AskSaveFile();
    if (!path) return;
    QString error;
    if (Save(*path, error)) {
        status_->setStyleSheet({});
        status_->setText(QStringLiteral("saved %1").arg(*path));
    } else {
        status_->setStyleSheet(QStringLiteral("color: #c00000"));
        status_->setText(error);
    }
}

} // namespace corvane
