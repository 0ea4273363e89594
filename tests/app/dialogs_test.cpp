// The window's two dialogs: quantising a real-valued design into the coefficient edit,
// and the module options that a Generate writes the testbench and vectors with; both
// kept beside the settings file.
#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>
#include <filesystem>

#include "app/response_window.h"
#include "app/window_fixture.h"
#include "support/files.h"
#include "support/shell.h"

namespace corvane::testing {
namespace {

const QString kQuantize = QStringLiteral("Quantise a real-valued design\u2026");
const QString kOptions = QStringLiteral("Module options\u2026");

class Dialogs : public WindowTest {
  protected:
    static QAction* Find(QMenu& menu, const QString& text) {
        for (QAction* a : menu.actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    QuantizeDialog* OpenQuantize() {
        std::unique_ptr<QMenu> menu(win->CreateCoefficientMenu());
        QAction* action = Find(*menu, kQuantize);
        EXPECT_NE(action, nullptr);
        if (!action) return nullptr;
        EXPECT_EQ(action->shortcut(), TMain::QuantizeKey());
        action->trigger();
        EXPECT_TRUE(WaitFor([&] { return win->QuantizeDialogShown() != nullptr; }, 5000));
        return win->QuantizeDialogShown();
    }
    // Chooses in the options dialog (opened from the output-file edit's menu) and accepts.
    void ChooseOptions(int interface, bool bench, int samples) {
        std::unique_ptr<QMenu> menu(win->CreateFileMenu());
        QAction* action = Find(*menu, kOptions);
        ASSERT_NE(action, nullptr);
        action->trigger();
        ModuleOptionsDialog* d = win->OptionsDialogShown();
        ASSERT_NE(d, nullptr);
        d->InterfaceBox()->setCurrentIndex(interface);
        d->BenchBox()->setChecked(bench);
        d->SamplesBox()->setValue(samples);
        d->accept();
        QApplication::processEvents();
        BackToWindow();
    }
    // lowpass_tb.v, as Generate wrote it with lowpass.v, passes in Icarus Verilog.
    void ExpectTestbenchPasses() {
        const std::string folder = dir.path().toStdString();
        const int status = test::ShellStatus(
            "cd " + test::ShellQuote(folder) +
            " && iverilog -g2005 -o sim lowpass_tb.v lowpass.v && vvp -n sim > sim.log 2>&1");
        const std::string log = test::Slurp(folder + "/sim.log");
        EXPECT_EQ(status, 0) << log;
        EXPECT_NE(log.find("PASS: "), std::string::npos) << log;
        EXPECT_EQ(log.find("FAIL"), std::string::npos) << log;
    }
    // Ties to even on or off in the options dialog, accepted.
    void SetConvergent(bool on) {
        win->DoModuleOptions();
        ModuleOptionsDialog* d = win->OptionsDialogShown();
        ASSERT_NE(d, nullptr);
        d->ConvergentBox()->setChecked(on);
        d->accept();
        QApplication::processEvents();
        BackToWindow();
    }
    // As a user clicking into the main window after a dialog or the response window.
    void BackToWindow() {
        win->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return win->isActiveWindow(); }, 5000));
    }
};

TEST_F(Dialogs, QuantisedDesignBecomesTheListInOneUndoStepWithBothCurves) {
    Start();
    QuantizeDialog* d = OpenQuantize();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Quantise a real-valued design");
    EXPECT_FALSE(d->AcceptButton()->isEnabled()); // nothing to quantise yet

    // Hand-worked: peak with 4 bits scales by 7 / 0.5 = 14, and 0.25 * 14 = 3.5 rounds
    // away from zero.
    d->RealsEdit()->setPlainText("# halfband\n0.25\n0.5\n0.25\n");
    d->BitsBox()->setValue(4);
    EXPECT_EQ(d->IntegersView()->toPlainText(), "4, 7, 4");
    EXPECT_EQ(d->ScaleLabel()->text(), "14 (peak: the largest |coefficient| is 2^3-1)");
    EXPECT_TRUE(d->ErrorLabel()->text().endsWith("relative to its peak)"));
    // Dc with 4 bits: 2, 4, 2 sum to 2^3 and the response is the real one.
    d->ScaleBox()->setCurrentIndex(1);
    EXPECT_EQ(d->IntegersView()->toPlainText(), "2, 4, 2");
    EXPECT_EQ(d->ErrorLabel()->text(), "none (the quantized response is the real one, scaled)");
    // A refused entry is named and cannot be accepted.
    d->RealsEdit()->setPlainText("0.25 0.5x");
    EXPECT_EQ(d->MessageLabel()->text(), "real coefficient 2 \"0.5x\" is not a decimal number");
    EXPECT_FALSE(d->AcceptButton()->isEnabled());
    d->RealsEdit()->setPlainText("0.25 0.5 0.25");
    d->ScaleBox()->setCurrentIndex(0);
    ASSERT_TRUE(d->AcceptButton()->isEnabled());
    d->AcceptButton()->click();
    QApplication::processEvents();

    EXPECT_EQ(Text(C::CoefInp), "4,7,4");
    EXPECT_FALSE(Red(C::CoefInp));
    EXPECT_EQ(Caption(C::DCtxt), "DC gain=15");
    ASSERT_NE(win->CurrentDesign(), nullptr);
    ResponseWindow* response = win->FrequencyResponse();
    ASSERT_NE(response, nullptr);
    EXPECT_TRUE(response->isVisible());
    EXPECT_EQ(response->Coefficients(), (std::vector<int64_t>{4, 7, 4}));
    ASSERT_FALSE(response->Table().IdealDb.empty());
    // The ideal 0.25 + 0.5 z^-1 + 0.25 z^-2 is zero at 0.5; the quantised 4,7,4 is
    // |8 - 7| / 15 there, -23.52 dB.
    EXPECT_LT(response->Table().IdealDb.back(), -200);
    EXPECT_NEAR(response->Table().QuantizedDb.back(), 20 * std::log10(1.0 / 15), 0.01);

    // One undo brings the list before back; the ideal curve goes with the design.
    BackToWindow();
    Edit(C::CoefInp)->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(Edit(C::CoefInp), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Text(C::CoefInp), "3,0,-25,0,150,256*");
    Key(Edit(C::CoefInp), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(win->CurrentDesign(), nullptr);
    EXPECT_TRUE(response->Table().IdealDb.empty());
}

TEST_F(Dialogs, CancelLeavesTheListAndLoadReadsAFile) {
    Start();
    QuantizeDialog* d = OpenQuantize();
    ASSERT_NE(d, nullptr);
    const QString file = dir.filePath("design.txt");
    test::Spit(file.toStdString(), "\xEF\xBB\xBF# exported\r\n0.1\r\n0.2\r\n0.1\r\n");
    QString error;
    ASSERT_TRUE(d->LoadFile(file, error)) << error.toStdString();
    EXPECT_TRUE(d->AcceptButton()->isEnabled());
    EXPECT_EQ(d->RealsEdit()->toPlainText(), "# exported\n0.1\n0.2\n0.1\n"); // no mark
    EXPECT_FALSE(d->LoadFile(dir.filePath("missing.txt"), error));
    EXPECT_TRUE(error.contains("missing.txt")) << error.toStdString();
    // A column written with decimal commas is refused, as on the command line, and the
    // reals stay.
    const QString commas = dir.filePath("commas.txt");
    test::Spit(commas.toStdString(), "0,1\n0,2\n0,1\n");
    EXPECT_FALSE(d->LoadFile(commas, error));
    EXPECT_TRUE(error.contains("decimal comma")) << error.toStdString();
    EXPECT_TRUE(d->RealsEdit()->toPlainText().startsWith("# exported"));
    d->reject();
    QApplication::processEvents();
    EXPECT_EQ(Text(C::CoefInp), "3,0,-25,0,150,256*");
    EXPECT_EQ(win->Choices().Real, std::nullopt);
    EXPECT_EQ(win->QuantizeDialogShown(), nullptr);
}

TEST_F(Dialogs, PastedRealListOffersTheDialogAndATypedOneSaysHow) {
    Start();
    const QAction* quantise = MenuAction(QStringLiteral("&Quantise a real-valued design\u2026"));
    const QAction* options = MenuAction(QStringLiteral("&Module options\u2026"));
    ASSERT_TRUE(quantise && options);
    EXPECT_EQ(quantise->shortcut(), TMain::QuantizeKey());
    EXPECT_EQ(options->shortcut(), TMain::OptionsKey());
    // Neither shortcut is an access key of the window, nor the response's Ctrl+R.
    for (QKeySequence key : {TMain::QuantizeKey(), TMain::OptionsKey()}) {
        EXPECT_NE(key, QKeySequence(Qt::CTRL | Qt::Key_R));
        const QChar letter = key.toString().back().toLower();
        for (size_t i = 0; i < kControlCount; ++i) {
            const char* fixed = CaptionOf(static_cast<ControlId>(i));
            const QString caption = QString::fromUtf8(fixed ? fixed : "");
            EXPECT_FALSE(caption.contains(QStringLiteral("&") + letter, Qt::CaseInsensitive))
                << caption.toStdString();
        }
    }

    QLineEdit* edit = Edit(C::CoefInp);
    edit->setFocus(Qt::MouseFocusReason);
    QApplication::clipboard()->setText("0.1\n0.2\n0.1\n");
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    ASSERT_NE(win->QuantizeDialogShown(), nullptr);
    EXPECT_EQ(win->QuantizeDialogShown()->RealsEdit()->toPlainText(), "0.1\n0.2\n0.1\n");
    EXPECT_EQ(Text(C::CoefInp), "3,0,-25,0,150,256*"); // nothing pasted
    win->QuantizeDialogShown()->reject();
    QApplication::processEvents();
    BackToWindow();

    // The context menu's Paste does the same.
    {
        std::unique_ptr<QMenu> menu(win->CreateCoefficientMenu());
        QAction* paste = nullptr;
        for (QAction* a : menu->actions())
            if (a->text().remove(u'&').startsWith(QStringLiteral("Paste"))) paste = a;
        ASSERT_NE(paste, nullptr);
        paste->trigger();
    }
    ASSERT_NE(win->QuantizeDialogShown(), nullptr);
    EXPECT_EQ(win->QuantizeDialogShown()->RealsEdit()->toPlainText(), "0.1\n0.2\n0.1\n");
    EXPECT_EQ(Text(C::CoefInp), "3,0,-25,0,150,256*");
    win->QuantizeDialogShown()->reject();
    QApplication::processEvents();
    BackToWindow();

    // An integer column still pastes as a list.
    QApplication::clipboard()->setText("1\n2\n1\n");
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(win->QuantizeDialogShown(), nullptr);
    EXPECT_EQ(Text(C::CoefInp), "1,2,1");

    // Typed and refused: the tool tip names the way; the shortcut opens the dialog with it.
    TypeEnter(C::CoefInp, "0.5,1,0.5");
    EXPECT_TRUE(Red(C::CoefInp));
    EXPECT_TRUE(edit->toolTip().contains("A real-valued design: Ctrl+F"))
        << edit->toolTip().toStdString();
    QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);
    ASSERT_NE(win->QuantizeDialogShown(), nullptr);
    EXPECT_EQ(win->QuantizeDialogShown()->RealsEdit()->toPlainText(), "0.5,1,0.5");
}

TEST_F(Dialogs, OptionsOpenByShortcutAndStartAtTheDefaults) {
    Start();
    QTest::keyClick(Edit(C::CoefInp), Qt::Key_B, Qt::ControlModifier);
    ModuleOptionsDialog* d = win->OptionsDialogShown();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->InterfaceBox()->currentText(), "Clock enables");
    EXPECT_FALSE(d->BenchBox()->isChecked());
    EXPECT_FALSE(d->SamplesBox()->isEnabled());
    EXPECT_EQ(d->SamplesBox()->value(), 2000);
    d->BenchBox()->setChecked(true);
    EXPECT_TRUE(d->SamplesBox()->isEnabled());
    d->InterfaceBox()->setCurrentIndex(1); // AXI4-Stream has its own testbench
    EXPECT_TRUE(d->BenchBox()->isEnabled());
    EXPECT_TRUE(d->Choices().Testbench);
    EXPECT_EQ(d->Choices().Interface, ModuleInterface::Axis);
    d->reject();
    QApplication::processEvents();
    EXPECT_FALSE(win->Choices().Module.Testbench); // cancelled
}

