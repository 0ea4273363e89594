#pragma once
// The "Frequency response" window: the magnitude response of the window's current valid
// integer coefficient list, with the same marks as the command line's plot, and saving
// it as PNG, SVG or CSV.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/band_figures.h"
#include "engine/response.h"
#include "plot/response_plot.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

// Paints the response plot into its whole area. What the plot draws of the table is
// digested once for the view's width, so that a repaint takes work in proportion to the
// width, however long the list.
class ResponseView : public QWidget {
  public:
    explicit ResponseView(QWidget* parent = nullptr);
    void SetResponse(const ResponseTable* table, int64_t decimation);
    void SetBands(const BandEdges& bands);
    QSize sizeHint() const override { return {800, 500}; }
    // The digest the last paint drew (nullopt before one) and how many were made.
    const std::optional<plot::PlotDigest>& Digest() const { return digest_; }
    int DigestsMade() const { return digestsMade_; }

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    const ResponseTable* table_ = nullptr;
    int64_t decimation_ = 1;
    BandEdges bands_;
    std::optional<plot::PlotDigest> digest_;
    int digestsMade_ = 0;
};

class ResponseWindow : public QWidget {
    Q_OBJECT

  public:
    explicit ResponseWindow(QWidget* parent = nullptr);

    // Recomputes and redraws when the list, the decimation or the real design changed.
    // `reals`: the real-valued design the list was quantised from, drawn as the ideal
    // curve beside the quantised one; empty for none.
    void ShowResponse(const std::vector<int64_t>& coefficients, int64_t decimation,
                      const std::vector<double>& reals = {});

    // The band edges the figures below the plot are taken at, shown in the edge fields.
    void SetBands(const BandEdges& bands);
    const BandEdges& Bands() const { return bands_; }
    QLineEdit* PassbandEdit() const { return passEdit_; }
    QLineEdit* StopbandEdit() const { return stopEdit_; }
    // Pass-band ripple and stop-band attenuation of the list (and of its real design), or
    // why there are none.
    QLabel* FiguresLabel() const { return figures_; }
    // The figures' text for `bands`, of the integer list and of its real design.
    static QString FiguresText(const BandEdges& bands, const BandFigures& integers,
                               const std::optional<BandFigures>& ideal);

    const ResponseTable& Table() const { return table_; }
    const std::vector<int64_t>& Coefficients() const { return coefficients_; }
    ResponseView* View() const { return view_; }
    QLabel* StatusLabel() const { return status_; }

    // Writes the plot or table by the file name's extension (.png, .svg, .csv), whole
    // or not at all; false with the reason in `error`.
    bool Save(const QString& path, QString& error) const;

  signals:
    // The designer set other band edges in the fields (both valid, in order).
    void BandsChanged(const BandEdges& bands);

  protected:
    // The file to save to; nullopt when the user cancels.
    virtual std::optional<QString> AskSaveFile();

  private:
    void DoSave();
    void DoBandEdited();
    void ShowFigures();

    ResponseView* view_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* save_ = nullptr;
    QLineEdit* passEdit_ = nullptr;
    QLineEdit* stopEdit_ = nullptr;
    QLabel* figures_ = nullptr;
    BandEdges bands_;
    std::vector<int64_t> coefficients_;
    std::vector<double> reals_;
    int64_t decimation_ = 1;
    ResponseTable table_;
};

} // namespace corvane
