// A long coefficient list in the edit: while it has the focus nothing is drawn as long as
// nothing changes (its cursor does not blink), and the blink is back once the focus or
// the long list is gone.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStyleHints>

#include "app/window_fixture.h"

namespace corvane::testing {
namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

class LongList : public WindowTest {
  protected:
    // The paints of the coefficient edit over 1.6 s of idle event processing: a cursor that
    // blinks (every 500 ms by default) repaints it three times or more.
    int IdlePaints() {
        PaintCounter counter;
        Edit(C::CoefInp)->installEventFilter(&counter);
        QApplication::processEvents();
        counter.Paints = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1600) QApplication::processEvents(QEventLoop::AllEvents, 50);
        Edit(C::CoefInp)->removeEventFilter(&counter);
        return counter.Paints;
    }
};

TEST_F(LongList, NothingIsDrawnWhileNothingChanges) {
    Start();
    const int blink = QGuiApplication::styleHints()->cursorFlashTime();
    ASSERT_GT(blink, 0);
    ASSERT_TRUE(Focused(C::CoefInp));
    EXPECT_GE(IdlePaints(), 2); // a short list: the cursor blinks
    // Each keystroke lays the whole list out again: without shaping, which its characters
    // do not need (a third fewer instructions a keystroke at 100,000 taps).
    EXPECT_TRUE(Edit(C::CoefInp)->font().styleStrategy() & QFont::PreferNoShaping);

    std::string list = "1";
    for (int k = 1; k < 100000; ++k) list += "," + std::to_string(k % 201 - 100);
    Edit(C::CoefInp)->setFocus(Qt::MouseFocusReason);
    Edit(C::CoefInp)->setText(QString::fromStdString(list));
    QApplication::processEvents();
    EXPECT_TRUE(win->CursorSteady());
    EXPECT_LE(IdlePaints(), 1);

    // Typed at its end, the list is taken whole.
    Edit(C::CoefInp)->end(false);
    QTest::keyClicks(Edit(C::CoefInp), ",7");
    Key(Edit(C::CoefInp), Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_FALSE(Red(C::CoefInp));
    ASSERT_EQ(win->Model().Params.Coefficients.size(), 100001u);
    EXPECT_EQ(win->Model().Params.Coefficients.back(), 7);

    // Another field: the blink is back, and back off on return.
    Edit(C::MinInp)->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_FALSE(win->CursorSteady());
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), blink);
    Edit(C::CoefInp)->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(win->CursorSteady());
    // A short list again: it blinks.
    Edit(C::CoefInp)->setText("1,2,1");
    QApplication::processEvents();
    EXPECT_FALSE(win->CursorSteady());
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), blink);
    EXPECT_GE(IdlePaints(), 2);
}

} // namespace
} // namespace corvane::testing