class TestbenchInIcarus : public Dialogs, public ::testing::WithParamInterface<int> {};

// Both interfaces: the window's Generate writes a testbench that passes.
TEST_P(TestbenchInIcarus, GenerateWritesTheTestbenchThatPasses) {
    Start();
    ChooseOptions(GetParam(), true, 200);
    EXPECT_TRUE(win->Choices().Module.Testbench);
    const QString module = dir.filePath("lowpass.v");
    TypeEnter(C::FnInp, module);
    PressAndWait(C::GenBut);
    ASSERT_TRUE(win->FailureLabel()->isHidden()) << win->FailureLabel()->toolTip().toStdString();
    for (const char* name : {"lowpass.v", "lowpass_tb.v", "lowpass.in.hex", "lowpass.out.hex"})
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name;
    QLabel* written = win->WrittenLabel();
    EXPECT_FALSE(written->isHidden());
    // The names when they fit, else what the files are.
    EXPECT_TRUE(written->text().contains("lowpass_tb.v") || written->text().contains("testbench"))
        << written->text().toStdString();
    EXPECT_TRUE(written->toolTip().contains(dir.filePath("lowpass_tb.v")));
    EXPECT_TRUE(QRect(QPoint(), win->size()).contains(written->geometry()));

    ExpectTestbenchPasses();
    const std::string folder = dir.path().toStdString();

    // The streaming top wraps the filter as lowpass_core.
    EXPECT_EQ(test::Slurp(folder + "/lowpass.v").find("module lowpass_core") != std::string::npos,
              GetParam() == 1);

    // A field changed: the line about the files goes with the report.
    TypeEnter(C::LSBinp, "1");
    EXPECT_TRUE(written->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Interfaces, TestbenchInIcarus, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 1 ? "AxiStream" : "ClockEnables");
                         });

