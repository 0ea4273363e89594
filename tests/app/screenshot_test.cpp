// The window as a user sees it after a Calculate: nothing clipped, and a picture of
// it, of its "Frequency response" window and of its quantise dialog. With
// CORVANE_SCREENSHOT set (scripts/screenshot does that under Xvfb) the pictures are kept
// at that path and beside it ("-response" and "-quantise" before the extension);
// otherwise they go to a temporary folder.
#include <QFontMetrics>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>

#include <cstdlib>

#include "app/module_options_dialog.h"
#include "app/response_window.h"
#include "app/window_fixture.h"

namespace corvane::testing {
namespace {

class Screenshot : public WindowTest {};

// The text a control needs, with the room its frame and indicator take.
int NeededWidth(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return label->sizeHint().width();
    if (auto* box = qobject_cast<QCheckBox*>(w)) return box->sizeHint().width();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // The ink of the text inside the frame, the text margins and Qt's fixed padding.
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        const QMargins margins = edit->textMargins();
        return edit->fontMetrics().boundingRect(edit->text()).width() + 2 * frame + 2 * 2 +
               margins.left() + margins.right();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        QString text = button->text();
        text.remove(u'&');
        return button->fontMetrics().horizontalAdvance(text) + 4;
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        int widest = 0;
        for (int i = 0; i < combo->count(); ++i)
            widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
        return widest + 18; // the arrow button
    }
    return 0;
}

// The picture's path with `suffix` before the extension: window.png -> window-response.png.
QString Beside(const QString& path, const QString& suffix) {
    QString out = path;
    const qsizetype dot = out.lastIndexOf(u'.');
    out.insert(dot > out.lastIndexOf(u'/') ? dot : out.size(), suffix);
    return out;
}

QString PicturePath(const QTemporaryDir& dir) {
    const char* target = std::getenv("CORVANE_SCREENSHOT");
    return target && *target ? QString::fromLocal8Bit(target) : dir.filePath("window.png");
}

// Every visible child of `d` lies inside it, and no one-line label clips its text.
void ExpectWholeInside(QWidget* d) {
    const QRect client = d->rect();
    for (QWidget* w : d->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow()) continue;
        const QRect inDialog(w->mapTo(d, QPoint()), w->size());
        EXPECT_TRUE(client.contains(inDialog))
            << w->objectName().toStdString() << " leaves the dialog";
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap()) {
            EXPECT_GE(label->width(), label->sizeHint().width())
                << label->text().toStdString() << " is clipped";
        }
    }
}

TEST_F(Screenshot, CalculatedWindowShowsEveryTextWhole) {
    Start();
    TypeEnter(C::LSBinp, "2");
    TypeEnter(C::MSBinp, "1");
    TypeEnter(C::FnInp, "lowpass.v"); // Calculate writes nothing
    PressAndWait(C::CalcBut);
    ASSERT_TRUE(Shown(C::InvCnt));

    const QRect client = win->Client()->rect();
    for (size_t i = 0; i < kControlCount; ++i) {
        QWidget* w = win->Widget(static_cast<ControlId>(i));
        if (w->isHidden()) continue;
        const QString name = w->objectName();
        EXPECT_GE(w->width(), NeededWidth(w)) << name.toStdString() << " clips its text";
        EXPECT_TRUE(client.contains(w->geometry())) << name.toStdString() << " leaves the window";
        EXPECT_GE(w->height(), std::min(w->sizeHint().height(), w->fontMetrics().height()))
            << name.toStdString() << " is lower than its text";
    }

    const QString path = PicturePath(dir);
    QApplication::processEvents();
    const QPixmap picture = win->grab();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();

    // The "Frequency response" window of the same filter, beside it: window-1.png
    // becomes window-1-response.png.
    win->DoResponse();
    ResponseWindow* response = win->FrequencyResponse();
    ASSERT_NE(response, nullptr);
    ASSERT_TRUE(WaitFor([&] { return response->isVisible(); }, 5000));
    response->PassbandEdit()->setText("0.1");
    response->StopbandEdit()->setText("0.3");
    emit response->StopbandEdit()->editingFinished();
    QApplication::processEvents();
    ExpectWholeInside(response);
    const QImage responsePicture = response->grab().toImage();
    EXPECT_GE(responsePicture.width(), 800);
    const QString responsePath = Beside(path, QStringLiteral("-response"));
    EXPECT_TRUE(responsePicture.save(responsePath, "PNG")) << responsePath.toStdString();
}

