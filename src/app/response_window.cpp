/*
 * Shows a frequency-response plot with band-edge fields, ripple and attenuation figures, and a
 * save button. ResponseWindow keeps the coefficients, the decimation, the optional reals and the
 * table built from them, and hands ResponseView a pointer to that table. The table is therefore
 * replaced only in ShowResponse, which re-points the view at once. The view caches a digest of the
 * table for the current plot width and rebuilds it only for a new table or width. Band edges
 * arrive through SetBands or the edit fields; an accepted edit reaches the view, recomputes the
 * figures and is emitted as BandsChanged.
 */
#include "app/response_window.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include <cmath>
#include <string>

#include "engine/design_choices.h"
#include "params/number_format.h"

namespace corvane {

ResponseView::ResponseView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(480, 300);
}

// Drops the cached digest because it was built from the previous table; the next paint rebuilds
// it.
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
    // A null or empty table paints a white placeholder and builds no digest.
    if (!table_ || table_->Frequency.empty()) {
        painter.fillRect(rect(), Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No valid coefficient list"));
        return;
    }
    const QRectF area(rect());
    // The digest depends on the column count: a resize to a new width rebuilds it once, and
    // repaints at the same width reuse it. digestsMade_ counts each rebuild.
    const int columns = plot::PlotColumns(area);
    if (!digest_ || digest_->Columns != columns) {
        digest_ = plot::DigestResponse(*table_, decimation_, columns);
        ++digestsMade_;
    }
    plot::PaintResponse(painter, area, *digest_, bands_);
}

// With Qt::Window the widget is a top-level window of its own while its parent still owns it.
ResponseWindow::ResponseWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Frequency response"));
    setObjectName(QStringLiteral("ResponseWindow"));
    view_ = new ResponseView(this);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    save_ = new QPushButton(QStringLiteral("&Save..."), this);
    save_->setAutoDefault(false);
    connect(save_, &QPushButton::clicked, this, [this] { DoSave(); });

    // The band edges, as the command line's --passband and --stopband take them.
    auto edge = [this](const QString& name, const QString& tip) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setPlaceholderText(QStringLiteral("none"));
        edit->setToolTip(tip);
        edit->setMaximumWidth(90);
        // editingFinished fires on Return or on leaving the field, so half-typed values are not
        // refused while the user types.
        connect(edit, &QLineEdit::editingFinished, this, [this] { DoBandEdited(); });
        return edit;
    };
    passEdit_ = edge(QStringLiteral("PassbandEdit"),
                     QStringLiteral("The pass band's upper edge (cycles per input sample, "
                                    "between 0 and 0.5); empty for no pass-band figure"));
    stopEdit_ = edge(QStringLiteral("StopbandEdit"),
                     QStringLiteral("The stop band's lower edge (cycles per input sample, "
                                    "between 0 and 0.5); empty for no stop-band figure"));
    auto* passLabel = new QLabel(QStringLiteral("&Pass band 0 to"), this);
    passLabel->setBuddy(passEdit_);
    auto* stopLabel = new QLabel(QStringLiteral("S&top band from"), this);
    stopLabel->setBuddy(stopEdit_);
    figures_ = new QLabel(this);
    figures_->setObjectName(QStringLiteral("FiguresTxt"));
    figures_->setTextFormat(Qt::PlainText);
    figures_->setWordWrap(true);
    figures_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* bands = new QHBoxLayout;
    bands->addWidget(passLabel);
    bands->addWidget(passEdit_);
    bands->addSpacing(12);
    bands->addWidget(stopLabel);
    bands->addWidget(stopEdit_);
    bands->addWidget(new QLabel(QStringLiteral("to 0.5"), this));
    bands->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addWidget(status_, 1);
    row->addWidget(save_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(view_, 1);
    layout->addLayout(bands);
    layout->addWidget(figures_);
    layout->addLayout(row);
    resize(820, 560);
}