TEST_F(Dialogs, GenerateWritesAllOrNothing) {
    Start();
    ChooseOptions(0, true, 200);
    ASSERT_TRUE(QDir(dir.path()).mkdir("lowpass_tb.v")); // the testbench cannot be written
    TypeEnter(C::FnInp, dir.filePath("lowpass.v"));
    PressAndWait(C::GenBut);
    EXPECT_FALSE(win->FailureLabel()->isHidden());
    EXPECT_TRUE(win->FailureLabel()->toolTip().contains("lowpass_tb.v"));
    EXPECT_FALSE(QFile::exists(dir.filePath("lowpass.v")));
    EXPECT_TRUE(Offered(C::GenBut));
    EXPECT_TRUE(win->WrittenLabel()->isHidden());
}

TEST_F(Dialogs, ChoicesAndDesignPersistBesideTheSettings) {
    Start();
    ChooseOptions(1, false, 500);
    QuantizeDialog* d = OpenQuantize();
    ASSERT_NE(d, nullptr);
    d->RealsEdit()->setPlainText("0.25 0.5 0.25");
    d->BitsBox()->setValue(4);
    d->ScaleBox()->setCurrentIndex(1);
    d->AcceptButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(Text(C::CoefInp), "2,4,2");
    win->close();
    win.reset();

    // The settings file keeps its 35 lines; the rest is beside it.
    const std::string ini = test::Slurp(settings.toStdString());
    EXPECT_EQ(std::count(ini.begin(), ini.end(), '\n'), 35);
    EXPECT_NE(ini.find("\r\n2,4,2\r\n"), std::string::npos);
    EXPECT_EQ(test::Slurp(settings.toStdString() + ".extra"),
              "# corvane: the choices the settings file beside this one does not hold "
              "(key=value, one a line)\n"
              "interface=axis\nreal-coefficients=0.25,0.5,0.25\ncoefficient-bits=4\nscale=dc\n");

    Start();
    EXPECT_EQ(win->Choices().Module.Interface, ModuleInterface::Axis);
    ASSERT_NE(win->CurrentDesign(), nullptr);
    EXPECT_EQ(win->CurrentDesign()->Bits, 4);
    win->DoResponse();
    EXPECT_FALSE(win->FrequencyResponse()->Table().IdealDb.empty());
    win->FrequencyResponse()->close();
    BackToWindow();
    QuantizeDialog* again = OpenQuantize();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->RealsEdit()->toPlainText(), "0.25,0.5,0.25");
    EXPECT_EQ(again->ScaleBox()->currentIndex(), 1);
    again->reject();
}

