// The settings file: line layout, conversions, short and odd files, and whole-or-nothing
// writing.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "params/control_model.h"
#include "params/settings_file.h"
#include "support/files.h"

using namespace corvane;
using C = ControlId;
namespace fs = std::filesystem;

namespace {

using test::Slurp;

// The file's order, written down independently of the implementation's table.
struct Expected {
    // The 1-based line in the file.
    int Line;
    ControlId Id;
};
const std::vector<Expected> kEditLines = {
    {4, C::CoefInp},  {5, C::MinInp},    {6, C::MaxInp},   {7, C::AddInp},  {8, C::MulInp},
    {9, C::DecInp},   {10, C::LvlInp},   {11, C::FnInp},   {12, C::LSBinp}, {14, C::MSBinp},
    {16, C::IntInp},  {18, C::InvAInp},  {19, C::InvPInp}, {20, C::HaAInp}, {21, C::HaPInp},
    {22, C::FaAInp},  {23, C::FaPInp},   {24, C::FfAInp},  {25, C::FfPInp}, {26, C::ARInp},
    {27, C::PRInp},   {29, C::ClkInp},   {30, C::InInp},   {31, C::OutInp}, {32, C::RstInp},
    {33, C::CEinInp}, {34, C::CEoutInp},
};
const std::vector<Expected> kListLines = {
    {13, C::RoundCombo}, {15, C::SatCombo}, {35, C::FormatCombo}};
const std::vector<Expected> kCheckLines = {{17, C::RegChk}, {28, C::PortChk}};

// The text is split at CR LF. A tail with no CR LF gets a marker appended, so a missing final line
// end fails any comparison. A text that ends in CR LF yields no empty last entry.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// Every line, the last included, is ended with CR LF, as SettingsText writes it.
std::string JoinCrLf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

// Every line set to something other than the window's defaults.
void SetDistinctValues(ControlModel& m) {
    // Each edit gets "t" plus its own control name, so a text written on another control's line is
    // caught. Index 1 and checked both differ from the defaults.
    for (const Expected& e : kEditLines) m[e.Id].Text = std::string("t") + Info(e.Id).Name;
    for (const Expected& e : kListLines) m[e.Id].ItemIndex = 1;
    for (const Expected& e : kCheckLines) m[e.Id].Checked = true;
}

class SettingsFileOnDisk : public test::FolderTest {
  protected:
    SettingsFileOnDisk() : FolderTest("corvane-settings") {}
    std::vector<std::string> Entries() const { return test::EntriesBelow(dir); }
};

TEST(SettingsText, DefaultsGiveThirtyFiveCrLfLines) {
    ControlModel m;
    WindowGeometry g;
    std::vector<std::string> lines = SplitCrLf(SettingsText(m, g));
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines[0], "0");
    EXPECT_EQ(lines[2], "0"); // unset geometry is written as 0
    EXPECT_EQ(lines[3], "3,0,-25,0,150,256*");
    EXPECT_EQ(lines[10], ""); // no output file yet
    // The lists and check boxes are written as 0 by default.
    for (int line : {13, 15, 17, 28, 35}) EXPECT_EQ(lines[line - 1], "0") << "line " << line;
    EXPECT_EQ(lines[17], "6"); // inverter area, then its power
    EXPECT_EQ(lines[18], "0.03");
    EXPECT_EQ(lines[33], "ce_out");
}

