// A run that takes a moment: the window while it works, and closing it meanwhile.
#include <QRegularExpression>

#include <random>

#include "app/window_fixture.h"

namespace corvane::testing {
namespace {

// 3000 random 24-bit coefficients on 16-bit samples: a network of some 10^5 adders,
// about two seconds of work in an optimised build.
QString BigFilter() {
    std::mt19937_64 rng(7);
    QStringList coefficients;
    for (int i = 0; i < 3000; ++i)
        coefficients << QString::number(static_cast<int64_t>(rng() % (1u << 24)) - (1 << 23));
    return coefficients.join(',');
}

class Run : public WindowTest {
  protected:
    // The run's end reaches the window only through its event loop, so until events
    // are processed the window stays in the running state even for a small filter.
    void StartGenerate(bool big) {
        Start();
        if (big) {
            TypeEnter(C::CoefInp, BigFilter());
            TypeEnter(C::MinInp, "-32768");
            TypeEnter(C::MaxInp, "32767");
            TypeEnter(C::LvlInp, "10");
        }
        TypeEnter(C::FnInp, module);
        ASSERT_TRUE(Offered(C::GenBut));
        QObject::connect(win.get(), &TMain::RunFinished, [this] { ++finished; });
        Press(C::GenBut);
        ASSERT_TRUE(win->Running());
    }

    QString module = dir.filePath("big.v");
    int finished = 0;
};

TEST_F(Run, DisablesEveryInputWhileItWorks) {
    StartGenerate(false);
    for (ControlId id :
         {C::CoefInp,     C::MinInp,     C::MaxInp,   C::AddInp,  C::MulInp,  C::DecInp,
          C::LvlInp,      C::LSBinp,     C::MSBinp,   C::RegChk,  C::IntInp,  C::PortChk,
          C::ClkInp,      C::InInp,      C::OutInp,   C::RstInp,  C::CEinInp, C::CEoutInp,
          C::InvAInp,     C::HaAInp,     C::FaAInp,   C::FfAInp,  C::InvPInp, C::HaPInp,
          C::FaPInp,      C::FfPInp,     C::ARInp,    C::PRInp,   C::FnInp,   C::FnBut,
          C::FormatCombo, C::RoundCombo, C::SatCombo, C::CalcBut, C::GenBut})
        EXPECT_FALSE(win->Widget(id)->isEnabled()) << Info(id).Name;
    for (ControlId id : {C::CntTxt, C::InvCnt, C::HaCnt, C::FaCnt, C::FfCnt, C::ARes, C::PRes})
        EXPECT_FALSE(Shown(id)) << Info(id).Name;
    // Nothing the user can reach starts a pass or a second run meanwhile.
    Edit(C::DecInp)->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(Focused(C::DecInp));
    Key(Edit(C::DecInp), Qt::Key_Return, QStringLiteral("\r"));
    Button(C::CalcBut)->click();
    EXPECT_TRUE(win->Running());

    ASSERT_TRUE(WaitFor([&] { return !win->Running(); }));
    QApplication::processEvents();
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(QFile::exists(module));
    EXPECT_FALSE(Shown(C::GenBut));
    EXPECT_TRUE(Shown(C::FaCnt));
    EXPECT_TRUE(win->Widget(C::CoefInp)->isEnabled());
}

TEST_F(Run, CountRowShowsPhaseAndPercentWhileItWorks) {
    StartGenerate(true);
    QLabel* progress = win->ProgressLabel();
    const QRegularExpression shape(
        QStringLiteral("^(Finding patterns|Sharing patterns|Building adders|Placing registers|"
                       "Writing module) (100|[1-9]?[0-9])%$"));
    ASSERT_TRUE(WaitFor([&] { return progress->isVisible(); }));
    EXPECT_TRUE(shape.match(progress->text()).hasMatch()) << progress->text().toStdString();
    // In the cell-count row, where a failure's reason would stand.
    EXPECT_EQ(progress->geometry().top(), win->Widget(C::CntTxt)->geometry().top());
    EXPECT_EQ(progress->geometry(), win->FailureLabel()->geometry());
    EXPECT_FALSE(win->FailureLabel()->isVisible());

    // It moves on while the run works.
    const QString first = progress->text();
    WaitFor([&] { return progress->text() != first || !win->Running(); });
    if (win->Running()) {
        EXPECT_NE(progress->text(), first);
        EXPECT_TRUE(shape.match(progress->text()).hasMatch()) << progress->text().toStdString();
    }

    ASSERT_TRUE(WaitFor([&] { return !win->Running(); }));
    QApplication::processEvents();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(Shown(C::FaCnt));
}

TEST_F(Run, ClosingStopsItAndLeavesNoModule) {
    StartGenerate(true);
    WaitFor([] { return false; }, 150); // well into the run
    ASSERT_TRUE(win->Running()) << "the run ended too soon to test closing during it";

    EXPECT_TRUE(win->close());
    EXPECT_FALSE(win->Running());
    QApplication::processEvents();
    win.reset();
    QApplication::processEvents(); // an end of run posted before closing finds no window

    EXPECT_EQ(finished, 0);
    // Only the settings file and its extras are left: no module, no temporary file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              (QStringList{"corvane.INI", "corvane.INI.extra"}));
}

} // namespace
} // namespace corvane::testing