// Ties to even are chosen in the options dialog (the rounding list keeps its two
// entries): refused with internal stripping before any run, in the ratio's field with
// both settings named and neither action offered, whichever is chosen last; in the
// module otherwise; kept beside the settings file.
TEST_F(Dialogs, ConvergentRoundingIsChosenInTheOptionsAndKept) {
    Start();
    SetConvergent(true);
    EXPECT_TRUE(win->Choices().Module.Convergent);

    TypeEnter(C::LSBinp, "3");
    TypeEnter(C::IntInp, "1");
    TypeEnter(C::FnInp, dir.filePath("even.v"));
    auto refused = [&] {
        return Red(C::IntInp) &&
               Edit(C::IntInp)->toolTip().contains(
                   "\"Round ties to even\" (Module options): convergent rounding needs an "
                   "internal strip ratio of 0") &&
               !Offered(C::CalcBut) && !Offered(C::GenBut);
    };
    EXPECT_TRUE(refused()) << Edit(C::IntInp)->toolTip().toStdString();
    // Neither the button nor its access key starts a run.
    PressAndWait(C::GenBut);
    Edit(C::CoefInp)->setFocus(Qt::MouseFocusReason);
    AccessKey(Qt::Key_N);
    ASSERT_TRUE(WaitFor([&] { return !win->Running(); }));
    EXPECT_TRUE(win->FailureLabel()->isHidden()) << win->FailureLabel()->toolTip().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("even.v")));

    // Truncation has no ties, nor has a filter that strips no LSB.
    Combo(C::RoundCombo)->setCurrentIndex(1);
    emit Combo(C::RoundCombo)->activated(1);
    EXPECT_FALSE(Red(C::IntInp));
    EXPECT_TRUE(Offered(C::GenBut));
    Combo(C::RoundCombo)->setCurrentIndex(0);
    emit Combo(C::RoundCombo)->activated(0);
    EXPECT_TRUE(refused());
    TypeEnter(C::LSBinp, "0");
    EXPECT_FALSE(Red(C::IntInp));
    TypeEnter(C::LSBinp, "3");
    EXPECT_TRUE(refused());

    // Ties up again: the ratio is accepted as it stands; ties to even chosen last while
    // the ratio is above 0: refused at once.
    SetConvergent(false);
    EXPECT_FALSE(Red(C::IntInp));
    EXPECT_TRUE(Offered(C::GenBut));
    SetConvergent(true);
    EXPECT_TRUE(refused());

    TypeEnter(C::IntInp, "0");
    EXPECT_FALSE(Red(C::IntInp));
    PressAndWait(C::GenBut);
    ASSERT_TRUE(win->FailureLabel()->isHidden()) << win->FailureLabel()->toolTip().toStdString();
    const std::string module = test::Slurp(dir.filePath("even.v").toStdString());
    EXPECT_NE(module.find("strip 3 LSBs by convergent rounding"), std::string::npos);
    EXPECT_NE(module.find("~lsb_tie"), std::string::npos);
    win->close();
    win.reset();

    EXPECT_NE(test::Slurp(settings.toStdString() + ".extra").find("\nlsb-mode=convergent\n"),
              std::string::npos);
    Start();
    EXPECT_TRUE(win->Choices().Module.Convergent);
}

