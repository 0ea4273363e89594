// The settings file as the window reads it at its first activation and writes it on
// close, and where the file is kept.
#include <QScreen>

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/settings_location.h"
#include "app/window_fixture.h"
#include "params/file_commit.h"

namespace corvane::testing {
namespace {

// The 35 lines of a window at its defaults (position and width left to the caller).
std::vector<std::string> DefaultLines(int left, int top, int width) {
    return {std::to_string(left),
            std::to_string(top),
            std::to_string(width),
            "3,0,-25,0,150,256*",
            "0",
            "1",
            "0",
            "-0.5",
            "2",
            "30",
            "",
            "0",
            "0",
            "0",
            "0",
            "3.32",
            "0",
            "6",
            "0.03",
            "30",
            "0.06",
            "60",
            "0.07",
            "80",
            "0.08",
            "1.5",
            "2",
            "0",
            "clk",
            "in",
            "out",
            "reset_n",
            "ce_in",
            "ce_out",
            "0"};
}

class Settings : public WindowTest {
  protected:
    void WriteFile(const std::vector<std::string>& lines) {
        QByteArray bytes;
        for (const std::string& line : lines) bytes += QByteArray::fromStdString(line) + "\r\n";
        QFile f(settings);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The file's lines; each must end in CR LF.
    std::vector<std::string> ReadLines() {
        QFile f(settings);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << settings.toStdString();
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        QList<QByteArray> parts = bytes.split('\n');
        parts.removeLast(); // after the last line end
        std::vector<std::string> lines;
        for (const QByteArray& line : parts) {
            EXPECT_TRUE(line.endsWith('\r')) << "line " << lines.size() + 1 << " lacks CR";
            lines.push_back(line.endsWith('\r') ? line.chopped(1).toStdString()
                                                : line.toStdString());
        }
        return lines;
    }
    void Pick(ControlId id, int item) {
        Combo(id)->setFocus(Qt::MouseFocusReason);
        Combo(id)->setCurrentIndex(item);
        emit Combo(id)->activated(item);
    }
};

TEST_F(Settings, CloseWritesEveryInputAndANewWindowReadsItBack) {
    Start(QPoint(40, 50));
    ASSERT_FALSE(QFile::exists(settings)); // nothing is written before closing
    TypeEnter(C::CoefInp, "1,2,3");
    TypeEnter(C::LSBinp, "2");
    Pick(C::RoundCombo, 1);
    TypeEnter(C::FnInp, dir.filePath("f.v"));
    Button(C::RegChk)->click();
    Pick(C::FormatCombo, 1);
    Edit(C::OutInp)->setText("y_out"); // typed, not yet left: still saved
    win->resize(450, win->height());
    QApplication::processEvents();
    const QRect frame = win->frameGeometry();
    win->close();

    std::vector<std::string> want = DefaultLines(frame.x(), frame.y(), frame.width());
    want[3] = "1,2,3";
    want[10] = dir.filePath("f.v").toStdString();
    want[11] = "2";
    want[12] = "1";
    want[15] = "1.73";
    want[16] = "1";
    want[30] = "y_out";
    want[34] = "1";
    const std::vector<std::string> lines = ReadLines();
    ASSERT_EQ(lines.size(), 35u);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << "line " << i + 1;
    EXPECT_EQ(frame.topLeft(), QPoint(40, 50));

    win.reset();
    Start();
    EXPECT_EQ(Text(C::CoefInp), "1,2,3");
    EXPECT_EQ(Text(C::OutInp), "y_out");
    EXPECT_EQ(Combo(C::RoundCombo)->currentIndex(), 1);
    EXPECT_TRUE(Shown(C::RoundCombo));
    EXPECT_EQ(Combo(C::FormatCombo)->currentIndex(), 1);
    EXPECT_TRUE(Button(C::RegChk)->isChecked());
    EXPECT_FALSE(Button(C::PortChk)->isChecked());
    EXPECT_EQ(win->frameGeometry(), frame);
    EXPECT_TRUE(Offered(C::GenBut));
}

TEST_F(Settings, ListAndPathLongerThanAnEditsDefaultCapSurviveUnchanged) {
    // 24-bit coefficients until the list passes 40,000 characters, beyond the 32,767 at
    // which a Qt edit stops by default; and a path of the same length.
    std::vector<int64_t> taps;
    std::string list;
    for (uint32_t i = 0; list.size() < 40000; ++i) {
        const int64_t tap = static_cast<int64_t>((i * 2654435761u) % (1u << 24)) - (1 << 23);
        taps.push_back(tap);
        list += (list.empty() ? "" : ",") + std::to_string(tap);
    }
    const std::string path = "/tmp/" + std::string(40000, 'p') + ".v";
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", std::sqrt(static_cast<double>(taps.size())));

    std::vector<std::string> lines = DefaultLines(30, 40, 403);
    lines[3] = list;
    lines[10] = path;
    lines[15] = ratio;
    WriteFile(lines);
    Start(); // the settings are read and the pass runs
    EXPECT_EQ(win->Model().Params.Coefficients, taps);
    EXPECT_EQ(win->Model().Params.OutputFile, path);
    EXPECT_FALSE(Red(C::CoefInp));
    EXPECT_TRUE(Offered(C::GenBut));
    // Leaving both edits runs the pass with each as its sender.
    Key(Edit(C::CoefInp), Qt::Key_Return, QStringLiteral("\r"));
    Edit(C::FnInp)->setFocus(Qt::MouseFocusReason);
    Key(Edit(C::FnInp), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(win->Model().Params.Coefficients, taps);
    win->close();

    const std::vector<std::string> saved = ReadLines();
    ASSERT_EQ(saved.size(), 35u);
    for (size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(saved[i], lines[i]) << "line " << i + 1;
}

// The stored internal stripping ratio is the user's: the start keeps it, and so does
// leaving the coefficient edit unchanged; only a new list typed there writes the square
// root of its length.
TEST_F(Settings, StoredRatioSurvivesTheStart) {
    std::string list;
    for (int i = 1; i <= 63; ++i) list += (i > 1 ? "," : "") + std::to_string(i);
    for (const char* ratio : {"0", "1.5"}) {
        std::vector<std::string> lines = DefaultLines(30, 40, 403);
        lines[3] = list;
        lines[15] = ratio;
        WriteFile(lines);
        Start();
        EXPECT_EQ(Text(C::IntInp), ratio);
        EXPECT_DOUBLE_EQ(win->Model().Params.InternalStripRatio, std::stod(ratio));
        TypeEnter(C::CoefInp, QString::fromStdString(list)); // left unchanged
        EXPECT_EQ(Text(C::IntInp), ratio);
        win->close();
        EXPECT_EQ(ReadLines()[15], ratio);
        win.reset();
        Start(); // and the next start still has it
        EXPECT_EQ(Text(C::IntInp), ratio);
        TypeEnter(C::CoefInp, "1,2,3,4,5,6,7,8,9");
        EXPECT_EQ(Text(C::IntInp), "3.00");
        win.reset();
    }
}

TEST_F(Settings, ShortFileBlanksTheEditsAndKeepsTheLists) {
    WriteFile({"10", "20", "500"});
    Start();
    EXPECT_EQ(win->frameGeometry().topLeft(), QPoint(10, 20));
    EXPECT_EQ(win->frameGeometry().width(), 500);
    for (ControlId id :
         {C::CoefInp, C::MinInp, C::MaxInp,  C::AddInp, C::MulInp, C::DecInp,  C::LvlInp, C::LSBinp,
          C::MSBinp,  C::IntInp, C::ClkInp,  C::InInp,  C::OutInp, C::InvAInp, C::HaAInp, C::FaAInp,
          C::FfAInp,  C::ARInp,  C::InvPInp, C::HaPInp, C::FaPInp, C::FfPInp,  C::PRInp}) {
        EXPECT_EQ(Text(id), "") << Info(id).Name;
        EXPECT_TRUE(Red(id)) << Info(id).Name;
        EXPECT_FALSE(Edit(id)->toolTip().isEmpty()) << Info(id).Name;
    }
    for (ControlId id : {C::RstInp, C::CEinInp, C::FnInp}) {
        EXPECT_EQ(Text(id), "") << Info(id).Name;
        EXPECT_FALSE(Red(id)) << Info(id).Name;
    }
    EXPECT_FALSE(Button(C::RegChk)->isChecked());
    EXPECT_FALSE(Button(C::PortChk)->isChecked());
    for (ControlId id : {C::RoundCombo, C::SatCombo, C::FormatCombo})
        EXPECT_EQ(Combo(id)->currentIndex(), 0) << Info(id).Name;
    EXPECT_FALSE(Offered(C::CalcBut));
    EXPECT_FALSE(Offered(C::GenBut));
}

struct LineCase {
    const char* Name;
    std::vector<std::pair<int, std::string>> Lines; // 1-based line number, text
    bool RegChecked;
    bool PortChecked;
    int FormatItem;
    QPoint Pos; // the window starts at 50, 60
};

class SettingsLine : public Settings, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SettingsLine, IsAppliedOrLeftAlone) {
    std::vector<std::string> lines = DefaultLines(70, 80, 400);
    for (const auto& [number, text] : GetParam().Lines) lines[number - 1] = text;
    WriteFile(lines);
    Start(QPoint(50, 60));
    EXPECT_EQ(Button(C::RegChk)->isChecked(), GetParam().RegChecked);
    EXPECT_EQ(Button(C::PortChk)->isChecked(), GetParam().PortChecked);
    EXPECT_EQ(Combo(C::FormatCombo)->currentIndex(), GetParam().FormatItem);
    EXPECT_EQ(win->frameGeometry().topLeft(), GetParam().Pos);
    EXPECT_EQ(Text(C::CoefInp), "3,0,-25,0,150,256*"); // the other lines still apply
}

INSTANTIATE_TEST_SUITE_P(
    Window, SettingsLine,
    ::testing::Values(
        LineCase{"Plain", {}, false, false, 0, {70, 80}},
        LineCase{"CheckedBoxes", {{17, "1"}, {28, "1"}}, true, true, 0, {70, 80}},
        LineCase{"CheckWithTrailingSpace", {{17, "1 "}}, false, false, 0, {70, 80}},
        LineCase{"NonNumberLeft", {{1, "abc"}}, false, false, 0, {50, 80}},
        LineCase{"HexTopAndSpacedLeft", {{1, " 90"}, {2, "$20"}}, false, false, 0, {90, 32}},
        LineCase{"ListItemPc", {{35, "1"}}, false, false, 1, {70, 80}},
        LineCase{"ListNotANumber", {{35, "PC"}}, false, false, 0, {70, 80}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Settings, GeometryIsMovedOntoTheScreen) {
    WriteFile(DefaultLines(100000, -500, 420));
    Start();
    const QRect area = win->screen()->availableGeometry();
    const QRect frame = win->frameGeometry();
    EXPECT_EQ(frame.width(), 420);
    EXPECT_EQ(frame.right(), area.right());
    EXPECT_EQ(frame.top(), area.top());

    win.reset();
    WriteFile(DefaultLines(-300, 100000, 300)); // narrower than allowed: the minimum
    Start();
    EXPECT_EQ(win->frameGeometry().left(), win->screen()->availableGeometry().left());
    EXPECT_EQ(win->frameGeometry().bottom(), win->screen()->availableGeometry().bottom());
    EXPECT_EQ(win->width(), 387);
}

TEST(SettingsLocation, BesideTheExecutable) {
    EXPECT_EQ(SettingsPathBesides("/opt/tools/gen.exe"), "/opt/tools/gen.INI");
    EXPECT_EQ(SettingsPathBesides("/usr/bin/corvane"), "/usr/bin/corvane.INI");
    EXPECT_EQ(SettingsPathBesides("/x/a.b/corvane"), "/x/a.b/corvane.INI");
    EXPECT_EQ(SettingsPathBesides("/x/.bin"), "/x/.bin.INI"); // a hidden name, no extension
    EXPECT_EQ(SettingsPathBesides("/x/tool.v2"), "/x/tool.v2.INI");
}

TEST(SettingsLocation, FallsBackToTheConfigurationFolder) {
    App();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exe = dir.filePath("corvane");
    EXPECT_EQ(ChooseSettingsPath(exe, dir.filePath("config")), dir.filePath("corvane.INI"));

    // An executable whose folder cannot be written (here: is gone).
    const QString gone = dir.filePath("gone/bin/corvane");
    const QString config = dir.filePath("config/Corvane");
    EXPECT_EQ(ChooseSettingsPath(gone, config), QDir(config).filePath("corvane.INI"));
    EXPECT_TRUE(QFileInfo(config).isDir()); // created, so the file can be written
}

TEST(SettingsLocation, ASaveThatFailsAtCloseGoesToTheConfigurationFolder) {
    // The folder beside the executable is gone by the time the window closes (a read-only
    // one fails alike, but not for root): the settings land in the configuration folder.
    App();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString beside = dir.filePath("bin/corvane.INI");
    const QString config = dir.filePath("config/Corvane");
    const SettingsWriter write = [](const std::string& path, std::string& why) {
        Diagnostic problem;
        if (CommitFiles({{{path, "settings file"}, "settings"}}, &problem)) return true;
        why = problem.What;
        return false;
    };
    std::string error;
    QString written = WriteSettingsFallingBack(beside, write, error, config);
    EXPECT_EQ(written, QDir(config).filePath("corvane.INI")) << error;
    EXPECT_TRUE(QFileInfo(written).isFile());

    // Where it can be written, it is; where neither can, the caller hears why.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("bin")));
    EXPECT_EQ(WriteSettingsFallingBack(beside, write, error, config), beside);
    written = WriteSettingsFallingBack(dir.filePath("gone/corvane.INI"), write, error,
                                       dir.filePath("bin/corvane.INI")); // a file, no folder
    EXPECT_TRUE(written.isEmpty());
    EXPECT_NE(error.find("gone/corvane.INI"), std::string::npos) << error;
}

} // namespace
} // namespace corvane::testing
