// The window at start, typing and Enter, the two actions and the ways of starting them,
// pasting into the coefficients, failures, the caption rotation, the output-file dialog
// and the window's geometry.
#include <QClipboard>
#include <QFileDialog>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <vector>

#include "app/window_fixture.h"

namespace corvane::testing {
namespace {

class Window : public WindowTest {
  protected:
    // Every control of the cost report's result part.
    static constexpr ControlId kReport[] = {
        ControlId::CntTxt, ControlId::ScorTxt, ControlId::SqmmTxt, ControlId::uWTxt,
        ControlId::MHzTxt, ControlId::InvCnt,  ControlId::HaCnt,   ControlId::FaCnt,
        ControlId::FfCnt,  ControlId::ARes,    ControlId::PRes};
    bool ReportShown() const {
        for (ControlId id : kReport)
            if (!Shown(id)) return false;
        return true;
    }
    bool ReportHidden() const {
        for (ControlId id : kReport)
            if (Shown(id)) return false;
        return true;
    }
    double Number(ControlId id) const { return Edit(id)->text().toDouble(); }
};

TEST_F(Window, StartsWithTheDefaultsAndTheirDerivedFacts) {
    Start();
    EXPECT_EQ(win->windowTitle().toStdString(), "Corvane");
    EXPECT_EQ(Text(C::CoefInp), "3,0,-25,0,150,256*");
    EXPECT_EQ(Text(C::MinInp), "0");
    EXPECT_EQ(Text(C::MaxInp), "1");
    EXPECT_EQ(Text(C::MulInp), "-0.5");
    EXPECT_EQ(Text(C::DecInp), "2");
    EXPECT_EQ(Text(C::LvlInp), "30");
    EXPECT_EQ(Text(C::RstInp), "reset_n");
    EXPECT_EQ(Text(C::CEoutInp), "ce_out");
    EXPECT_EQ(Text(C::ARInp), "1.5");
    EXPECT_EQ(Text(C::FnInp), "");
    EXPECT_EQ(Text(C::IntInp), "3.32"); // sqrt(11) for the 11 coefficients
    EXPECT_EQ(Caption(C::DCtxt), "DC gain=512");
    EXPECT_EQ(Caption(C::AddTxt), "so add -256");
    EXPECT_EQ(Caption(C::FullTxt), "10 bits full precision");
    EXPECT_TRUE(Shown(C::DCtxt) && Shown(C::AddTxt) && Shown(C::FullTxt));
    EXPECT_FALSE(Shown(C::StripTxt));
    EXPECT_FALSE(Shown(C::RoundCombo) || Shown(C::ByTxt) || Shown(C::SatCombo));
    EXPECT_TRUE(Shown(C::CEoutInp) && Shown(C::CEoutTxt)); // decimation 2
    EXPECT_TRUE(Focused(C::CoefInp));
    EXPECT_TRUE(ReportHidden());
    EXPECT_FALSE(win->LatencyLabel()->isVisibleTo(win.get()));
    EXPECT_FALSE(win->FailureLabel()->isVisibleTo(win.get()));
    // Both actions are shown; Generate waits for an output file name.
    EXPECT_TRUE(Offered(C::CalcBut));
    EXPECT_TRUE(Shown(C::GenBut));
    EXPECT_FALSE(Offered(C::GenBut));
    TypeEnter(C::FnInp, dir.filePath("lowpass.v"));
    EXPECT_TRUE(Offered(C::CalcBut) && Offered(C::GenBut));
    EXPECT_FALSE(Red(C::FnInp));
    EXPECT_TRUE(Label(C::ScorTxt)->font().bold() && Label(C::CntTxt)->font().bold());
    EXPECT_FALSE(Label(C::Label1)->font().bold());
}

TEST_F(Window, LayoutIsFixedInHeightAndWidensToTheRight) {
    Start();
    // The designed client area, with the menu bar above it and the status line below.
    QWidget* client = win->Client();
    EXPECT_EQ(client->size(), QSize(387, 345));
    EXPECT_EQ(client->pos(), QPoint(0, win->MenuBar()->height()));
    EXPECT_EQ(win->StatusLabel()->y(), client->geometry().bottom() + 1);
    const int height = win->height();
    EXPECT_EQ(height, win->MenuBar()->height() + 345 + win->StatusLabel()->height());
    EXPECT_EQ(win->minimumHeight(), height);
    EXPECT_EQ(win->maximumHeight(), height);
    EXPECT_EQ(win->minimumWidth(), 387);
    struct Place {
        ControlId Id;
        QRect Rect;
    };
    const Place places[] = {
        {C::CoefInp, {75, 8, 150, 21}},      {C::MinInp, {75, 32, 65, 21}},
        {C::RoundCombo, {148, 104, 77, 21}}, {C::IntInp, {185, 152, 40, 21}},
        {C::CEoutInp, {300, 208, 45, 21}},   {C::ARes, {300, 248, 50, 21}},
        {C::CalcBut, {280, 294, 70, 20}},    {C::FormatCombo, {75, 320, 54, 21}},
        {C::FnInp, {128, 320, 127, 21}},     {C::FnBut, {255, 320, 21, 20}},
        {C::GenBut, {280, 320, 70, 20}},     {C::RegChk, {231, 131, 114, 17}},
    };
    for (const Place& p : places)
        EXPECT_EQ(win->Widget(p.Id)->geometry(), p.Rect) << Info(p.Id).Name;
    EXPECT_EQ(win->Widget(C::Label7)->pos(), QPoint(229, 4));

    win->resize(487, height);
    QApplication::processEvents();
    EXPECT_EQ(client->size(), QSize(487, 345));
    EXPECT_EQ(win->Widget(C::CoefInp)->geometry(), QRect(75, 8, 250, 21));
    EXPECT_EQ(win->Widget(C::FnInp)->geometry(), QRect(128, 320, 227, 21));
    EXPECT_EQ(win->Widget(C::FnBut)->geometry(), QRect(355, 320, 21, 20));
    EXPECT_EQ(win->Widget(C::GenBut)->geometry(), QRect(380, 320, 70, 20));
    EXPECT_EQ(win->Widget(C::CalcBut)->geometry(), QRect(380, 294, 70, 20));
    EXPECT_EQ(win->Widget(C::Label7)->pos(), QPoint(329, 4));
    EXPECT_EQ(win->Widget(C::Label8)->pos(), QPoint(329, 17));
    EXPECT_EQ(win->Widget(C::MaxInp)->geometry(), QRect(160, 32, 65, 21));
    EXPECT_EQ(win->Widget(C::Label5)->pos(), QPoint(229, 35));
    win->resize(487, 400); // the height stays
    QApplication::processEvents();
    EXPECT_EQ(win->height(), height);
}

TEST_F(Window, TabOrderAndAccessKeysFollowTheLayout) {
    Start();
    const char* order[] = {"CoefInp", "MinInp",      "MaxInp",     "AddInp", "MulInp",   "DecInp",
                           "LvlInp",  "LSBinp",      "RoundCombo", "MSBinp", "SatCombo", "RegChk",
                           "IntInp",  "PortChk",     "ClkInp",     "InInp",  "OutInp",   "RstInp",
                           "CEinInp", "CEoutInp",    "InvAInp",    "HaAInp", "FaAInp",   "FfAInp",
                           "ARInp",   "InvPInp",     "HaPInp",     "FaPInp", "FfPInp",   "PRInp",
                           "CalcBut", "FormatCombo", "FnInp",      "FnBut",  "GenBut"};
    QWidget* w = win->Widget(C::CoefInp);
    for (size_t i = 1; i < std::size(order); ++i) {
        QWidget* next = w->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus || !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(next->objectName().toStdString(), order[i]) << "after " << order[i - 1];
        w = next;
    }
    for (ControlId id : {C::ARes, C::PRes, C::InvCnt, C::HaCnt, C::FaCnt, C::FfCnt}) {
        EXPECT_TRUE(Edit(id)->isReadOnly()) << Info(id).Name;
        EXPECT_FALSE(Edit(id)->focusPolicy() & Qt::TabFocus) << Info(id).Name;
    }

    struct Key {
        ControlId Label;
        ControlId Target;
    };
    const Key keys[] = {{C::Label1, C::CoefInp},   {C::Label4, C::MaxInp},
                        {C::Label6, C::MulInp},    {C::Label20, C::DecInp},
                        {C::ByTxt, C::RoundCombo}, {C::Label19, C::IntInp},
                        {C::Label26, C::InvPInp},  {C::Label12, C::FnInp}};
    for (const Key& k : keys)
        EXPECT_EQ(Label(k.Label)->buddy(), win->Widget(k.Target)) << Info(k.Label).Name;
    // Captions with an access key but no target show the underline, not the "&".
    EXPECT_EQ(Label(C::Label21)->buddy(), nullptr);
    EXPECT_FALSE(Label(C::Label21)->text().contains("&k"));
    EXPECT_EQ(Button(C::GenBut)->text().toStdString(), "Ge&nerate!");
    EXPECT_EQ(Button(C::CalcBut)->text().toStdString(), "Calc&ulate");
    // The window's captions and items, which the form does not hold.
    EXPECT_EQ(Label(C::Label20)->text().toStdString(), "&Decimate    1:");
    EXPECT_EQ(Label(C::Label33)->text().toStdString(), "empty=no reset/CE ");
    EXPECT_EQ(Label(C::DCtxt)->text().toStdString(), win->Model()[C::DCtxt].Text);
    ASSERT_EQ(Combo(C::SatCombo)->count(), 2);
    EXPECT_EQ(Combo(C::SatCombo)->itemText(1).toStdString(), "Overflow");
    EXPECT_EQ(Combo(C::RoundCombo)->itemText(0).toStdString(), "Rounding");
}

TEST_F(Window, EnterMovesThroughTheEditsAndRunsThePass) {
    Start();
    // With decimation 2 the output clock-enable name is part of the round.
    const ControlId round[] = {
        C::CoefInp, C::MinInp,   C::MaxInp,  C::AddInp, C::MulInp, C::DecInp, C::LvlInp,
        C::LSBinp,  C::MSBinp,   C::IntInp,  C::ClkInp, C::InInp,  C::OutInp, C::RstInp,
        C::CEinInp, C::CEoutInp, C::InvAInp, C::HaAInp, C::FaAInp, C::FfAInp, C::ARInp,
        C::InvPInp, C::HaPInp,   C::FaPInp,  C::FfPInp, C::PRInp,  C::FnInp,  C::CoefInp};
    for (size_t i = 0; i + 1 < std::size(round); ++i) {
        ASSERT_TRUE(Focused(round[i])) << Info(round[i]).Name;
        Key(Edit(round[i]), Qt::Key_Return, QStringLiteral("\r"));
        EXPECT_TRUE(Focused(round[i + 1])) << "Enter in " << Info(round[i]).Name;
    }

    // Leaving the coefficient list runs the pass: new gain, new square root.
    TypeEnter(C::CoefInp, "1,2,3");
    EXPECT_TRUE(Focused(C::MinInp));
    EXPECT_EQ(Caption(C::DCtxt), "DC gain=6");
    EXPECT_EQ(Caption(C::AddTxt), "so add -3");
    EXPECT_EQ(Text(C::IntInp), "1.73");

    // Decimation 1 hides the output clock enable, and Enter skips it.
    TypeEnter(C::DecInp, "1");
    EXPECT_FALSE(Shown(C::CEoutInp) || Shown(C::CEoutTxt));
    TypeEnter(C::CEinInp, "ce");
    EXPECT_TRUE(Focused(C::InvAInp));

    // An invalid entry turns red, says why, and withdraws both actions.
    TypeEnter(C::LvlInp, "0");
    EXPECT_TRUE(Focused(C::LSBinp));
    EXPECT_TRUE(Red(C::LvlInp));
    EXPECT_FALSE(Edit(C::LvlInp)->toolTip().isEmpty());
    EXPECT_FALSE(Offered(C::CalcBut));
    EXPECT_FALSE(Offered(C::GenBut));
    TypeEnter(C::LvlInp, "12");
    EXPECT_FALSE(Red(C::LvlInp));
    EXPECT_TRUE(Edit(C::LvlInp)->toolTip().isEmpty());
    EXPECT_TRUE(Offered(C::CalcBut));

    // Stripping every bit: the red message, and no action. With 1,2,3 on 0..1, the
    // term -3 and rounding away 2 LSBs (+2) the range is -1..5: 4 bits.
    TypeEnter(C::LSBinp, "2");
    EXPECT_TRUE(Shown(C::RoundCombo) && Combo(C::RoundCombo)->isEnabled());
    EXPECT_EQ(Caption(C::FullTxt), "4 bits full precision");
    TypeEnter(C::MSBinp, "2");
    EXPECT_EQ(Caption(C::StripTxt), "No bits left after stripping!");
    EXPECT_EQ(TextColor(Label(C::StripTxt)), QColor(Qt::red));
    EXPECT_FALSE(Offered(C::CalcBut));
    TypeEnter(C::MSBinp, "1");
    EXPECT_EQ(Caption(C::StripTxt), "1 bit after stripping");
    EXPECT_NE(TextColor(Label(C::StripTxt)), QColor(Qt::red));
    EXPECT_TRUE(Offered(C::CalcBut));
}

TEST_F(Window, ToolTipsShowRefusedTextEscaped) {
    Start();
    // Pasted control characters are named escaped, letters as typed (not upper-cased).
    TypeEnter(C::CoefInp, QString::fromUtf8("1,\x1b[2J"));
    EXPECT_EQ(Edit(C::CoefInp)->toolTip().toStdString(),
              "coefficient 2: not an integer: unexpected '\\x1b'");
    TypeEnter(C::CoefInp, QStringLiteral("1,2"));
    TypeEnter(C::MinInp, QStringLiteral("12ab"));
    EXPECT_EQ(Edit(C::MinInp)->toolTip().toStdString(), "not an integer: unexpected 'a'");
    TypeEnter(C::ClkInp, QString::fromUtf8("c\nk"));
    EXPECT_EQ(Edit(C::ClkInp)->toolTip().toStdString(), "not a Verilog identifier: contains '\\n'");
}

TEST_F(Window, CalculateThenGenerateThenRename) {
    Start();
    const QString file = dir.filePath("lowpass.v");
    TypeEnter(C::FnInp, file);
    PressAndWait(C::CalcBut);

    EXPECT_TRUE(ReportShown());
    EXPECT_FALSE(Shown(C::CalcBut));
    EXPECT_TRUE(Offered(C::GenBut));
    EXPECT_FALSE(QFile::exists(file)); // Calculate writes nothing
    const double inv = Number(C::InvCnt), ha = Number(C::HaCnt), fa = Number(C::FaCnt),
                 ff = Number(C::FfCnt);
    EXPECT_GT(fa + ha, 0);
    EXPECT_EQ(ha * 2, std::floor(ha * 2)); // half adders come in halves
    // The default figures: 6, 30, 60, 80 square micrometres, overhead 1.5.
    EXPECT_NEAR(Number(C::ARes), (inv * 6 + ha * 30 + fa * 60 + ff * 80) * 1.5e-6, 1e-12);
    EXPECT_GT(Number(C::PRes), 0);
    EXPECT_TRUE(win->LatencyLabel()->isVisibleTo(win.get()));
    EXPECT_TRUE(win->LatencyLabel()->text().startsWith("latency "));
    for (ControlId id : {C::CoefInp, C::DecInp, C::FnInp, C::RegChk, C::FormatCombo})
        EXPECT_TRUE(win->Widget(id)->isEnabled()) << Info(id).Name;

    // Changing a cost figure refreshes the report without touching the actions.
    TypeEnter(C::ARInp, "3");
    EXPECT_NEAR(Number(C::ARes), (inv * 6 + ha * 30 + fa * 60 + ff * 80) * 3e-6, 1e-12);
    EXPECT_TRUE(Offered(C::GenBut));

    PressAndWait(C::GenBut);
    EXPECT_FALSE(Shown(C::CalcBut));
    EXPECT_FALSE(Shown(C::GenBut));
    EXPECT_TRUE(ReportShown());
    EXPECT_EQ(Number(C::FaCnt), fa); // the same network
    QFile module(file);
    ASSERT_TRUE(module.open(QIODevice::ReadOnly));
    const QByteArray text = module.readAll();
    EXPECT_TRUE(text.contains("module lowpass"));
    EXPECT_TRUE(text.trimmed().endsWith("endmodule"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary left

    // A new signal name only needs a new module.
    TypeEnter(C::OutInp, "y");
    EXPECT_TRUE(Offered(C::GenBut));
    EXPECT_FALSE(Shown(C::CalcBut));
    EXPECT_TRUE(ReportShown());
    // A calculation parameter offers both again and hides the report.
    TypeEnter(C::LvlInp, "3");
    EXPECT_TRUE(Offered(C::CalcBut));
    EXPECT_TRUE(ReportHidden());
    EXPECT_FALSE(win->LatencyLabel()->isVisibleTo(win.get()));
}

// The ways of starting an action, each with a new list typed into the coefficient edit
// and that edit not yet left.
enum class Way { AccessKey, Click, Space, Enter };

struct ActionCase {
    const char* Name;
    ControlId Button;
    Way How;
};

class ActionStart : public Window, public ::testing::WithParamInterface<ActionCase> {
  protected:
    void Act(ControlId id, Way how) {
        switch (how) {
        case Way::AccessKey:
            AccessKey(id == C::GenBut ? Qt::Key_N : Qt::Key_U);
            break;
        case Way::Click:
            Press(id);
            break;
        case Way::Space:
        case Way::Enter:
            Button(id)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(Button(id), how == Way::Space ? Qt::Key_Space : Qt::Key_Return);
            break;
        }
    }
};

TEST_P(ActionStart, ActsOnTheListTheEditShows) {
    Start();
    const QString file = dir.filePath("typed.v");
    TypeEnter(C::FnInp, file);
    int finished = 0;
    QObject::connect(win.get(), &TMain::RunFinished, [&] { ++finished; });
    Type(C::CoefInp, "7,5,3");
    Act(GetParam().Button, GetParam().How);
    ASSERT_TRUE(WaitFor([&] { return finished == 1 && !win->Running(); }, 10000)) << "nothing ran";
    EXPECT_EQ(Caption(C::DCtxt), "DC gain=15");
    if (GetParam().Button == C::GenBut) {
        QFile module(file);
        ASSERT_TRUE(module.open(QIODevice::ReadOnly));
        const QByteArray text = module.readAll();
        EXPECT_TRUE(text.contains("    // 7,5,3\n")) << text.toStdString();
        EXPECT_FALSE(text.contains("3,0,-25,0,150,256"));
        EXPECT_FALSE(Shown(C::GenBut));
    } else {
        // A run of the old list would have left its end-of-run pass a changed list, which
        // offers Calculate again and hides the report.
        EXPECT_FALSE(Shown(C::CalcBut));
        EXPECT_TRUE(ReportShown());
        EXPECT_TRUE(Offered(C::GenBut));
        EXPECT_FALSE(QFile::exists(file));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Window, ActionStart,
    ::testing::Values(ActionCase{"AltN", ControlId::GenBut, Way::AccessKey},
                      ActionCase{"AltU", ControlId::CalcBut, Way::AccessKey},
                      ActionCase{"ClickGenerate", ControlId::GenBut, Way::Click},
                      ActionCase{"ClickCalculate", ControlId::CalcBut, Way::Click},
                      ActionCase{"SpaceOnGenerate", ControlId::GenBut, Way::Space},
                      ActionCase{"EnterOnGenerate", ControlId::GenBut, Way::Enter},
                      ActionCase{"EnterOnCalculate", ControlId::CalcBut, Way::Enter}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Window, AccessKeyWritesTheFileTheEditShows) {
    const QString first = dir.filePath("first.v");
    const QString second = dir.filePath("second.v");
    const QByteArray earlier = "// an earlier module\n";
    {
        QFile f(first);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    Start();
    TypeEnter(C::FnInp, first);
    PressAndWait(C::CalcBut);
    ASSERT_TRUE(Offered(C::GenBut));
    Type(C::FnInp, second);
    AccessKey(Qt::Key_N);
    ASSERT_TRUE(WaitFor([&] { return !win->Running(); }));
    QApplication::processEvents();

    QFile old(first);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), earlier);
    QFile module(second);
    ASSERT_TRUE(module.open(QIODevice::ReadOnly));
    EXPECT_TRUE(module.readAll().contains("module second"));
    EXPECT_FALSE(Shown(C::GenBut));
}

// The access keys are the actions even while their button is hidden or not yet enabled:
// they run the pending pass of the edit being typed in, then act if the action is
// offered, and never type their letter into the edit.
TEST_F(Window, AccessKeysActEvenWhileTheirButtonIsWithdrawn) {
    const QString first = dir.filePath("first.v");
    const QString second = dir.filePath("second.v");
    const QString third = dir.filePath("third.v");
    Start();
    int finished = 0;
    QObject::connect(win.get(), &TMain::RunFinished, [&] { ++finished; });
    auto waitRun = [&](int runs) {
        return WaitFor([&] { return finished == runs && !win->Running(); }, 10000);
    };
    TypeEnter(C::FnInp, first);
    PressAndWait(C::GenBut);
    ASSERT_EQ(finished, 1);

    // After a Generate both buttons are hidden; a new name typed and Alt+N.
    ASSERT_FALSE(Shown(C::GenBut));
    ASSERT_FALSE(Shown(C::CalcBut));
    Type(C::FnInp, second);
    AccessKey(Qt::Key_N);
    EXPECT_EQ(Text(C::FnInp), second.toStdString());
    ASSERT_TRUE(waitRun(2)) << "Alt+N did not generate";
    QFile module(second);
    ASSERT_TRUE(module.open(QIODevice::ReadOnly));
    EXPECT_TRUE(module.readAll().contains("module second"));

    // Nothing changed: neither action is offered after the pass, and nothing is typed.
    Type(C::FnInp, second);
    AccessKey(Qt::Key_U);
    AccessKey(Qt::Key_N);
    QApplication::processEvents();
    EXPECT_FALSE(win->Running());
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(Text(C::FnInp), second.toStdString());

    // No file name: Generate is shown but not enabled while a name is typed.
    TypeEnter(C::FnInp, "");
    ASSERT_TRUE(Shown(C::GenBut));
    ASSERT_FALSE(Offered(C::GenBut));
    Type(C::FnInp, third);
    AccessKey(Qt::Key_N);
    EXPECT_EQ(Text(C::FnInp), third.toStdString());
    ASSERT_TRUE(waitRun(3)) << "Alt+N did not generate";
    EXPECT_TRUE(QFile::exists(third));

    // A new list typed while both are hidden: Alt+U calculates it.
    Type(C::CoefInp, "7,5,3");
    AccessKey(Qt::Key_U);
    EXPECT_EQ(Text(C::CoefInp), "7,5,3");
    ASSERT_TRUE(waitRun(4)) << "Alt+U did not calculate";
    EXPECT_EQ(Caption(C::DCtxt), "DC gain=15");
    EXPECT_FALSE(Shown(C::CalcBut));
    EXPECT_TRUE(Offered(C::GenBut));
}

TEST_F(Window, AccessKeyAfterARefusedEntryRunsNothing) {
    Start();
    int finished = 0;
    QObject::connect(win.get(), &TMain::RunFinished, [&] { ++finished; });
    ASSERT_TRUE(Offered(C::CalcBut));
    Type(C::CoefInp, "7,,3");
    AccessKey(Qt::Key_U);
    EXPECT_FALSE(win->Running());
    QApplication::processEvents();
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(Red(C::CoefInp));
    EXPECT_FALSE(Edit(C::CoefInp)->toolTip().isEmpty());
    EXPECT_EQ(Text(C::CoefInp), "7,,3");
    EXPECT_TRUE(Focused(C::CoefInp)); // left where it can be mended
    EXPECT_FALSE(Offered(C::CalcBut));
    EXPECT_TRUE(ReportHidden());
}

TEST_F(Window, PastedColumnBecomesACommaList) {
    Start();
    struct PasteCase {
        const char* Before;
        int Cursor;
        const char* Clip;
        const char* After;
        int CursorAfter;
    };
    const PasteCase cases[] = {
        {"", 0, "10\r\n-20\r\n30\r\n", "10,-20,30", 9}, // a column with its last line end
        {"", 0, "1\t2\t\t3", "1,2,3", 5},               // a row with an empty cell
        {"5", 1, "\n6\t7", "5,6,7", 5},                 // the edit's own number comes first
        {"1,9", 2, "2\n3\n", "1,2,3,9", 6},             // and one comes after
    };
    QLineEdit* edit = Edit(C::CoefInp);
    for (const PasteCase& c : cases) {
        edit->setFocus(Qt::MouseFocusReason);
        edit->setText(c.Before);
        edit->setCursorPosition(c.Cursor);
        QApplication::clipboard()->setText(c.Clip);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Text(C::CoefInp), c.After) << c.Clip;
        EXPECT_EQ(edit->cursorPosition(), c.CursorAfter) << c.Clip;
    }
    Key(edit, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_FALSE(Red(C::CoefInp));
    EXPECT_EQ(Caption(C::DCtxt), "DC gain=15");
}

struct FailureCase {
    const char* Name;
    bool CalculateFirst;
};

class GenerateFailure : public Window, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GenerateFailure, ShowsTheReasonAndKeepsGenerateOffered) {
    Start();
    const QString file = dir.filePath("missing/lowpass.v");
    TypeEnter(C::FnInp, file);
    if (GetParam().CalculateFirst) PressAndWait(C::CalcBut);
    PressAndWait(C::GenBut);

    QLabel* failure = win->FailureLabel();
    EXPECT_TRUE(failure->isVisibleTo(win.get()));
    EXPECT_TRUE(failure->toolTip().contains("lowpass.v")) << failure->toolTip().toStdString();
    EXPECT_EQ(TextColor(failure), QColor(Qt::red));
    EXPECT_FALSE(win->LatencyLabel()->isVisibleTo(win.get()));
    EXPECT_TRUE(win->rect().contains(failure->geometry()));
    EXPECT_TRUE(Offered(C::GenBut));
    EXPECT_EQ(Offered(C::CalcBut), !GetParam().CalculateFirst);
    EXPECT_EQ(Shown(C::ARes), GetParam().CalculateFirst); // the last complete counts
    EXPECT_TRUE(win->Widget(C::CoefInp)->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));

    // The next pass clears the message.
    TypeEnter(C::OutInp, "y");
    EXPECT_FALSE(failure->isVisibleTo(win.get()));
}

INSTANTIATE_TEST_SUITE_P(Window, GenerateFailure,
                         ::testing::Values(FailureCase{"Directly", false},
                                           FailureCase{"AfterCalculate", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Window, CaptionRotatesFromTheFirstActivation) {
    Start();
    win->findChild<QTimer*>()->stop(); // the ticks are driven by hand
    const auto& texts = TMain::CaptionTexts();
    // The activation showed the title (step 1); every further tick is 2.5 s.
    const int expected[] = {0, 1, 2, 3, 3, 0, 0, 1, 2, 3, 3, 0};
    for (int want : expected) {
        win->DoTmr();
        EXPECT_EQ(win->windowTitle(), texts[static_cast<size_t>(want)]);
    }
    for (const QString& t : texts) EXPECT_FALSE(t.isEmpty());

    // Switching away and back neither re-reads the settings nor restarts the rotation.
    const uint8_t step = win->CaptionStep();
    TypeEnter(C::CoefInp, "5,6");
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return other.isActiveWindow(); }, 5000));
    win->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return win->isActiveWindow(); }, 5000));
    EXPECT_EQ(win->CaptionStep(), step);
    EXPECT_EQ(Text(C::CoefInp), "5,6");
}