// The FPGA family is chosen with the target (enabled only for the FPGA one): Generate
// writes three-input adders of Xilinx primitives for xc7, whose testbench passes in Icarus;
// the family is kept beside the settings file and is what a restarted window generates.
TEST_F(Dialogs, TheFpgaFamilyIsChosenInTheOptionsAndKept) {
    Start();
    auto choose = [&](int target, int family) {
        win->DoModuleOptions();
        ModuleOptionsDialog* d = win->OptionsDialogShown();
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->FamilyBox()->isEnabled() && d->TargetBox()->currentIndex() == 0);
        d->TargetBox()->setCurrentIndex(target);
        EXPECT_EQ(d->FamilyBox()->isEnabled(), target == 1);
        d->FamilyBox()->setCurrentIndex(family);
        d->BenchBox()->setChecked(true);
        d->SamplesBox()->setValue(200);
        d->accept();
        QApplication::processEvents();
        BackToWindow();
    };
    TypeEnter(C::FnInp, dir.filePath("lowpass.v"));
    choose(1, 1);
    EXPECT_EQ(win->Choices().Module.FpgaFamily, FpgaFamily::Xc7);
    PressAndWait(C::GenBut);
    ASSERT_TRUE(win->FailureLabel()->isHidden()) << win->FailureLabel()->toolTip().toStdString();
    const std::string folder = dir.path().toStdString();
    EXPECT_NE(test::Slurp(folder + "/lowpass.v").find("LUT6_2"), std::string::npos);
    ExpectTestbenchPasses();
    win->close();
    win.reset();
    const std::string extra = settings.toStdString() + ".extra";
    EXPECT_NE(test::Slurp(extra).find("\nfpga-family=xc7\n"), std::string::npos)
        << test::Slurp(extra);

    // A restarted window generates the saved family without the dialog being opened.
    std::filesystem::remove(folder + "/lowpass.v");
    Start();
    EXPECT_EQ(win->Choices().Module.FpgaFamily, FpgaFamily::Xc7);
    TypeEnter(C::FnInp, dir.filePath("lowpass.v"));
    PressAndWait(C::GenBut);
    ASSERT_TRUE(win->FailureLabel()->isHidden()) << win->FailureLabel()->toolTip().toStdString();
    EXPECT_NE(test::Slurp(folder + "/lowpass.v").find("_add3"), std::string::npos);
    {
        win->DoModuleOptions();
        ModuleOptionsDialog* d = win->OptionsDialogShown();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->FamilyBox()->currentIndex(), 1);
        EXPECT_EQ(d->FamilyBox()->itemText(0), "Generic (two-input adders)");
        d->reject();
        QApplication::processEvents();
        BackToWindow();
    }
    choose(1, 0);
    EXPECT_EQ(win->Choices().Module.FpgaFamily, FpgaFamily::Generic);
    PressAndWait(C::GenBut);
    ASSERT_TRUE(win->FailureLabel()->isHidden()) << win->FailureLabel()->toolTip().toStdString();
    EXPECT_EQ(test::Slurp(folder + "/lowpass.v").find("_add3"), std::string::npos);
}