// Geometry is written as signed decimal. SettingsLineOf gives each control's 1-based line, or 0
// for a control the file does not hold, such as ARes.
TEST(SettingsText, EveryControlOnItsLineAndBack) {
    ControlModel m;
    SetDistinctValues(m);
    WindowGeometry g{-12, 40, 640};
    std::vector<std::string> lines = SplitCrLf(SettingsText(m, g));
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines[0], "-12");
    EXPECT_EQ(lines[1], "40");
    EXPECT_EQ(lines[2], "640");
    for (const Expected& e : kEditLines)
        EXPECT_EQ(lines[e.Line - 1], std::string("t") + Info(e.Id).Name) << "line " << e.Line;
    for (const Expected& e : kListLines) EXPECT_EQ(lines[e.Line - 1], "1") << "line " << e.Line;
    for (const Expected& e : kCheckLines) EXPECT_EQ(lines[e.Line - 1], "1") << "line " << e.Line;
    for (const auto& group : {kEditLines, kListLines, kCheckLines})
        for (const Expected& e : group) EXPECT_EQ(SettingsLineOf(e.Id), e.Line);
    EXPECT_EQ(SettingsLineOf(C::ARes), 0);

    ControlModel back;
    WindowGeometry g2;
    ApplySettingsText(JoinCrLf(lines), back, g2);
    EXPECT_EQ(g2.Left, -12);
    EXPECT_EQ(g2.Top, 40);
    EXPECT_EQ(g2.Width, 640);
    for (const Expected& e : kEditLines) EXPECT_EQ(back[e.Id].Text, m[e.Id].Text);
    for (const Expected& e : kListLines) EXPECT_EQ(back[e.Id].ItemIndex, 1);
    for (const Expected& e : kCheckLines) EXPECT_TRUE(back[e.Id].Checked);
}

TEST(SettingsText, LineBreakInsideAnEditTextCannotShiftTheLines) {
    ControlModel m;
    m[C::CoefInp].Text = "1,2\r\n3";
    std::vector<std::string> lines = SplitCrLf(SettingsText(m, WindowGeometry{}));
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines[3], "1,2  3");
    EXPECT_EQ(lines[4], "0");
}

