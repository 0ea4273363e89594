// The extras file beside a settings file: its lines, what a damaged one says, reading
// beside a settings file and writing in one commit with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "params/file_commit.h"
#include "params/settings_extras.h"
#include "support/files.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

using test::Slurp;
using test::Spit;

// Text() writes a "# " line first and then one key=value line per entry, in a fixed key order
// whatever order Set was called in. A repeated Set replaces the earlier value. An unknown key is
// ignored. CR and LF in a value become spaces, so "low\r\npass" stays on one line.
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
    // Parsing and then writing again gives exactly the same text.
    EXPECT_EQ(back.Text(), text);

    // Hand-written: CR LF, blank lines, comments, any order, "=" inside a value.
    ASSERT_TRUE(back.Parse("\r\n# mine\r\nscale=dc\r\nreal-coefficients=1e-05, 0.5=x\r\n", error))
        << error;
    EXPECT_EQ(back.Find(kExtraScale)->Line, 3);
    // Only the first '=' splits key from value, so the rest of the line, including another '=', is
    // the value.
    EXPECT_EQ(back.Find(kExtraRealCoefficients)->Value, "1e-05, 0.5=x");
    // Entries come back in the fixed key order, not file order: real-coefficients is first
    // although scale comes before it in the text.
    EXPECT_EQ(back.Entries().front().Key, kExtraRealCoefficients);
}

// Keys must match exactly, in case and without leading spaces. A line without '=' and a repeated
// key are also refused. Each message gives the 1-based line and quotes the text at fault.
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

// The extras path is the settings path with ".extra" appended, keeping the name's case. A missing
// file gives Absent and still clears the entry Set beforehand.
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

    // A damaged file gives Failed with the parse error prefixed by the file's path. The entries
    // from the previous good read are cleared, not kept.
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
    // A FIFO is refused on its file type. A plain open for reading would otherwise wait for a
    // writer.
    ASSERT_EQ(::mkfifo((dir / "s.INI.extra").c_str(), 0600), 0);
    EXPECT_EQ(ReadSettingsExtras(settings, e, error), ExtrasRead::Failed);
    EXPECT_EQ(error, "Settings extras file '" + settings + ".extra' is not a regular file");
}

// SettingsExtrasFileText pairs the extras text with its ".extra" path so CommitFiles can write it
// together with the settings file. What lands on disk is exactly Text().
TEST_F(SettingsExtrasOnDisk, WrittenInOneCommitWithTheSettings) {
    const std::string settings = (dir / "s.INI").string();
    SettingsExtras e;
    e.Set(kExtraModuleName, "lp");
    const FileText extras = SettingsExtrasFileText(settings, e);
    EXPECT_EQ(extras.Target.Path, settings + ".extra");
    Diagnostic error;
    ASSERT_TRUE(CommitFiles({{{settings, "settings file"}, "x\r\n"}, extras}, &error))
        << error.What;
    EXPECT_EQ(Slurp(dir / "s.INI.extra"), e.Text());

    // One that cannot be written leaves the other untouched.
    fs::remove(dir / "s.INI.extra");
    // A folder where the extras file should be makes the commit fail. The settings file keeps
    // "x\r\n" instead of taking "y\r\n", so no file of a failed commit is replaced.
    fs::create_directory(dir / "s.INI.extra");
    EXPECT_FALSE(CommitFiles({{{settings, "settings file"}, "y\r\n"}, extras}, &error));
    EXPECT_EQ(Slurp(dir / "s.INI"), "x\r\n");
}

// Another program saves settings and extras again and again, each pair of one text (one
// commit); every pair read meanwhile under SettingsPairRead is one commit's.
TEST(SettingsExtras, ThePairIsReadAsOneWhileAnotherProgramSavesIt) {
    test::ScratchFolder dir("corvane-pair");
    ASSERT_TRUE(dir.Valid());
    const std::string settings = (dir.Path() / "s.ini").string();
    const auto pair = [&](const std::string& text) {
        return std::vector<FileText>{
            {{settings, "settings file"}, text},
            {{SettingsExtrasPath(settings), "settings extras file"}, text}};
    };
    ASSERT_TRUE(CommitFiles(pair("A")));
    // The child commits the pair 100 times, alternating "A" with 5000 'B's so that a torn read
    // shows as two different texts. It exits with 1 if a commit fails.
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        for (int i = 0; i < 100; ++i)
            if (!CommitFiles(pair(i % 2 ? "A" : std::string(5000, 'B')))) ::_exit(1);
        ::_exit(0);
    }
    int reads = 0, mixed = 0, status = 0;
    // The parent reads the pair for as long as the child runs, holding a SettingsPairRead across
    // both reads. Reads that found two different texts are counted.
    while (::waitpid(saver, &status, WNOHANG) == 0) {
        SettingsPairRead read(settings);
        const std::string a = Slurp(settings), b = Slurp(SettingsExtrasPath(settings));
        ++reads;
        mixed += a != b;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(mixed, 0) << "of " << reads << " pairs read";

    // While a commit holds the folder, the reading waits for it.
    const int folder = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        ::close(folder);
        SettingsPairRead read(settings);
        ::_exit(0);
    }
    pid_t ended = 0;
    for (int wait = 0; wait < 30 && (ended = ::waitpid(reader, &status, WNOHANG)) == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ended, 0) << "read while a commit held the folder";
    ::close(folder);
    // Once the folder is unlocked the reader must finish. The blocking waitpid collects it so no
    // child is left behind.
    if (ended != reader) {
        ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    }
}

} // namespace