// The language is chosen in the options dialog: Generate then writes the VHDL entity
// (with port names VHDL takes), kept beside the settings file and read back.
TEST_F(Dialogs, TheLanguageIsChosenInTheOptionsAndKept) {
    Start();
    win->DoModuleOptions();
    ModuleOptionsDialog* d = win->OptionsDialogShown();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->LanguageBox()->currentIndex(), 0);
    d->LanguageBox()->setCurrentIndex(1);
    d->accept();
    QApplication::processEvents();
    BackToWindow();
    EXPECT_EQ(win->Choices().Module.Language, HdlLanguage::Vhdl);
    TypeEnter(C::InInp, "x");
    TypeEnter(C::OutInp, "y");
    TypeEnter(C::FnInp, dir.filePath("lowpass.vhd"));
    PressAndWait(C::GenBut);
    ASSERT_TRUE(win->FailureLabel()->isHidden()) << win->FailureLabel()->toolTip().toStdString();
    const std::string folder = dir.path().toStdString();
    EXPECT_NE(test::Slurp(folder + "/lowpass.vhd").find("entity lowpass is"), std::string::npos);
    win->close();
    win.reset();
    const std::string extra = settings.toStdString() + ".extra";
    EXPECT_NE(test::Slurp(extra).find("\nlanguage=vhdl\n"), std::string::npos)
        << test::Slurp(extra);
    Start();
    EXPECT_EQ(win->Choices().Module.Language, HdlLanguage::Vhdl);
}

