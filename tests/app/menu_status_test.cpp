// The menu bar above the designed layout, its file actions, and what the window shows of
// the module options: the status line, the FPGA cost rows and the unused logic-level field.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

#include <fstream>

#include "app/module_options_dialog.h"
#include "app/quantize_dialog.h"
#include "app/window_fixture.h"
#include "engine/synthesis_run.h"
#include "support/files.h"

namespace corvane::testing {
namespace {

// Answers the file dialogs from the test.
class ScriptedFiles : public TMain {
  public:
    using TMain::TMain;
    // While Answer is empty, AskFile returns no path.
    // OpenCoefficientFileFillsTheListOrNamesTheFile treats that case as a cancelled dialog, and
    // the list stays as it was.
    std::optional<QString> Answer;
    // Holds the save flag of the most recent AskFile call, so a test can tell whether an action
    // asked for a file to open or a file to save.
    bool AskedToSave = false;
    // Stands in for the window's file dialog: caption and filter are ignored, the save flag is
    // recorded and Answer is returned as set, so menu actions run with no dialog on screen.
    std::optional<QString> AskFile(const QString&, const QString&, bool save) override {
        AskedToSave = save;
        return Answer;
    }
};

// Adds helpers on top of WindowTest: start the window with scripted file answers, pick module
// options through their dialog, and write input files into the test directory.
class MenuStatus : public WindowTest {
  protected:
    // Replaces the fixture's window with a ScriptedFiles built on the same settings path. The
    // returned pointer is owned by win and stays valid until win is reset. It waits up to 5 s for
    // the first activation to be handled, so the test's first action does not race the window's
    // startup.
    ScriptedFiles* StartScripted() {
        auto* scripted = new ScriptedFiles(settings);
        win.reset(scripted);
        win->show();
        win->activateWindow();
        EXPECT_TRUE(WaitFor([&] { return !win->FirstActivation(); }, 5000));
        QApplication::processEvents();
        return scripted;
    }
    // After a dialog closes, focus can stay elsewhere; waiting until the main window is active
    // keeps the next keystrokes going to it.
    void BackToWindow() {
        win->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return win->isActiveWindow(); }, 5000));
    }
    // The integers are positions in the dialog's combo boxes. For example, Choose(1, 1, 1, true)
    // gives a status line with AXI4-Stream, FPGA xc7 and rounding ties to even, as
    // StatusLineShowsTheModuleChoices checks.
    void Choose(int interface, int target, int family, bool convergent) {
        QAction* options = MenuAction(QStringLiteral("&Module options\u2026"));
        ASSERT_NE(options, nullptr);
        options->trigger();
        // trigger has returned with the dialog still open, so the test fills in the fields and
        // accepts the dialog itself.
        ModuleOptionsDialog* d = win->OptionsDialogShown();
        ASSERT_NE(d, nullptr);
        d->InterfaceBox()->setCurrentIndex(interface);
        d->TargetBox()->setCurrentIndex(target);
        d->FamilyBox()->setCurrentIndex(family);
        d->ConvergentBox()->setChecked(convergent);
        d->accept();
        // Lets the window apply the accepted choices to its status line and rows before the caller
        // checks them.
        QApplication::processEvents();
        BackToWindow();
    }
    void WriteFile(const QString& path, const std::string& text) {
        // Binary mode writes a byte-order mark or "\r\n" exactly as given, so the test exercises
        // the reader's own handling of them.
        std::ofstream(path.toStdString(), std::ios::binary) << text;
    }
};