// ConvertSettingsInteger reads a 32-bit int. Leading spaces, '+', a minus on hex and the prefixes
// $, x, X, 0x and 0X are accepted. Trailing or inner spaces, fractions and anything outside int
// range give nullopt. The minimum is written as -2147483647 - 1 because 2147483648 is not an int
// literal.
TEST(SettingsInteger, Conversions) {
    struct Case {
        const char* Text;
        std::optional<int> Value;
    };
    const Case cases[] = {
        {"12", 12},
        {"  -12", -12},
        {"+7", 7},
        {"$1F", 31},
        {"x1f", 31},
        {"X1F", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-$10", -16},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$7FFFFFFF", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$80000000", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"12 ", std::nullopt},
        {"1 2", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"--1", std::nullopt},
        {"- 1", std::nullopt},
        {"1.5", std::nullopt},
        {"$1G", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ConvertSettingsInteger(c.Text), c.Value) << c.Text;
}

TEST(SettingsApply, CheckBoxOnlyForExactlyOne) {
    for (const auto& [text, checked] : std::vector<std::pair<std::string, bool>>{{"1", true},
                                                                                 {"1 ", false},
                                                                                 {" 1", false},
                                                                                 {"01", false},
                                                                                 {"", false},
                                                                                 {"0", false},
                                                                                 {"true", false}}) {
        ControlModel m;
        m[C::RegChk].Checked = !checked;
        std::vector<std::string> lines(35, "0");
        lines[16] = text;
        WindowGeometry g;
        ApplySettingsText(JoinCrLf(lines), m, g);
        EXPECT_EQ(m[C::RegChk].Checked, checked) << "'" << text << "'";
    }
}

TEST(SettingsApply, GeometryIsClampedFarFromOverflow) {
    // Any 32-bit number converts; what the window gets is within +-32767 (a width 0 up).
    const struct {
        const char* Left;
        const char* Top;
        const char* Width;
        int ExpectedLeft, ExpectedTop, ExpectedWidth;
    } cases[] = {
        {"2147483647", "-2147483648", "-5", 32767, -32767, 0},
        {"$7FFFFFFF", "-0x80000000", "2147483647", 32767, -32767, 32767},
        {"-32767", "32767", "32767", -32767, 32767, 32767},
        {"-40", "300", "640", -40, 300, 640},
    };
    for (const auto& c : cases) {
        ControlModel m;
        WindowGeometry g;
        // The text holds only the three geometry lines.
        ApplySettingsText(std::string(c.Left) + "\r\n" + c.Top + "\r\n" + c.Width + "\r\n", m, g);
        EXPECT_EQ(g.Left, c.ExpectedLeft) << c.Left;
        EXPECT_EQ(g.Top, c.ExpectedTop) << c.Top;
        EXPECT_EQ(g.Width, c.ExpectedWidth) << c.Width;
    }
}

// Every line after 3 is missing, so each edit is set to empty and each check box unchecked, while
// each list keeps its item.
TEST(SettingsApply, ThreeLineFileBlanksEditsAndUnchecksButKeepsLists) {
    ControlModel m;
    for (const Expected& e : kListLines) m[e.Id].ItemIndex = 1;
    for (const Expected& e : kCheckLines) m[e.Id].Checked = true;
    WindowGeometry g;
    ApplySettingsText("10\r\n20\r\n500\r\n", m, g);
    EXPECT_EQ(g.Left, 10);
    EXPECT_EQ(g.Top, 20);
    EXPECT_EQ(g.Width, 500);
    for (const Expected& e : kEditLines) EXPECT_EQ(m[e.Id].Text, "") << Info(e.Id).Name;
    for (const Expected& e : kCheckLines) EXPECT_FALSE(m[e.Id].Checked);
    for (const Expected& e : kListLines) EXPECT_EQ(m[e.Id].ItemIndex, 1);

    // The pass then refuses every edit that may not be empty; the reset and clock-enable
    // names may be, and the file-name edit is never coloured.
    m.Validate();
    // InputEdits gives the edits checked here; Red marks a refused one.
    for (ControlId id : InputEdits()) {
        bool mayBeEmpty =
            id == C::RstInp || id == C::CEinInp || id == C::CEoutInp || id == C::FnInp;
        EXPECT_EQ(m[id].Red, !mayBeEmpty) << Info(id).Name;
    }
}

// A bad geometry line keeps the old value: "abc" for Left and "4294967296", beyond int range, for
// Width. A list line that does not convert or is not an item index, such as 2 or -1, also keeps
// the old item.
TEST(SettingsApply, BadGeometryAndListLinesKeepTheirValues) {
    ControlModel m;
    m[C::RoundCombo].ItemIndex = 1;
    m[C::SatCombo].ItemIndex = 1;
    m[C::FormatCombo].ItemIndex = 1;
    WindowGeometry g{5, 6, 700};
    std::vector<std::string> lines(35, "");
    lines[0] = "abc";
    lines[1] = "77";
    lines[2] = "4294967296";
    lines[3] = "1,2*";
    lines[12] = "2";  // not an item
    lines[14] = "-1"; // not an item either
    lines[34] = "abc";
    ApplySettingsText(JoinCrLf(lines), m, g);
    EXPECT_EQ(g.Left, 5);
    EXPECT_EQ(g.Top, 77);
    EXPECT_EQ(g.Width, 700);
    EXPECT_EQ(m[C::CoefInp].Text, "1,2*");
    EXPECT_EQ(m[C::RoundCombo].ItemIndex, 1);
    EXPECT_EQ(m[C::SatCombo].ItemIndex, 1);
    EXPECT_EQ(m[C::FormatCombo].ItemIndex, 1);

    // "$0" and " 0" pass ConvertSettingsInteger, since hex and leading spaces are allowed, so both
    // lists go back to item 0.
    lines[12] = "0";
    lines[14] = "$0";
    lines[34] = " 0";
    ApplySettingsText(JoinCrLf(lines), m, g);
    EXPECT_EQ(m[C::RoundCombo].ItemIndex, 0);
    EXPECT_EQ(m[C::SatCombo].ItemIndex, 0);
    EXPECT_EQ(m[C::FormatCombo].ItemIndex, 0);
}

// An LF alone ends a line. A CR ends the value, and the text after it up to the LF is dropped. A
// final line without a line end still counts, and lines missing at the end leave their edits
// empty.
TEST(SettingsApply, LineEndsAtCrOrLfAndContinuesBehindTheLf) {
    ControlModel m;
    WindowGeometry g;
    // Bare LF line ends, a CR with junk behind it before the LF, and no final line end.
    ApplySettingsText("1\n2\n3\n4,5*\rjunk\n-7\n", m, g);
    EXPECT_EQ(g.Width, 3);
    EXPECT_EQ(m[C::CoefInp].Text, "4,5*");
    EXPECT_EQ(m[C::MinInp].Text, "-7");
    EXPECT_EQ(m[C::MaxInp].Text, "");
}

// WriteSettings writes exactly SettingsText. ReadSettings then reproduces it, and a failed read
// names the path and changes nothing.
TEST_F(SettingsFileOnDisk, FileRoundTripAndMissingFile) {
    ControlModel m;
    SetDistinctValues(m);
    m[C::MulInp].Text = "-0.25";
    WindowGeometry g{1, 2, 403};
    std::string path = (dir / "corvane.INI").string();
    Diagnostic error;
    ASSERT_TRUE(WriteSettings(path, m, g, &error)) << error.What;
    std::string written = Slurp(path);
    EXPECT_EQ(written, SettingsText(m, g));
    EXPECT_EQ(Entries(), std::vector<std::string>{"corvane.INI"}); // no temporary file left

    ControlModel back;
    WindowGeometry g2;
    ASSERT_TRUE(ReadSettings(path, back, g2, &error)) << error.What;
    EXPECT_EQ(SettingsText(back, g2), written);

    ControlModel untouched;
    WindowGeometry g3;
    std::string missing = (dir / "nothere.INI").string();
    EXPECT_FALSE(ReadSettings(missing, untouched, g3, &error));
    EXPECT_NE(error.What.find(missing), std::string::npos) << error.What;
    EXPECT_EQ(SettingsText(untouched, g3), SettingsText(ControlModel{}, WindowGeometry{}));

    // A directory opens but cannot be read: nothing is applied.
    EXPECT_FALSE(ReadSettings(dir.string(), untouched, g3, &error));
    EXPECT_EQ(untouched[C::CoefInp].Text, "3,0,-25,0,150,256*");
}

TEST_F(SettingsFileOnDisk, FailedWriteLeavesTheExistingFileIntact) {
    std::string path = (dir / "keep.INI").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << "old contents\r\n";
    }
    ControlModel m;
    Diagnostic error;

    // A target in a folder that does not exist.
    std::string nowhere = (dir / "no" / "such.INI").string();
    // The error names the path and includes the system's text for the failure.
    EXPECT_FALSE(WriteSettings(nowhere, m, WindowGeometry{}, &error));
    EXPECT_NE(error.What.find(nowhere), std::string::npos) << error.What;
    EXPECT_NE(error.What.find("No such file or directory"), std::string::npos) << error.What;

    // A write that fails part-way (file size limit; works for privileged users too).
    struct rlimit saved {};
    // With RLIMIT_FSIZE at 16 bytes, a write past that size fails. SIGXFSZ, which would otherwise
    // end the process, is ignored so the write reports the error. Limit and handler are restored
    // before the checks.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    bool ok = WriteSettings(path, m, WindowGeometry{}, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.What.find(path), std::string::npos) << error.What;
    // The old contents survive and no temporary file is left beside them.
    EXPECT_EQ(Slurp(path), "old contents\r\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"keep.INI"});

    // A target that is a folder.
    fs::create_directory(dir / "sub.INI");
    // A folder at the target is refused and left as a folder. The listing holds only keep.INI and
    // sub.INI.
    EXPECT_FALSE(WriteSettings((dir / "sub.INI").string(), m, WindowGeometry{}, &error));
    EXPECT_TRUE(fs::is_directory(dir / "sub.INI"));
    EXPECT_EQ(Entries().size(), 2u);
}

} // namespace