// The target is chosen in the options dialog, the adder depth only for the FPGA one:
// Generate then writes the FPGA module, whose testbench passes in Icarus, and a depth of
// one adder puts registers into the sum (a longer latency than with none); kept beside
// the settings file and read back; the ASIC target again leaves no trace in the file.
TEST_F(Dialogs, TheFpgaTargetIsChosenInTheOptionsAndKept) {
    Start();
    auto choose = [&](int target, int depth, bool bench) {
        win->DoModuleOptions();
        ModuleOptionsDialog* d = win->OptionsDialogShown();
        ASSERT_NE(d, nullptr);
        d->TargetBox()->setCurrentIndex(target);
        EXPECT_EQ(d->AdderDepthBox()->isEnabled(), target == 1);
        if (target == 1) d->AdderDepthBox()->setValue(depth);
        d->BenchBox()->setChecked(bench);
        d->SamplesBox()->setValue(200);
        d->accept();
        QApplication::processEvents();
        BackToWindow();
    };
    auto latency = [&] {
        const QString text = win->LatencyLabel()->text(); // "latency N samples"
        EXPECT_TRUE(text.startsWith("latency ")) << text.toStdString();
        return text.section(u' ', 1, 1).toInt();
    };
    {
        win->DoModuleOptions();
        ModuleOptionsDialog* d = win->OptionsDialogShown();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->TargetBox()->currentText(), "ASIC cells");
        EXPECT_EQ(d->TargetBox()->itemText(1), "FPGA carry-chain adders");
        EXPECT_FALSE(d->AdderDepthBox()->isEnabled());
        d->reject();
        QApplication::processEvents();
        BackToWindow();
    }
    TypeEnter(C::FnInp, dir.filePath("lowpass.v"));
    choose(1, 0, false);
    PressAndWait(C::GenBut);
    ASSERT_TRUE(win->FailureLabel()->isHidden()) << win->FailureLabel()->toolTip().toStdString();
    const int unpipelined = latency();

    choose(1, 1, true);
    EXPECT_EQ(win->Choices().Module.Target, Target::Fpga);
    EXPECT_EQ(win->Choices().Module.MaxAdderDepth, 1);
    PressAndWait(C::GenBut);
    ASSERT_TRUE(win->FailureLabel()->isHidden()) << win->FailureLabel()->toolTip().toStdString();
    EXPECT_GT(latency(), unpipelined);
    const std::string folder = dir.path().toStdString();
    EXPECT_NE(test::Slurp(folder + "/lowpass.v").find("(* keep_hierarchy *)"), std::string::npos);
    ExpectTestbenchPasses();
    win->close();
    win.reset();
    const std::string extra = settings.toStdString() + ".extra";
    EXPECT_NE(test::Slurp(extra).find("\ntarget=fpga\nmax-adder-depth=1\n"), std::string::npos)
        << test::Slurp(extra);

    Start();
    EXPECT_EQ(win->Choices().Module.Target, Target::Fpga);
    EXPECT_EQ(win->Choices().Module.MaxAdderDepth, 1);
    EXPECT_TRUE(win->FailureLabel()->isHidden()) << win->FailureLabel()->toolTip().toStdString();
    {
        win->DoModuleOptions();
        ModuleOptionsDialog* d = win->OptionsDialogShown();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->TargetBox()->currentIndex(), 1);
        EXPECT_EQ(d->AdderDepthBox()->value(), 1);
        EXPECT_TRUE(d->AdderDepthBox()->isEnabled());
        d->reject();
        QApplication::processEvents();
        BackToWindow();
    }
    choose(0, 0, false);
    EXPECT_EQ(win->Choices().Module.Target, Target::Asic);
    PressAndWait(C::GenBut);
    EXPECT_EQ(test::Slurp(folder + "/lowpass.v").find("keep_hierarchy"), std::string::npos);
    win->close();
    win.reset();
    EXPECT_EQ(test::Slurp(extra).find("target"), std::string::npos) << test::Slurp(extra);
}

TEST_F(Dialogs, ASettingsFileWithoutExtrasReadsAsBefore) {
    // A file of an older version: 35 lines, nothing beside it.
    Start();
    TypeEnter(C::CoefInp, "1,2,1");
    win->close();
    win.reset();
    ASSERT_TRUE(QFile::remove(settings + ".extra"));
    Start();
    EXPECT_EQ(Text(C::CoefInp), "1,2,1");
    EXPECT_EQ(win->Choices().Module.Interface, ModuleInterface::Enable);
    EXPECT_FALSE(win->Choices().Module.Testbench);
    EXPECT_EQ(win->CurrentDesign(), nullptr);
}

