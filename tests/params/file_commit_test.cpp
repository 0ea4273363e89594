// Writing files so that a write never hurts: each case sets up what is at the paths,
// commits one or two files and checks what is there afterwards, and that no temporary
// file is left in any case.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "params/file_commit.h"
#include "support/files.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

using test::Slurp;
using test::Spit;

struct stat Lstat(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

class FileCommit : public test::FolderTest {
  protected:
    FileCommit() : FolderTest("corvane-commit") {}
    void TearDown() override {
        // Every case: nothing but what the case made.
        for (const std::string& e : test::EntriesBelow(dir))
            EXPECT_EQ(fs::path(e).filename().string().find(".tmp"), std::string::npos) << e;
        FolderTest::TearDown();
    }
    fs::path P(const std::string& name) const { return dir / name; }
    FileText F(const std::string& name, const std::string& text,
               const std::string& label = "module file") const {
        return {{P(name).string(), label}, text};
    }
};

struct WriteCase {
    const char* Name;
    std::function<void(const fs::path&)> Prepare;
    std::vector<std::pair<std::string, std::string>> Files; // name, text
    bool Ok;
    const char* ErrorPart; // in the message when not Ok
    std::function<void(const fs::path&)> Verify;
};

TEST_F(FileCommit, WriteCases) {
    auto file = [](const char* name, const char* text) {
        return [=](const fs::path& d) { Spit(d / name, text); };
    };
    const std::vector<WriteCase> cases = {
        {"new file",
         nullptr,
         {{"a.v", "module a"}},
         true,
         "",
         [](const fs::path& d) { EXPECT_EQ(Slurp(d / "a.v"), "module a"); }},
        {"link chain: the final target is written, both links stay",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             Spit(d / "sub/real.v", "old");
             fs::create_symlink("sub/real.v", d / "mid.v");
             fs::create_symlink("mid.v", d / "link.v");
         },
         {{"link.v", "new"}},
         true,
         "",
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "link.v"));
             EXPECT_TRUE(fs::is_symlink(d / "mid.v"));
             EXPECT_EQ(fs::read_symlink(d / "link.v"), "mid.v");
             EXPECT_EQ(Slurp(d / "sub/real.v"), "new");
         }},
        {"dangling link: its target is created",
         [](const fs::path& d) { fs::create_symlink("made.v", d / "link.v"); },
         {{"link.v", "new"}},
         true,
         "",
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "link.v"));
             EXPECT_EQ(Slurp(d / "made.v"), "new");
         }},
        {"mode 0640 and the owner are kept",
         [](const fs::path& d) {
             Spit(d / "m.v", "old");
             ::chmod((d / "m.v").c_str(), 0640);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown((d / "m.v").c_str(), 4321, 8765), 0);
             }
         },
         {{"m.v", "new"}},
         true,
         "",
         [](const fs::path& d) {
             const struct stat st = Lstat(d / "m.v");
             EXPECT_EQ(st.st_mode & 07777, 0640u);
             if (::geteuid() == 0) {
                 EXPECT_EQ(st.st_uid, 4321u);
                 EXPECT_EQ(st.st_gid, 8765u);
             }
             EXPECT_EQ(Slurp(d / "m.v"), "new");
         }},
        {"a directory is refused",
         [](const fs::path& d) { fs::create_directory(d / "d.v"); },
         {{"d.v", "new"}},
         false,
         "Is a directory",
         [](const fs::path& d) { EXPECT_TRUE(fs::is_directory(d / "d.v")); }},
        {"a socket is refused",
         [](const fs::path& d) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             const std::string path = (d / "s.v").string();
             ASSERT_LT(path.size(), sizeof addr.sun_path);
             path.copy(addr.sun_path, path.size());
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ::close(s);
         },
         {{"s.v", "new"}},
         false,
         "not a regular file, character device or FIFO",
         [](const fs::path& d) { EXPECT_TRUE(fs::is_socket(d / "s.v")); }},
        {"missing folder of the second file: the first is not replaced",
         file("a.v", "old"),
         {{"a.v", "new"}, {"no/s.ini", "settings"}},
         false,
         "No such file or directory",
         [](const fs::path& d) { EXPECT_EQ(Slurp(d / "a.v"), "old"); }},
        {"one file named twice",
         file("a.v", "old"),
         {{"a.v", "new"}, {"./a.v", "settings"}},
         false,
         "are the same file",
         [](const fs::path& d) { EXPECT_EQ(Slurp(d / "a.v"), "old"); }},
        {"named twice through a link",
         [](const fs::path& d) {
             Spit(d / "a.v", "old");
             fs::create_symlink("a.v", d / "l.v");
         },
         {{"l.v", "new"}, {"a.v", "settings"}},
         false,
         "are the same file",
         [](const fs::path& d) { EXPECT_EQ(Slurp(d / "a.v"), "old"); }},
        {"named twice through a hard link",
         [](const fs::path& d) {
             Spit(d / "a.v", "old");
             fs::create_hard_link(d / "a.v", d / "h.v");
         },
         {{"a.v", "new"}, {"h.v", "settings"}},
         false,
         "are the same file",
         [](const fs::path& d) { EXPECT_EQ(Slurp(d / "a.v"), "old"); }},
        {"a new file named twice through another folder",
         [](const fs::path& d) { fs::create_directory(d / "sub"); },
         {{"sub/../n.v", "new"}, {"n.v", "settings"}},
         false,
         "are the same file",
         [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "n.v")); }},
        {"two files, both written",
         file("a.v", "old"),
         {{"a.v", "new"}, {"s.ini", "settings"}},
         true,
         "",
         [](const fs::path& d) {
             EXPECT_EQ(Slurp(d / "a.v"), "new");
             EXPECT_EQ(Slurp(d / "s.ini"), "settings");
         }},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(dir);
        fs::create_directory(dir);
        if (c.Prepare) c.Prepare(dir);
        std::vector<FileText> files;
        for (const auto& [name, text] : c.Files)
            files.push_back(F(name, text, files.empty() ? "module file" : "settings file"));
        std::string error;
        EXPECT_EQ(CommitFiles(files, &error), c.Ok) << error;
        if (!c.Ok) {
            EXPECT_NE(error.find(c.ErrorPart), std::string::npos) << error;
            EXPECT_NE(error.find(files.back().Target.Path), std::string::npos) << error;
        }
        c.Verify(dir);
        for (const auto& e : fs::recursive_directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
        // The check alone says the same and changes nothing.
        std::vector<FileTarget> targets;
        for (const FileText& f : files) targets.push_back(f.Target);
        const TargetCheck check = CheckTargets(targets);
        EXPECT_EQ(check.NamedTwice, std::string(c.ErrorPart) == "are the same file");
    }
}

