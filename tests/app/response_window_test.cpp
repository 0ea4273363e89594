// The "Frequency response" window: how it is opened, that it follows every validation
// pass, its picture drawn offscreen, and saving it.

#include <QAction>
#include <QImage>
#include <QMenu>

#include <cmath>

#include "app/response_window.h"
#include "app/window_fixture.h"
#include "engine/band_figures.h"
#include "support/files.h"

namespace corvane::testing {
namespace {

// Opens the response window from the coefficient edit's context menu, not from the menu bar.
class ResponseWindowTest : public WindowTest {
  protected:
    ResponseWindow* Open() {
        // The caller owns the menu; unique_ptr deletes it when Open returns, after its action has
        // already run.
        std::unique_ptr<QMenu> menu(win->CreateCoefficientMenu());
        QAction* open = nullptr;
        // This entry has no '&' in its text, unlike the menu-bar entry "&Frequency response"; if
        // the text appears twice, the last match is used.
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Frequency response")) open = a;
        EXPECT_NE(open, nullptr) << "no \"Frequency response\" in the coefficient edit's menu";
        // Returns early so that trigger is never called on null; the EXPECT above has already
        // recorded the failure.
        if (!open) return nullptr;
        EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        open->trigger();
        QApplication::processEvents();
        // Back to the main window, as a user clicking into it to type.
        win->activateWindow();
        EXPECT_TRUE(WaitFor([&] { return win->isActiveWindow(); }, 5000));
        // Returns the window the main window keeps; it is null until the window has been opened
        // once.
        return win->FrequencyResponse();
    }
};

TEST_F(ResponseWindowTest, OpensFromTheMenuOrCtrlRAndFollowsEveryPass) {
    Start();
    // The window is not created until it is asked for.
    EXPECT_EQ(win->FrequencyResponse(), nullptr);
    QAction* menuEntry = MenuAction(QStringLiteral("&Frequency response"));
    ASSERT_NE(menuEntry, nullptr);
    EXPECT_EQ(menuEntry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));

    ResponseWindow* response = Open();
    ASSERT_NE(response, nullptr);
    EXPECT_TRUE(response->isVisible());
    EXPECT_EQ(response->windowTitle(), "Frequency response");
    // The defaults 3,0,-25,0,150,256* unfold to eleven taps.
    EXPECT_EQ(response->Coefficients(),
              (std::vector<int64_t>{3, 0, -25, 0, 150, 256, 150, 0, -25, 0, 3}));

    // Each accepted list reaches the open window, with no reopening needed.
    TypeEnter(C::CoefInp, "1,1");
    EXPECT_EQ(response->Coefficients(), (std::vector<int64_t>{1, 1}));
    // |1 + e^(-2 pi i f)| = 2 cos(pi f): half power at f = 0.25.
    const ResponseTable& table = response->Table();
    // The test expects the middle index of the grid to be exactly 0.25; for example, 0 to 0.5
    // sampled at 2m+1 points puts 0.25 at index m.
    const size_t quarter = (table.Frequency.size() - 1) / 2;
    EXPECT_EQ(table.Frequency[quarter], 0.25);
    // At f = 0.25 the magnitude is √2, against a DC gain of 2. The expected value of about −3.01
    // dB is their ratio, so the table's dB are relative to that gain.
    EXPECT_NEAR(table.QuantizedDb[quarter], 20 * std::log10(std::sqrt(0.5)), 1e-9);

    // A refused list keeps the last valid one.
    TypeEnter(C::CoefInp, "1,x");
    // The refused list "1,x" leaves the window on 1,1.
    EXPECT_EQ(response->Coefficients(), (std::vector<int64_t>{1, 1}));
    TypeEnter(C::DecInp, "4");
    EXPECT_NE(response->StatusLabel()->text().indexOf("decimation 1:4"), -1)
        << response->StatusLabel()->text().toStdString();
}

TEST_F(ResponseWindowTest, DrawsOffscreenAndSavesPngSvgAndCsv) {
    Start();
    // By the same unfolding as the defaults, "1,4,6*" gives 1,4,6,4,1.
    TypeEnter(C::CoefInp, "1,4,6*");
    ResponseWindow* response = Open();
    ASSERT_NE(response, nullptr);
    const QImage picture = response->View()->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    int blue = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Pixels that are strongly blue with little red count as the curve; more than 200 must
            // be found.
            if (c.blue() > 150 && c.red() < 80) ++blue;
        }
    EXPECT_GT(blue, 200) << "no response curve drawn";