// The dialog itself is modal; the window asks for the file through an override.
class ScriptedDialog : public TMain {
  public:
    using TMain::TMain;
    std::optional<QString> Answer;
    QString Preset;
    std::optional<QString> AskOutputFile(const QString& preset) override {
        Preset = preset;
        return Answer;
    }
};

TEST_F(Window, OutputFileDialogSetsTheFileOrLeavesEverything) {
    QFileDialog dialog;
    TMain::ConfigureSaveDialog(dialog);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Select output file");
    EXPECT_EQ(dialog.defaultSuffix().toStdString(), "v");
    EXPECT_EQ(dialog.nameFilters(), QStringList{"*.v"});
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    // A VHDL module is offered the VHDL ending.
    QFileDialog vhdl;
    TMain::ConfigureSaveDialog(vhdl, HdlLanguage::Vhdl);
    EXPECT_EQ(vhdl.defaultSuffix().toStdString(), "vhd");
    EXPECT_EQ(vhdl.nameFilters(), QStringList{"*.vhd"});

    auto* scripted = new ScriptedDialog(settings);
    win.reset(scripted);
    win->show();
    win->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return !win->FirstActivation(); }, 5000));
    const QString file = dir.filePath("a.v");
    TypeEnter(C::FnInp, file);
    PressAndWait(C::CalcBut);
    ASSERT_FALSE(Shown(C::CalcBut));

    Press(C::FnBut); // cancelled
    EXPECT_EQ(scripted->Preset, file);
    EXPECT_EQ(Edit(C::FnInp)->text(), file);
    EXPECT_FALSE(Shown(C::CalcBut));
    EXPECT_TRUE(ReportShown());

    scripted->Answer = file; // the same file, confirmed: a pass without sender, which
                             // keeps the ratio shown
    Edit(C::IntInp)->setText("7");
    Press(C::FnBut);
    EXPECT_EQ(Edit(C::FnInp)->text(), file);
    EXPECT_TRUE(Offered(C::CalcBut));
    EXPECT_TRUE(ReportHidden());
    EXPECT_EQ(Text(C::IntInp), "7");

    scripted->Answer = dir.filePath("b.v");
    Press(C::FnBut);
    EXPECT_EQ(Edit(C::FnInp)->text(), dir.filePath("b.v"));
}

} // namespace
} // namespace corvane::testing