void ResponseWindow::ShowResponse(const std::vector<int64_t>& coefficients, int64_t decimation,
                                  const std::vector<double>& reals) {
    // A decimation below 1 is taken as 1, so 0 or a negative value never reaches the status text
    // or the plot.
    decimation = std::max<int64_t>(decimation, 1);
    // The same inputs with a built table skip all work. An empty list never has a built table, so
    // it passes through this check each time.
    if (coefficients == coefficients_ && decimation == decimation_ && reals == reals_ &&
        !table_.Frequency.empty())
        return;
    coefficients_ = coefficients;
    decimation_ = decimation;
    reals_ = reals;
    // An empty list gets an empty table, which makes the view paint its placeholder and makes Save
    // refuse.
    table_ = coefficients.empty() ? ResponseTable{} : MakeResponseTable(coefficients, reals);
    view_->SetResponse(&table_, decimation_);
    // Example: 5 coefficients at decimation 4 with reals gives "5 coefficients, decimation 1:4,
    // quantised from a real-valued design".
    QString text = coefficients.size() == 1
                       ? QStringLiteral("1 coefficient")
                       : QStringLiteral("%1 coefficients").arg(coefficients.size());
    if (decimation_ > 1) text += QStringLiteral(", decimation 1:%1").arg(decimation_);
    if (!reals_.empty()) text += QStringLiteral(", quantised from a real-valued design");
    // Clears the red colour a failed save may have left on the status line.
    status_->setStyleSheet({});
    status_->setText(text);
    ShowFigures();
}

void ResponseWindow::SetBands(const BandEdges& bands) {
    bands_ = bands;
    auto text = [](const std::optional<double>& f) {
        return f ? QString::fromStdString(FormatGeneral(*f)) : QString();
    };
    passEdit_->setText(text(bands.Passband));
    stopEdit_->setText(text(bands.Stopband));
    // Both fields go back to the window's palette, removing any red left by a refused edit, since
    // the edges set here are taken as valid.
    for (QLineEdit* edit : {passEdit_, stopEdit_}) edit->setPalette(palette());
    view_->SetBands(bands_);
    ShowFigures();
}

void ResponseWindow::DoBandEdited() {
    // Each edge as the command line takes it; a refused one turns its field red and
    // leaves the figures at the edges last accepted.
    auto read = [](QLineEdit* edit, std::optional<double>& edge) {
        const std::string text = edit->text().trimmed().toStdString();
        // An empty field means no edge and is accepted. Text that BandEdgeValue refuses leaves the
        // edge empty and makes the lambda return false.
        edge = text.empty() ? std::nullopt : BandEdgeValue(text);
        return text.empty() || edge.has_value();
    };
    BandEdges bands;
    const bool passOk = read(passEdit_, bands.Passband);
    const bool stopOk = read(stopEdit_, bands.Stopband);
    // Ordering is checked only when both edges are set. Example: pass 0.2 with stop 0.1 is
    // refused, and equal edges are refused too.
    const bool ordered = !bands.Passband || !bands.Stopband || *bands.Passband < *bands.Stopband;
    // The colour is rebuilt from the window palette on every call, so a field accepted now loses
    // earlier red. A refused field's reason replaces the figures text; an accepted one leaves that
    // text alone.
    auto mark = [this](QLineEdit* edit, bool refused, const QString& why) {
        QPalette pal = palette();
        if (refused) pal.setColor(QPalette::Base, QColor(255, 96, 96));
        edit->setPalette(pal);
        figures_->setText(refused ? why : figures_->text());
    };
    const QString range =
        QStringLiteral("not a frequency between 0 and 0.5 (cycles per input sample)");
    // A refused pass-band text leaves Passband empty, which makes ordered true, so a disordered
    // pair always gets the ordering message. The stop field is marked second, so its reason wins
    // when both are refused.
    mark(passEdit_, !passOk || !ordered,
         ordered ? QStringLiteral("Pass band: ") + range
                 : QStringLiteral("The pass band must end below the stop band"));
    mark(stopEdit_, !stopOk, QStringLiteral("Stop band: ") + range);
    // A refused edit stops here: bands_, the plot and BandsChanged stay at the last accepted
    // edges.
    if (!passOk || !stopOk || !ordered) return;
    // Unchanged edges emit nothing. They only redraw the figures, which restores text that an
    // earlier refusal had replaced.
    if (bands.Passband == bands_.Passband && bands.Stopband == bands_.Stopband) {
        ShowFigures();
        return;
    }
    bands_ = bands;
    view_->SetBands(bands_);
    ShowFigures();
    emit BandsChanged(bands_);
}

void ResponseWindow::ShowFigures() {
    // With no edge set, a hint is shown; with edges but no coefficients, the figures line is left
    // empty.
    if (!bands_.Any() || coefficients_.empty()) {
        figures_->setText(bands_.Any() ? QString()
                                       : QStringLiteral("Set a band edge for the pass-band ripple "
                                                        "or the stop-band attenuation"));
        return;
    }
    // The integers are converted to doubles so that they go through the same computation as the
    // reals. Ideal figures are computed only when reals exist.
    const BandFigures integers =
        ComputeBandFigures(std::vector<double>(coefficients_.begin(), coefficients_.end()), bands_);
    std::optional<BandFigures> ideal;
    if (!reals_.empty()) ideal = ComputeBandFigures(reals_, bands_);
    figures_->setText(FiguresText(bands_, integers, ideal));
}