// The module options with the FPGA target chosen: every choice enabled.
TEST_F(Screenshot, ModuleOptionsShowEveryChoiceWhole) {
    Start();
    win->DoModuleOptions();
    ModuleOptionsDialog* d = win->OptionsDialogShown();
    ASSERT_NE(d, nullptr);
    d->BenchBox()->setChecked(true);
    d->TargetBox()->setCurrentIndex(1);
    d->AdderDepthBox()->setValue(1);
    d->FamilyBox()->setCurrentIndex(1);
    ASSERT_TRUE(WaitFor([&] { return d->isVisible(); }, 5000));
    QApplication::processEvents();
    ExpectWholeInside(d);
    for (QWidget* w : d->findChildren<QComboBox*>())
        EXPECT_GE(w->width(), NeededWidth(w)) << w->objectName().toStdString() << " clips its text";

    const QImage picture = d->grab().toImage();
    const QString optionsPath = Beside(PicturePath(dir), QStringLiteral("-options"));
    EXPECT_TRUE(picture.save(optionsPath, "PNG")) << optionsPath.toStdString();
    d->reject();
}

// The window after a Calculate for the FPGA target (generic family, AXI4-Stream, ties to
// even): the status line says so and both FPGA cost rows show whole.
TEST_F(Screenshot, FpgaWindowShowsItsCostWhole) {
    Start();
    win->DoModuleOptions();
    ModuleOptionsDialog* d = win->OptionsDialogShown();
    ASSERT_NE(d, nullptr);
    d->InterfaceBox()->setCurrentIndex(1);
    d->ConvergentBox()->setChecked(true);
    d->TargetBox()->setCurrentIndex(1);
    d->AdderDepthBox()->setValue(2);
    d->accept();
    QApplication::processEvents();
    win->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return win->isActiveWindow(); }, 5000));
    TypeEnter(C::LSBinp, "2");
    TypeEnter(C::IntInp, "0"); // ties to even read every column
    TypeEnter(C::FnInp, "lowpass.v");
    ASSERT_TRUE(Offered(C::CalcBut));
    PressAndWait(C::CalcBut);
    ASSERT_TRUE(win->FailureLabel()->isHidden()) << win->FailureLabel()->toolTip().toStdString();
    for (QLabel* row : {win->FpgaCostLabel(0), win->FpgaCostLabel(1)}) {
        ASSERT_TRUE(row->isVisible());
        EXPECT_GE(row->width(), row->sizeHint().width()) << row->text().toStdString();
        EXPECT_TRUE(win->Client()->rect().contains(row->geometry())) << row->text().toStdString();
    }
    EXPECT_EQ(win->StatusLabel()->text(), win->StatusLabel()->toolTip()) << "status elided";

    QApplication::processEvents();
    const QImage picture = win->grab().toImage();
    const QString fpgaPath = Beside(PicturePath(dir), QStringLiteral("-fpga"));
    EXPECT_TRUE(picture.save(fpgaPath, "PNG")) << fpgaPath.toStdString();
}

// The quantise dialog with the 31-tap low-pass of the docs, 12 bits, dc scaling.
TEST_F(Screenshot, QuantiseDialogShowsTheFiguresWhole) {
    Start();
    win->DoQuantize();
    QuantizeDialog* d = win->QuantizeDialogShown();
    ASSERT_NE(d, nullptr);
    QString error;
    ASSERT_TRUE(d->LoadFile(QStringLiteral(CORVANE_SOURCE_DIR "/docs/lowpass-31.txt"), error))
        << error.toStdString();
    d->BitsBox()->setValue(12);
    d->ScaleBox()->setCurrentIndex(1);
    ASSERT_TRUE(d->AcceptButton()->isEnabled()) << d->MessageLabel()->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return d->isVisible(); }, 5000));
    QApplication::processEvents();

    ExpectWholeInside(d);
    for (QLabel* figure : {d->ScaleLabel(), d->ErrorLabel()})
        EXPECT_GE(figure->height(), figure->heightForWidth(figure->width()))
            << figure->text().toStdString() << " is clipped";

    const QImage picture = d->grab().toImage();
    const QString quantisePath = Beside(PicturePath(dir), QStringLiteral("-quantise"));
    EXPECT_TRUE(picture.save(quantisePath, "PNG")) << quantisePath.toStdString();
    d->reject();
}

} // namespace
} // namespace corvane::testing