TEST_F(FileCommit, DevicesAndFifosAreWrittenDirectly) {
    // /dev/null stays the device; /dev/full fails the commit before the regular file
    // beside it is replaced.
    const struct stat null = Lstat("/dev/null");
    std::string error;
    EXPECT_TRUE(CommitFiles({{{"/dev/null", "module file"}, "text"}}, &error)) << error;
    const struct stat after = Lstat("/dev/null");
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, null.st_rdev);
    EXPECT_EQ(after.st_ino, null.st_ino);

    Spit(P("s.ini"), "old");
    EXPECT_FALSE(CommitFiles({{{"/dev/full", "module file"}, "text"}, F("s.ini", "new")}, &error));
    EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_EQ(Slurp(P("s.ini")), "old");

    // A FIFO with a reader gets the text and stays a FIFO.
    ASSERT_EQ(::mkfifo(P("f.v").c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = Slurp(P("f.v")); });
    EXPECT_TRUE(CommitFiles({F("f.v", "through the fifo")}, &error)) << error;
    reader.join();
    EXPECT_EQ(received, "through the fifo");
    EXPECT_TRUE(S_ISFIFO(Lstat(P("f.v")).st_mode));

    // Its reader gone before the text is complete: a failed write, not the end of the
    // program (SIGPIPE), and the regular file of the same commit is kept.
    std::thread quitter([&] {
        const int fd = ::open(P("f.v").c_str(), O_RDONLY);
        char c;
        (void)::read(fd, &c, 1);
        ::close(fd);
    });
    EXPECT_FALSE(CommitFiles({F("s.ini", "new"), F("f.v", std::string(1 << 20, 'x'))}, &error));
    quitter.join();
    EXPECT_NE(error.find("Broken pipe"), std::string::npos) << error;
    EXPECT_EQ(Slurp(P("s.ini")), "old");
}

TEST_F(FileCommit, AFileTheUserMayNotWriteIsKept) {
    // In a folder anyone may write, a file the user may not write could still be
    // replaced by a rename; it must be a failed write. Root may write anything, so the
    // commit runs as an unprivileged user in a child process.
    fs::permissions(dir, fs::perms::all);
    Spit(P("ro.v"), "old");
    fs::permissions(P("ro.v"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        std::string error;
        const bool ok = CommitFiles({F("ro.v", "new")}, &error);
        const bool named = error.find("Permission denied") != std::string::npos;
        ::_exit(ok ? 1 : named ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop root rights here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway; 2: another reason";
    EXPECT_EQ(Slurp(P("ro.v")), "old");
}

} // namespace