TEST_F(MenuStatus, MenuBarReachesEveryActionWithItsShortcut) {
    Start();
    const QList<QAction*> menus = win->MenuBar()->actions();
    // Exactly two top-level menus; the loop below checks every entry of both.
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(menus[1]->text(), "Synt&hesis");
    struct Entry {
        const char16_t* Text;
        QKeySequence Key;
    };
    // Two keys are taken from TMain, so the test follows whatever sequence the window defines for
    // them.
    const Entry entries[] = {
        {u"&Open coefficient file\u2026", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {u"Open &real-coefficient file\u2026", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {u"Save settings &as\u2026", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {u"&Quantise a real-valued design\u2026", TMain::QuantizeKey()},
        {u"&Module options\u2026", TMain::OptionsKey()},
        {u"&Frequency response", QKeySequence(Qt::CTRL | Qt::Key_R)},
    };
    for (const Entry& e : entries) {
        const QString text = QString::fromUtf16(e.Text);
        const QAction* action = MenuAction(text);
        ASSERT_NE(action, nullptr) << text.toStdString();
        EXPECT_EQ(action->shortcut(), e.Key) << text.toStdString();
    }
    // The menus' own access keys are no access key of the designed layout.
    for (QAction* menu : menus) {
        // For "&File" the mnemonic is Alt+F; the last character of its text, lowered, gives the
        // access letter 'f'.
        const QKeySequence key = QKeySequence::mnemonic(menu->text());
        const QChar letter = key.toString().back().toLower();
        // Every designed control's caption is checked, with a null caption read as empty. A
        // caption must not contain "&" followed by that letter in either case.
        for (size_t i = 0; i < kControlCount; ++i) {
            const char* fixed = CaptionOf(static_cast<ControlId>(i));
            const QString caption = QString::fromUtf8(fixed ? fixed : "");
            EXPECT_FALSE(caption.contains(QStringLiteral("&") + letter, Qt::CaseInsensitive))
                << caption.toStdString();
        }
    }
    // Each entry does what the shortcut does.
    MenuAction(QStringLiteral("&Module options\u2026"))->trigger();
    ASSERT_NE(win->OptionsDialogShown(), nullptr);
    win->OptionsDialogShown()->reject();
    QApplication::processEvents();
    MenuAction(QStringLiteral("&Frequency response"))->trigger();
    EXPECT_NE(win->FrequencyResponse(), nullptr);
}

TEST_F(MenuStatus, OpenCoefficientFileFillsTheListOrNamesTheFile) {
    ScriptedFiles* files = StartScripted();
    const QString path = dir.filePath("taps.txt");
    // The file begins with a UTF-8 byte-order mark and has a whole-line comment, a trailing
    // comment and one CRLF line end. The expected list 5,-12,40,-12,5 shows that all of these are
    // skipped.
    WriteFile(path, "\xEF\xBB\xBF# lowpass\n5\n-12 # the second\n40\r\n-12\n5\n");
    files->Answer = path;
    MenuAction(QStringLiteral("&Open coefficient file\u2026"))->trigger();
    EXPECT_FALSE(files->AskedToSave);
    EXPECT_EQ(Text(C::CoefInp), "5,-12,40,-12,5");
    EXPECT_FALSE(Red(C::CoefInp));
    EXPECT_EQ(win->Model().Params.Coefficients, (std::vector<int64_t>{5, -12, 40, -12, 5}));
    // A single undo brings back the default list, so the whole load is one undo step.
    Edit(C::CoefInp)->undo(); // one step back to the list before
    EXPECT_EQ(Text(C::CoefInp), "3,0,-25,0,150,256*");

    // A path that does not exist shows the failure label, and its tooltip names the file.
    files->Answer = dir.filePath("missing.txt");
    MenuAction(QStringLiteral("&Open coefficient file\u2026"))->trigger();
    ASSERT_FALSE(win->FailureLabel()->isHidden());
    EXPECT_TRUE(win->FailureLabel()->toolTip().contains("missing.txt"))
        << win->FailureLabel()->toolTip().toStdString();
    files->Answer.reset(); // cancelled: nothing changes
    // This text is set before a cancelled open, so an unchanged edit shows that cancelling touched
    // nothing.
    Edit(C::CoefInp)->setText("1,2,1");
    MenuAction(QStringLiteral("&Open coefficient file\u2026"))->trigger();
    EXPECT_EQ(Text(C::CoefInp), "1,2,1");
}

TEST_F(MenuStatus, OpenRealFileShowsItInTheQuantiseDialog) {
    ScriptedFiles* files = StartScripted();
    const QString path = dir.filePath("reals.txt");
    WriteFile(path, "0.25\n0.5\n0.25\n");
    files->Answer = path;
    MenuAction(QStringLiteral("Open &real-coefficient file\u2026"))->trigger();
    QuantizeDialog* d = win->QuantizeDialogShown();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->RealsEdit()->toPlainText().contains("0.5"))
        << d->RealsEdit()->toPlainText().toStdString();
    d->reject();
}

TEST_F(MenuStatus, SaveSettingsAsWritesBothFilesThatReadBack) {
    ScriptedFiles* files = StartScripted();
    // Interface index 1 is what reads back as ModuleInterface::Axis after the restart.
    Choose(1, 0, 0, false);
    TypeEnter(C::DecInp, "3");
    const QString copy = dir.filePath("copy.INI");
    files->Answer = copy;
    MenuAction(QStringLiteral("Save settings &as\u2026"))->trigger();
    EXPECT_TRUE(files->AskedToSave);
    // Saving writes the chosen file and also a companion file with ".extra" appended to its name.
    ASSERT_TRUE(QFileInfo::exists(copy));
    ASSERT_TRUE(QFileInfo::exists(copy + ".extra"));
    // The window is destroyed and then restarted from the copy, so the values checked afterwards
    // come only from the saved files.
    win->close();
    win.reset();
    settings = copy;
    Start();
    EXPECT_EQ(Text(C::DecInp), "3");
    EXPECT_EQ(win->Choices().Module.Interface, ModuleInterface::Axis);
}

TEST_F(MenuStatus, StatusLineShowsTheModuleChoices) {
    Start();
    const QLabel* status = win->StatusLabel();
    EXPECT_TRUE(status->isVisible());
    // Looks in the tooltip, which holds the whole line even when the visible text is cut short.
    auto says = [&](const char* part) {
        return status->toolTip().contains(QString::fromUtf8(part));
    };
    EXPECT_TRUE(says("Clock enables") && says("ASIC cells") && says("rounding ties up"))
        << status->toolTip().toStdString();
    // The default ASIC target mentions no FPGA.
    EXPECT_FALSE(says("FPGA"));
    Choose(1, 1, 1, true);
    EXPECT_TRUE(says("AXI4-Stream") && says("FPGA xc7") && says("rounding ties to even"))
        << status->toolTip().toStdString();
    Combo(C::RoundCombo)->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the same
    // path as a user's pick.
    Combo(C::RoundCombo)->activated(1);
    EXPECT_TRUE(says("truncation")) << status->toolTip().toStdString();
    // What the line shows is what it holds, or its start where the window is too narrow.
    QString shown = status->text();
    // U+2026 is the ellipsis that is added when the text is cut; without it, the visible start
    // must begin the tooltip.
    if (shown.endsWith(QChar(0x2026))) shown.chop(1);
    EXPECT_TRUE(status->toolTip().startsWith(shown)) << shown.toStdString();
}

TEST_F(MenuStatus, FpgaTargetShowsItsCostAndLeavesTheLevelsUnused) {
    Start();
    EXPECT_TRUE(Offered(C::LvlInp));
    EXPECT_TRUE(Shown(C::Label25) && Shown(C::InvAInp));
    // Interface 0, FPGA target, family index 0; the engine run below uses FpgaFamily::Generic, and
    // both cost rows are shown.
    Choose(0, 1, 0, false);
    // Before a run: the ASIC rows give way to the FPGA row; the logic-level field is unused.
    for (ControlId id : {C::Label25, C::InvAInp, C::ARInp, C::Label26, C::PRInp, C::ScorTxt})
        EXPECT_FALSE(Shown(id)) << Info(id).Name;
    EXPECT_TRUE(win->FpgaCostLabel(0)->isVisible());
    EXPECT_FALSE(win->Widget(C::LvlInp)->isEnabled());
    EXPECT_EQ(win->Widget(C::LvlInp)->toolTip(), TMain::LevelsUnusedTip());
    // Enter in the decimation field passes over it.
    TypeEnter(C::DecInp, "2");
    // Focus moves past the disabled level field to LSBinp.
    EXPECT_TRUE(Focused(C::LSBinp));

    PressAndWait(C::CalcBut);
    ASSERT_TRUE(win->FailureLabel()->isHidden()) << win->FailureLabel()->toolTip().toStdString();
    EXPECT_FALSE(Shown(C::ARes) || Shown(C::PRes) || Shown(C::SqmmTxt));
    // After the run every menu entry is offered again.
    for (QAction* top : win->MenuBar()->actions())
        for (QAction* a : top->menu()->actions())
            EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // The figures of the engine's own run of the same parameters.
    DesignParameters p = win->Model().Params;
    // The expected counts come from these parameters (FPGA target, generic family, MaxAdderDepth
    // 0), so each label must show exactly this run's figures.
    p.Target = Target::Fpga;
    p.FpgaFamily = FpgaFamily::Generic;
    p.MaxAdderDepth = 0;
    CostCounters counters;
    const RunOutcome run = SynthesisRun(p, counters);
    ASSERT_TRUE(run.Success && run.HasFpgaCost) << run.Message;
    const QString xc7 = win->FpgaCostLabel(0)->text();
    const QString ice40 = win->FpgaCostLabel(1)->text();
    EXPECT_TRUE(xc7.contains(QStringLiteral("%1 LUTs").arg(run.FpgaCost.Xc7Luts)) &&
                xc7.contains(QStringLiteral("%1 CARRY4").arg(run.FpgaCost.Xc7Carry4)))
        << xc7.toStdString();
    EXPECT_TRUE(ice40.contains(QStringLiteral("%1 SB_LUT4").arg(run.FpgaCost.Ice40Luts)))
        << ice40.toStdString();
    EXPECT_TRUE(win->FpgaCostLabel(1)->isVisible());
    // The row must lie within the client area and be at least as wide as its size hint, so its
    // text is not clipped.
    EXPECT_TRUE(win->Client()->rect().contains(win->FpgaCostLabel(0)->geometry()));
    EXPECT_GE(win->FpgaCostLabel(0)->width(), win->FpgaCostLabel(0)->sizeHint().width());

    // Xilinx 7 series: its own row only. Back to ASIC: the designed rows again.
    Choose(0, 1, 1, false);
    PressAndWait(C::CalcBut);
    EXPECT_TRUE(win->FpgaCostLabel(0)->isVisible());
    EXPECT_FALSE(win->FpgaCostLabel(1)->isVisible());
    // Switching back to ASIC hides the FPGA row and restores the level field and the ASIC rows
    // without another run.
    Choose(0, 0, 0, false);
    EXPECT_FALSE(win->FpgaCostLabel(0)->isVisible());
    EXPECT_TRUE(Offered(C::LvlInp));
    EXPECT_TRUE(Shown(C::Label25) && Shown(C::InvAInp));
}

} // namespace
} // namespace corvane::testing
