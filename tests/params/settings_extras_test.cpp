// The extras file beside a settings file: its lines, what a damaged one says, reading
// beside a settings file and writing in one commit with it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "params/file_commit.h"
#include "params/settings_extras.h"
#include "support/files.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

using test::Slurp;
using test::Spit;

TEST(SettingsExtras, WritesItsKeysInOneOrderAndReadsThemBack) {
    SettingsExtras e;
    e.Set(kExtraTestSamples, "300");
    e.Set(kExtraInterface, "axis");
    e.Set(kExtraModuleName, "lp");
    e.Set(kExtraModuleName, "low\r\npass"); // replaces, and stays one line
    e.Set("colour", "blue");                // no such key
    const std::string text = e.Text();
    ASSERT_TRUE(text.starts_with("# ")) << text;
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "interface=axis\nmodule-name=low  pass\ntest-samples=300\n");

    SettingsExtras back;
    std::string error;
    ASSERT_TRUE(back.Parse(text, error)) << error;
    ASSERT_EQ(back.Entries().size(), 3u);
    EXPECT_EQ(back.Find(kExtraInterface)->Value, "axis");
    EXPECT_EQ(back.Find(kExtraInterface)->Line, 2);
    EXPECT_EQ(back.Find(kExtraTestSamples)->Line, 4);
    EXPECT_EQ(back.Find(kExtraScale), nullptr);
    EXPECT_EQ(back.Text(), text);

    // Hand-written: CR LF, blank lines, comments, any order, "=" inside a value.
    ASSERT_TRUE(back.Parse("\r\n# mine\r\nscale=dc\r\nreal-coefficients=1e-05, 0.5=x\r\n", error))
        << error;
    EXPECT_EQ(back.Find(kExtraScale)->Line, 3);
    EXPECT_EQ(back.Find(kExtraRealCoefficients)->Value, "1e-05, 0.5=x");
    EXPECT_EQ(back.Entries().front().Key, kExtraRealCoefficients);
}

TEST(SettingsExtras, ADamagedFileNamesItsLine) {
    const struct {
        const char* Text;
        const char* Error;
    } cases[] = {
        {"interface=axis\nmodule-name\n", "line 2: no key=value: \"module-name\""},
        {"# c\n\nInterface=axis\n", "line 3: unknown key \"Interface\""},
        {" interface=axis\n", "line 1: unknown key \" interface\""},
        {"scale=dc\nscale=peak\n", "line 2: \"scale\" given twice"},
    };
    for (const auto& c : cases) {
        SettingsExtras e;
        e.Set(kExtraInterface, "enable");
        std::string error;
        EXPECT_FALSE(e.Parse(c.Text, error)) << c.Text;
        EXPECT_EQ(error, c.Error);
    }
}

class SettingsExtrasOnDisk : public test::FolderTest {
  protected:
    SettingsExtrasOnDisk() : FolderTest("corvane-extras") {}
};

TEST_F(SettingsExtrasOnDisk, ReadBesideTheSettingsFile) {
    const std::string settings = (dir / "s.INI").string();
    EXPECT_EQ(SettingsExtrasPath(settings), settings + ".extra");
    SettingsExtras e;
    e.Set(kExtraInterface, "axis");
    std::string error;
    EXPECT_EQ(ReadSettingsExtras(settings, e, error), ExtrasRead::Absent);
    EXPECT_TRUE(e.Entries().empty());

    Spit(dir / "s.INI.extra", "test-samples=12\n");
    ASSERT_EQ(ReadSettingsExtras(settings, e, error), ExtrasRead::Read) << error;
    EXPECT_EQ(e.Find(kExtraTestSamples)->Value, "12");

    Spit(dir / "s.INI.extra", "test-samples=12\nwhat\n");
    EXPECT_EQ(ReadSettingsExtras(settings, e, error), ExtrasRead::Failed);
    EXPECT_EQ(error,
              "Settings extras file '" + settings + ".extra' line 2: no key=value: \"what\"");
    EXPECT_TRUE(e.Entries().empty());

    // A folder or a FIFO in its place is refused, not read.
    fs::remove(dir / "s.INI.extra");
    fs::create_directory(dir / "s.INI.extra");
    EXPECT_EQ(ReadSettingsExtras(settings, e, error), ExtrasRead::Failed);
    EXPECT_EQ(error, "Settings extras file '" + settings + ".extra' is not a regular file");
    fs::remove(dir / "s.INI.extra");
    ASSERT_EQ(::mkfifo((dir / "s.INI.extra").c_str(), 0600), 0);
    EXPECT_EQ(ReadSettingsExtras(settings, e, error), ExtrasRead::Failed);
    EXPECT_EQ(error, "Settings extras file '" + settings + ".extra' is not a regular file");
}

TEST_F(SettingsExtrasOnDisk, WrittenInOneCommitWithTheSettings) {
    const std::string settings = (dir / "s.INI").string();
    SettingsExtras e;
    e.Set(kExtraModuleName, "lp");
    const FileText extras = SettingsExtrasFileText(settings, e);
    EXPECT_EQ(extras.Target.Path, settings + ".extra");
    std::string error;
    ASSERT_TRUE(CommitFiles({{{settings, "settings file"}, "x\r\n"}, extras}, &error)) << error;
    EXPECT_EQ(Slurp(dir / "s.INI.extra"), e.Text());

    // One that cannot be written leaves the other untouched.
    fs::remove(dir / "s.INI.extra");
    fs::create_directory(dir / "s.INI.extra");
    EXPECT_FALSE(CommitFiles({{{settings, "settings file"}, "y\r\n"}, extras}, &error));
    EXPECT_EQ(Slurp(dir / "s.INI"), "x\r\n");
}

} // namespace