    QString error;
    // The format is chosen by each file's extension.
    for (const char* name : {"r.png", "r.svg", "r.csv"})
        ASSERT_TRUE(response->Save(dir.filePath(name), error))
            << name << ": " << error.toStdString();
    QImage png(dir.filePath("r.png"));
    // The saved PNG is at least 800 by 500 pixels.
    EXPECT_GE(png.width(), 800);
    EXPECT_GE(png.height(), 500);
    QFile svg(dir.filePath("r.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
    QFile csv(dir.filePath("r.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The CSV starts with a header row before the data.
    EXPECT_EQ(csv.readLine(), "frequency,magnitude_db\n");

    // Saving into a directory that does not exist fails, names the path in the error and leaves no
    // file behind.
    const QString missing = dir.filePath("missing/r.png");
    EXPECT_FALSE(response->Save(missing, error));
    EXPECT_TRUE(error.startsWith("cannot write '" + missing + "'")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
    // Any extension other than .csv, .svg or .png is refused with this exact message.
    EXPECT_FALSE(response->Save(dir.filePath("r.gif"), error));
    EXPECT_EQ(error, "unknown plot format: the file name must end in .csv, .svg or .png");
}

// A long list: the view digests the response once for its width and repaints from the
// digest, whose points stay within a few per pixel column.
TEST_F(ResponseWindowTest, RepaintsALongListFromOneDigestOfItsWidth) {
    Start();
    std::string list;
    // A fixed seed gives the same list on every run. (state >> 16) % 2001 − 1000 keeps each tap
    // within −1000..1000.
    uint32_t state = 12345;
    for (int k = 0; k < 40000; ++k) {
        state = state * 1103515245u + 12345u;
        list += (k ? "," : "") + std::to_string(static_cast<int>(state >> 16) % 2001 - 1000);
    }
    TypeEnter(C::CoefInp, QString::fromStdString(list));
    ASSERT_FALSE(Red(C::CoefInp));
    ResponseWindow* response = Open();
    ASSERT_NE(response, nullptr);
    ResponseView* view = response->View();
    // The first grab paints the view and makes its first digest.
    ASSERT_FALSE(view->grab().isNull());
    ASSERT_TRUE(view->Digest().has_value());
    EXPECT_EQ(view->DigestsMade(), 1);
    // The digest must be built for the column count of the view's current rectangle.
    const int columns = plot::PlotColumns(QRectF(view->rect()));
    EXPECT_EQ(view->Digest()->Columns, columns);
    EXPECT_GT(response->Table().Frequency.size(), 60000u);
    // The table has more than 60000 points, yet the digest keeps at most four per column.
    EXPECT_LE(view->Digest()->Quantized.Db.size(), 4u * static_cast<size_t>(columns));
    view->grab();
    view->grab();
    EXPECT_EQ(view->DigestsMade(), 1); // repaints draw the same digest
    // A new width invalidates the digest, so the next paint makes a second one.
    response->resize(response->width() + 100, response->height());
    QApplication::processEvents();
    view->grab();
    EXPECT_EQ(view->DigestsMade(), 2); // another width, another digest
}

// Band edges set below the plot give the command line's figures, are kept beside the
// settings and come back with the window; refused edges say why and change nothing.
TEST_F(ResponseWindowTest, BandEdgesGiveTheFiguresAndAreKept) {
    Start();
    // The seven taps that "-3,0,19,32*" unfolds to, used to compute the expected figures.
    const std::vector<int64_t> taps{-3, 0, 19, 32, 19, 0, -3};
    TypeEnter(C::CoefInp, "-3,0,19,32*");
    ResponseWindow* response = Open();
    ASSERT_NE(response, nullptr);
    EXPECT_FALSE(response->Bands().Any());
    // setText alone does not emit editingFinished; emitting it from the stop-band edit applies
    // both edges the way leaving the field does.
    auto setEdges = [&](const QString& pass, const QString& stop) {
        response->PassbandEdit()->setText(pass);
        response->StopbandEdit()->setText(stop);
        emit response->StopbandEdit()->editingFinished();
    };
    setEdges("0.05", "0.3");
    const BandEdges bands{0.05, 0.3};
    EXPECT_EQ(response->Bands().Passband, bands.Passband);
    EXPECT_EQ(response->Bands().Stopband, bands.Stopband);
    // The main window holds the same edges, which is what gets saved with the settings.
    EXPECT_EQ(win->Bands().Stopband, bands.Stopband);
    // The expected figures come from the engine's own computation on the taps as doubles: ripple
    // to 4 decimals and attenuation to 2.
    const BandFigures want =
        ComputeBandFigures(std::vector<double>(taps.begin(), taps.end()), bands);
    const QString figures = response->FiguresLabel()->text();
    EXPECT_TRUE(figures.contains(QString::number(*want.RippleDb, 'f', 4) + " dB peak to peak"))
        << figures.toStdString();
    EXPECT_TRUE(figures.contains("at least " + QString::number(*want.AttenuationDb, 'f', 2) +
                                 " dB below the pass band's peak"))
        << figures.toStdString();

    // Refused: outside 0..0.5, or the pass band not below the stop band.
    for (const auto& [pass, stop] :
         {std::pair{"0.05", "0.7"}, std::pair{"0.3", "0.2"}, std::pair{"x", "0.3"}}) {
        // Each refused pair leaves the last accepted edges in place, and the label says which rule
        // was broken.
        setEdges(pass, stop);
        EXPECT_EQ(response->Bands().Passband, bands.Passband) << pass << " " << stop;
        EXPECT_EQ(response->Bands().Stopband, bands.Stopband) << pass << " " << stop;
        EXPECT_TRUE(response->FiguresLabel()->text().contains("0.5") ||
                    response->FiguresLabel()->text().contains("below the stop band"))
            << response->FiguresLabel()->text().toStdString();
    }
    // An empty pass-band edge clears it, and the figures then give attenuation over 0 to the stop
    // edge.
    setEdges("", "0.3"); // the stop band alone
    EXPECT_FALSE(response->Bands().Passband.has_value());
    EXPECT_TRUE(response->FiguresLabel()->text().contains("below the peak over 0 to 0.3"))
        << response->FiguresLabel()->text().toStdString();
    // The edges are set again before saving, so the SVG marks both bands.
    setEdges("0.05", "0.3");
    // A saved picture shows them too.
    QString error;
    ASSERT_TRUE(response->Save(dir.filePath("marked.svg"), error)) << error.toStdString();
    EXPECT_NE(test::Slurp(dir.filePath("marked.svg").toStdString()).find("pass band 0 to 0.05"),
              std::string::npos);

    // Closing writes the edges to the ".extra" file next to the settings, as consecutive lines.
    win->close();
    win.reset();
    const std::string extra = test::Slurp(settings.toStdString() + ".extra");
    EXPECT_NE(extra.find("\npassband=0.05\nstopband=0.3\n"), std::string::npos) << extra;

    // A restart reads the edges back; a reopened window fills both edits and shows identical
    // figures.
    Start();
    EXPECT_EQ(win->Bands().Passband, bands.Passband);
    ResponseWindow* again = Open();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->PassbandEdit()->text(), "0.05");
    EXPECT_EQ(again->StopbandEdit()->text(), "0.3");
    EXPECT_EQ(again->FiguresLabel()->text(), figures);
}

TEST_F(ResponseWindowTest, StoredEdgesTheWindowCannotUseAreNamed) {
    // The first text puts the pass band outside 0..0.5; the second has the pass band not below the
    // stop band.
    for (const char* text : {"passband=0.6\n", "passband=0.3\nstopband=0.2\n"}) {
        {
            // Written before Start so that the window reads it at startup; closing the scope
            // closes the file.
            QFile file(settings + ".extra");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        Start();
        // Neither stored edge is adopted, and the failure label names the band problem.
        EXPECT_FALSE(win->Bands().Any()) << text;
        ASSERT_FALSE(win->FailureLabel()->isHidden()) << text;
        EXPECT_TRUE(win->FailureLabel()->toolTip().contains("band")) << text;
        win->close();
        win.reset();
        // Only the settings file is removed; WriteOnly truncates the ".extra" file at the next
        // round's start.
        QFile::remove(settings);
    }
}

} // namespace
} // namespace corvane::testing
