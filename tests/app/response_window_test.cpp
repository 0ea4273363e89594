// The "Frequency response" window: how it is opened, that it follows every validation
// pass, its picture drawn offscreen, and saving it.

#include <QAction>
#include <QImage>
#include <QMenu>

#include <cmath>

#include "app/response_window.h"
#include "app/window_fixture.h"

namespace corvane::testing {
namespace {

class ResponseWindowTest : public WindowTest {
  protected:
    ResponseWindow* Open() {
        std::unique_ptr<QMenu> menu(win->CreateCoefficientMenu());
        QAction* open = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Frequency response")) open = a;
        EXPECT_NE(open, nullptr) << "no \"Frequency response\" in the coefficient edit's menu";
        if (!open) return nullptr;
        EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        open->trigger();
        QApplication::processEvents();
        // Back to the main window, as a user clicking into it to type.
        win->activateWindow();
        EXPECT_TRUE(WaitFor([&] { return win->isActiveWindow(); }, 5000));
        return win->FrequencyResponse();
    }
};

TEST_F(ResponseWindowTest, OpensFromTheMenuOrCtrlRAndFollowsEveryPass) {
    Start();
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

    TypeEnter(C::CoefInp, "1,1");
    EXPECT_EQ(response->Coefficients(), (std::vector<int64_t>{1, 1}));
    // |1 + e^(-2 pi i f)| = 2 cos(pi f): half power at f = 0.25.
    const ResponseTable& table = response->Table();
    const size_t quarter = (table.Frequency.size() - 1) / 2;
    EXPECT_EQ(table.Frequency[quarter], 0.25);
    EXPECT_NEAR(table.QuantizedDb[quarter], 20 * std::log10(std::sqrt(0.5)), 1e-9);

    // A refused list keeps the last valid one.
    TypeEnter(C::CoefInp, "1,x");
    EXPECT_EQ(response->Coefficients(), (std::vector<int64_t>{1, 1}));
    TypeEnter(C::DecInp, "4");
    EXPECT_NE(response->StatusLabel()->text().indexOf("decimation 1:4"), -1)
        << response->StatusLabel()->text().toStdString();
}

TEST_F(ResponseWindowTest, DrawsOffscreenAndSavesPngSvgAndCsv) {
    Start();
    TypeEnter(C::CoefInp, "1,4,6*");
    ResponseWindow* response = Open();
    ASSERT_NE(response, nullptr);
    const QImage picture = response->View()->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    int blue = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.blue() > 150 && c.red() < 80) ++blue;
        }
    EXPECT_GT(blue, 200) << "no response curve drawn";

    QString error;
    for (const char* name : {"r.png", "r.svg", "r.csv"})
        ASSERT_TRUE(response->Save(dir.filePath(name), error))
            << name << ": " << error.toStdString();
    QImage png(dir.filePath("r.png"));
    EXPECT_GE(png.width(), 800);
    EXPECT_GE(png.height(), 500);
    QFile svg(dir.filePath("r.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
    QFile csv(dir.filePath("r.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readLine(), "frequency,magnitude_db\n");

    const QString missing = dir.filePath("missing/r.png");
    EXPECT_FALSE(response->Save(missing, error));
    EXPECT_TRUE(error.startsWith("cannot write '" + missing + "'")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(response->Save(dir.filePath("r.gif"), error));
    EXPECT_EQ(error, "unknown plot format: the file name must end in .csv, .svg or .png");
}

} // namespace
} // namespace corvane::testing