QString ResponseWindow::FiguresText(const BandEdges& bands, const BandFigures& q,
                                    const std::optional<BandFigures>& ideal) {
    // Example: db(-0.01234, 4) gives "-0.0123 dB".
    auto db = [](double v, int decimals) { return QString::number(v, 'f', decimals) + " dB"; };
    auto value = [&](const BandFigures& f, const std::optional<double>& v, int decimals) {
        // An undefined ideal result reads "undefined", and a non-finite value reads "unbounded"
        // rather than a number.
        if (!f.Defined) return QStringLiteral("undefined");
        return std::isfinite(*v) ? db(*v, decimals) : QStringLiteral("unbounded");
    };
    auto edge = [](double f) { return QString::fromStdString(FormatGeneral(f)); };
    QStringList parts;
    // Undefined quantised figures replace every other sentence with one, which names the pass-band
    // edge if set and otherwise the stop-band edge.
    if (!q.Defined) {
        return QStringLiteral("No band figures: the response is 0 over 0 to %1")
            .arg(edge(bands.Passband ? *bands.Passband : *bands.Stopband));
    }
    if (bands.Passband) {
        QString text = std::isfinite(*q.RippleDb)
                           ? QStringLiteral("Pass-band ripple %1 peak to peak over 0 to %2")
                                 .arg(db(*q.RippleDb, 4), edge(*bands.Passband))
                           : QStringLiteral("Pass-band ripple unbounded (|H| reaches 0 between "
                                            "0 and %1)")
                                 .arg(edge(*bands.Passband));
        if (ideal) text += QStringLiteral(" (ideal %1)").arg(value(*ideal, ideal->RippleDb, 4));
        parts << text;
    }
    if (bands.Stopband) {
        // Attenuation is measured against the pass band's peak when a pass band is set, and
        // otherwise against the peak below the stop edge.
        const QString reference =
            bands.Passband ? QStringLiteral("the pass band's peak")
                           : QStringLiteral("the peak over 0 to %1").arg(edge(*bands.Stopband));
        QString text =
            std::isfinite(*q.AttenuationDb)
                ? QStringLiteral("stop-band attenuation at least %1 below %2, from %3 to 0.5")
                      .arg(db(*q.AttenuationDb, 2), reference, edge(*bands.Stopband))
                : QStringLiteral("stop-band attenuation unbounded (|H| is 0 from %1 to 0.5)")
                      .arg(edge(*bands.Stopband));
        if (ideal)
            text += QStringLiteral(" (ideal %1)").arg(value(*ideal, ideal->AttenuationDb, 2));
        parts << text;
    }
    QString text = parts.join(QStringLiteral("; "));
    // The stop-band sentence starts in lower case so that it reads on after "; ". When it stands
    // alone, this line capitalises its first letter.
    text[0] = text[0].toUpper();
    return text;
}

bool ResponseWindow::Save(const QString& path, QString& error) const {
    // The file format is chosen from the path before anything is rendered.
    const ResponseFileFormat format = ResponseFormatOf(path.toStdString());
    std::string bytes, reason;
    // Checked first because an empty table has nothing to draw or tabulate.
    if (table_.Frequency.empty()) {
        error = QStringLiteral("no valid coefficient list to save");
        return false;
    }
    // A picture shows the band edges set, as the window does.
    const bool picture = format == ResponseFileFormat::Png || format == ResponseFileFormat::Svg;
    // Any format other than PNG or SVG goes to the table renderer, which takes no band edges.
    if (!(picture ? plot::RenderPlotFile(format, table_, decimation_, bytes, reason, bands_)
                  : plot::RenderResponseFile(format, table_, decimation_, bytes, reason))) {
        error = QString::fromStdString(reason);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed
    // write leaves an existing file unchanged.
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
    // Example: choosing "SVG drawing (*.svg)" takes the text after "*.", which is "svg)", and
    // chopping the last character leaves "svg" as the default suffix.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.section(QStringLiteral("*."), 1).chopped(1));
    });
    // A cancelled dialog, or one that selected no file, returns nullopt, and DoSave then does
    // nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

void ResponseWindow::DoSave() {
    const std::optional<QString> path = AskSaveFile();
    if (!path) return;
    QString error;
    // A success clears the red style and names the path; a failure shows the reason in red on the
    // same status line.
    if (Save(*path, error)) {
        status_->setStyleSheet({});
        status_->setText(QStringLiteral("saved %1").arg(*path));
    } else {
        status_->setStyleSheet(QStringLiteral("color: #c00000"));
        status_->setText(error);
    }
}

} // namespace corvane