// A damaged extras file: the 35 fields are read as ever, the choices it holds stay at
// their defaults (a value the window cannot use, that one), and the failure row names
// the file and the line until the next check; the file is written whole on close.
TEST_F(Dialogs, ADamagedExtrasFileIsNamedAndTheFieldsStillRead) {
    static const std::string longInterface = "interface=" + std::string(500, 'x') + "\n";
    const char* const kLongInterface = longInterface.c_str();
    const std::string extra = settings.toStdString() + ".extra";
    const std::string head = "# corvane: the choices the settings file beside this one does "
                             "not hold (key=value, one a line)\n";
    struct Damage {
        const char* Text; // nullptr: a folder in the file's place
        const char* Says; // in the row and its tool tip, after the file's name
        ModuleInterface Interface;
        const char* Rewritten; // after the head line; nullptr: not looked at
    };
    constexpr auto kEnable = ModuleInterface::Enable, kAxis = ModuleInterface::Axis;
    for (const Damage& d : {
             Damage{"interface=axis\ncolour=blue\n", "line 2: unknown key \"colour\"", kEnable,
                    "interface=enable\n"},
             Damage{"# kept\r\n\r\ninterface=axis\r\ntest-samples 300\r\n",
                    "line 4: no key=value: \"test-samples 300\"", kEnable, "interface=enable\n"},
             Damage{"test-samples=300\ninterface=axis\ntest-samples=5\n",
                    "line 3: \"test-samples\" given twice", kEnable, "interface=enable\n"},
             Damage{nullptr, "is not a regular file", kEnable, nullptr},
             // Values: the others are used.
             Damage{"interface=AXI\nlsb-mode=convergent\n",
                    "line 1: interface takes enable or axis, not \"AXI\"", kEnable,
                    "interface=enable\nlsb-mode=convergent\n"},
             Damage{"interface=axis\ntest-samples=0\n",
                    "line 2: test-samples takes a whole number from 1 to 1000000, not \"0\"", kAxis,
                    "interface=axis\n"},
             Damage{"interface=axis\nlsb-mode=even\n",
                    "line 2: lsb-mode takes convergent, not \"even\"", kAxis, "interface=axis\n"},
             Damage{"real-coefficients=0.25 0.5 0.25\ncoefficient-bits=1\n",
                    "line 2: coefficient-bits takes a whole number from 2 to 40, not \"1\"",
                    kEnable, nullptr},
             Damage{"scale=middle\n", "line 1: scale takes peak or dc, not \"middle\"", kEnable,
                    "interface=enable\n"},
             Damage{"real-coefficients=0.25 ; x\n", "line 1: real-coefficients: ", kEnable,
                    "interface=enable\n"},
             Damage{"interface=axis\ntarget=gpu\n",
                    "line 2: target takes asic or fpga, not \"gpu\"", kAxis, "interface=axis\n"},
             Damage{"max-adder-depth=2\n", "line 1: max-adder-depth goes with target=fpga", kEnable,
                    "interface=enable\n"},
             Damage{"target=fpga\nmax-adder-depth=-1\n",
                    "line 2: max-adder-depth takes a whole number from 0 to 999999999, not \"-1\"",
                    kEnable, "interface=enable\ntarget=fpga\nmax-adder-depth=0\n"},
             Damage{"fpga-family=xc7\n", "line 1: fpga-family goes with target=fpga", kEnable,
                    "interface=enable\n"},
             Damage{"target=fpga\nfpga-family=virtex\n",
                    "line 2: fpga-family takes generic or xc7, not \"virtex\"", kEnable,
                    "interface=enable\ntarget=fpga\nmax-adder-depth=0\n"},
             // A long value is what gives way in the row.
             Damage{kLongInterface, "line 1: interface takes enable or axis, not \"xxxxxxxx",
                    kEnable, "interface=enable\n"},
         }) {
        SCOPED_TRACE(d.Says);
        Start();
        TypeEnter(C::CoefInp, "1,2,1");
        TypeEnter(C::MaxInp, "255");
        win->close();
        win.reset();
        QFile::remove(settings + ".extra");
        if (d.Text)
            test::Spit(extra, d.Text);
        else
            ASSERT_TRUE(QDir().mkdir(settings + ".extra"));
        Start();
        EXPECT_EQ(Text(C::CoefInp), "1,2,1");
        EXPECT_EQ(Text(C::MaxInp), "255");
        EXPECT_EQ(win->Choices().Module.Interface, d.Interface);
        EXPECT_FALSE(win->Choices().Module.Testbench);
        EXPECT_TRUE(Offered(C::CalcBut));
        EXPECT_FALSE(win->FailureLabel()->isHidden());
        const std::string tip = win->FailureLabel()->toolTip().toStdString();
        EXPECT_NE(tip.find("Settings extras file '" + extra + "' " + d.Says), std::string::npos)
            << tip;
        EXPECT_NE(tip.find("default"), std::string::npos) << tip;
        if (!d.Text) {
            ASSERT_TRUE(QDir().rmdir(settings + ".extra"));
            continue;
        }
        // The row keeps the file's name, the line and the key at the designed width.
        const std::string row = win->FailureLabel()->text().toStdString();
        const std::string says = d.Says;
        EXPECT_TRUE(row.starts_with("corvane.INI.extra " +
                                    says.substr(0, says.find(' ', says.find(':') + 2))))
            << row;
        TypeEnter(C::MinInp, "0");
        EXPECT_TRUE(win->FailureLabel()->isHidden());
        win->close();
        win.reset();
        if (d.Rewritten) {
            EXPECT_EQ(test::Slurp(extra), head + d.Rewritten);
        }
    }

    // A file whose every value is used says nothing.
    test::Spit(extra, "interface=axis\ntest-samples=300\nlsb-mode=convergent\n");
    Start();
    EXPECT_TRUE(win->FailureLabel()->isHidden()) << win->FailureLabel()->toolTip().toStdString();
    EXPECT_TRUE(win->Choices().Module.Testbench);
    EXPECT_TRUE(win->Choices().Module.Convergent);
}

} // namespace
} // namespace corvane::testing
