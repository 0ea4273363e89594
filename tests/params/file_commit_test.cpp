// Writing files so that a write never hurts: each case sets up what is at the paths,
// commits one or two files and checks what is there afterwards, and that no temporary
// file is left in any case.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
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

// Commits `file` in a child that may write no more than 4 KiB to a file: the commit must
// fail naming the limit, not end the program.
void ExpectFailsPastSizeLimit(const FileText& file) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        Diagnostic error;
        const bool ok = CommitFiles({file}, &error);
        ::_exit(ok ? 1 : error.What.find("File too large") != std::string::npos ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway; 2: another reason";
}

// A file name of the most bytes the system's temporary folder takes.
std::string LongestName() {
    const long most = ::pathconf(fs::temp_directory_path().c_str(), _PC_NAME_MAX);
    return std::string(static_cast<size_t>(most > 0 ? most : 255) - 2, 'n') + ".v";
}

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
        {"a name as long as the folder allows: the temporary's fits too",
         nullptr,
         {{LongestName(), "module"}},
         true,
         "",
         [](const fs::path& d) { EXPECT_EQ(Slurp(d / LongestName()), "module"); }},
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
        Diagnostic error;
        EXPECT_EQ(CommitFiles(files, &error), c.Ok) << error.What;
        if (!c.Ok) {
            EXPECT_NE(error.What.find(c.ErrorPart), std::string::npos) << error.What;
            EXPECT_NE(error.What.find(files.back().Target.Path), std::string::npos) << error.What;
            // One file named twice is a mistake in what was asked; the rest a failed write.
            EXPECT_EQ(error.Class, std::string(c.ErrorPart) == "are the same file"
                                       ? ExitClass::Usage
                                       : ExitClass::RunFailed);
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
    Diagnostic error;
    EXPECT_TRUE(CommitFiles({{{"/dev/null", "module file"}, "text"}}, &error)) << error.What;
    const struct stat after = Lstat("/dev/null");
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, null.st_rdev);
    EXPECT_EQ(after.st_ino, null.st_ino);

    Spit(P("s.ini"), "old");
    EXPECT_FALSE(CommitFiles({{{"/dev/full", "module file"}, "text"}, F("s.ini", "new")}, &error));
    EXPECT_NE(error.What.find("/dev/full"), std::string::npos) << error.What;
    EXPECT_NE(error.What.find("No space left on device"), std::string::npos) << error.What;
    EXPECT_EQ(Slurp(P("s.ini")), "old");

    // A FIFO with a reader gets the text and stays a FIFO.
    ASSERT_EQ(::mkfifo(P("f.v").c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = Slurp(P("f.v")); });
    EXPECT_TRUE(CommitFiles({F("f.v", "through the fifo")}, &error)) << error.What;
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
    EXPECT_NE(error.What.find("Broken pipe"), std::string::npos) << error.What;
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
        Diagnostic error;
        const bool ok = CommitFiles({F("ro.v", "new")}, &error);
        const bool named = error.What.find("Permission denied") != std::string::npos;
        ::_exit(ok ? 1 : named ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop root rights here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway; 2: another reason";
    EXPECT_EQ(Slurp(P("ro.v")), "old");
}

TEST_F(FileCommit, DescriptorLinksAreWrittenThrough) {
    // A file open for appending (`>> log`) reached as /dev/fd/N, or given as the
    // descriptor itself: the text goes through it, after what the file held, and the
    // file is the same file, not replaced.
    Spit(P("log"), "earlier\n");
    const int fd = ::open(P("log").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const ino_t inode = Lstat(P("log")).st_ino;
    Diagnostic error;
    EXPECT_TRUE(CommitFiles({{{"/dev/fd/" + std::to_string(fd), "module file"}, "one\n"}}, &error))
        << error.What;
    EXPECT_TRUE(CommitFiles({{{"", "module", fd}, "two\n"}}, &error)) << error.What;
    ::close(fd);
    EXPECT_EQ(Slurp(P("log")), "earlier\none\ntwo\n");
    EXPECT_EQ(Lstat(P("log")).st_ino, inode);

    // A descriptor open for reading only is refused before anything is written, and the
    // same file named again through its path is one file named twice.
    const int in = ::open(P("log").c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    const std::string link = "/proc/self/fd/" + std::to_string(in);
    TargetCheck check = CheckTargets({{link, "module file"}});
    EXPECT_FALSE(check.Ok);
    EXPECT_EQ(check.Problem.Class, ExitClass::RunFailed);
    EXPECT_NE(check.Problem.What.find("open for reading only"), std::string::npos)
        << check.Problem.What;
    const int out = ::open(P("log").c_str(), O_WRONLY | O_APPEND);
    check = CheckTargets(
        {{"/dev/fd/" + std::to_string(out), "module file"}, {P("log").string(), "settings file"}});
    EXPECT_TRUE(check.NamedTwice) << check.Problem.What;
    ::close(in);
    ::close(out);
    EXPECT_EQ(Slurp(P("log")), "earlier\none\ntwo\n");
}

TEST_F(FileCommit, AnInputIsNeverATarget) {
    // Through its own path, another path, a link and a hard link: a mistake in what was
    // asked (NamedTwice), found before anything is written; a terminal may be both.
    Spit(P("c.txt"), "1,2,1");
    fs::create_symlink("c.txt", P("l.txt"));
    fs::create_hard_link(P("c.txt"), P("h.txt"));
    const std::vector<FileTarget> inputs = {{P("c.txt").string(), "coefficients file"}};
    for (const char* name : {"c.txt", "l.txt", "h.txt"}) {
        SCOPED_TRACE(name);
        for (const std::string& path : {P(name).string(), (dir / "." / name).string()}) {
            const TargetCheck check = CheckTargets(
                {{P("new.v").string(), "module file"}, {path, "response file"}}, inputs);
            EXPECT_FALSE(check.Ok);
            EXPECT_TRUE(check.NamedTwice);
            EXPECT_EQ(check.Problem.Class, ExitClass::Usage);
            EXPECT_NE(check.Problem.What.find("response file '" + path + "'"), std::string::npos)
                << check.Problem.What;
            EXPECT_NE(check.Problem.What.find("coefficients file '" + P("c.txt").string() + "'"),
                      std::string::npos)
                << check.Problem.What;
        }
    }
    EXPECT_TRUE(CheckTargets({{"/dev/null", "module file"}}, {{"/dev/null", "settings file"}}).Ok);
    EXPECT_EQ(Slurp(P("c.txt")), "1,2,1");
    EXPECT_FALSE(fs::exists(P("new.v")));
}

TEST_F(FileCommit, TemporariesOfAKilledProgramAreRemovedByTheNext) {
    // A program that no longer runs (a child that has ended) and one that still runs
    // (this one's parent) each left a temporary; the next commit into the folder removes
    // the first only, and anything else that merely looks alike stays.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = ".corvane-" + std::to_string(child) + "-3.tmp";
    const std::string alive = ".corvane-" + std::to_string(::getppid()) + "-0.tmp";
    for (const std::string& name : {dead, alive, std::string(".corvane-x-1.tmp"),
                                    std::string("corvane-") + std::to_string(child) + "-3.tmp"})
        Spit(P(name), "left");
    Diagnostic error;
    ASSERT_TRUE(CommitFiles({F("m.v", "module")}, &error)) << error.What;
    EXPECT_FALSE(fs::exists(P(dead)));
    EXPECT_TRUE(fs::exists(P(alive)));
    EXPECT_EQ(Slurp(P("m.v")), "module");
    for (const std::string& e : test::EntriesBelow(dir))
        if (e.find(".tmp") != std::string::npos) fs::remove(P(e));
}

TEST_F(FileCommit, ACancelEndsTheWaitForAReader) {
    // A FIFO nobody opens: the commit waits for a reader until the flag is set, then
    // fails as cancelled, and the regular file beside it is not replaced.
    ASSERT_EQ(::mkfifo(P("f.v").c_str(), 0644), 0);
    Spit(P("s.ini"), "old");
    std::atomic<bool> cancel{false};
    StagedFiles staged({{P("s.ini").string(), "settings file"}, {P("f.v").string(), "module file"}},
                       {}, &cancel);
    Diagnostic error;
    ASSERT_TRUE(staged.Open(&error)) << error.What;
    ASSERT_TRUE(staged.Append(0, "new", &error)) << error.What;
    ASSERT_TRUE(staged.Append(1, "module", &error)) << error.What;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.store(true);
    });
    EXPECT_FALSE(staged.Commit(&error));
    canceller.join();
    EXPECT_TRUE(staged.Cancelled());
    EXPECT_EQ(error.What, "Run cancelled");
    EXPECT_EQ(Slurp(P("s.ini")), "old");
    EXPECT_TRUE(S_ISFIFO(Lstat(P("f.v")).st_mode));
}

TEST_F(FileCommit, AFileSizeLimitIsAFailedWrite) {
    // Past the limit the system would end the program (SIGXFSZ) with a partial
    // temporary; it must be a failed write instead.
    ExpectFailsPastSizeLimit(F("big.v", std::string(100000, 'x')));
    EXPECT_FALSE(fs::exists(P("big.v")));
}

// The temporaries a folder holds, by their name.
std::vector<std::string> Temporaries(const fs::path& d) {
    std::vector<std::string> names;
    for (const std::string& e : test::EntriesBelow(d))
        if (e.starts_with(".corvane-") && e.ends_with(".tmp")) names.push_back(e);
    return names;
}

// On a file system without unnamed files every temporary is named from the start: the
// commit must still write each file whole or leave everything as it was.
class NamedTemporaries : public FileCommit {
  protected:
    void SetUp() override {
        FileCommit::SetUp();
        AllowUnnamedTemporaries(false);
    }
    void TearDown() override {
        AllowUnnamedTemporaries(true);
        FileCommit::TearDown();
    }
};

TEST_F(NamedTemporaries, ACommitWritesEveryFileWhole) {
    Spit(P("m.v"), "old module");
    ::chmod(P("m.v").c_str(), 0640);
    const std::string module(300000, 'm'); // more than one write's worth
    StagedFiles staged(
        {{P("m.v").string(), "module file"}, {P("s.ini").string(), "settings file"}});
    Diagnostic error;
    ASSERT_TRUE(staged.Open(&error)) << error.What;
    // One named temporary per file, of this program, from the start.
    const std::vector<std::string> temps = Temporaries(dir);
    ASSERT_EQ(temps.size(), 2u) << "the named temporaries are not in use";
    for (const std::string& t : temps)
        EXPECT_TRUE(t.starts_with(".corvane-" + std::to_string(::getpid()) + "-")) << t;
    ASSERT_TRUE(staged.Append(0, module.substr(0, 100000), &error)) << error.What;
    ASSERT_TRUE(staged.Append(1, "settings", &error)) << error.What;
    ASSERT_TRUE(staged.Append(0, module.substr(100000), &error)) << error.What;
    EXPECT_EQ(Slurp(P("m.v")), "old module"); // nothing shows before the commit
    EXPECT_FALSE(fs::exists(P("s.ini")));
    ASSERT_TRUE(staged.Commit(&error)) << error.What;
    EXPECT_EQ(Slurp(P("m.v")), module);
    EXPECT_EQ(Slurp(P("s.ini")), "settings");
    EXPECT_EQ(Lstat(P("m.v")).st_mode & 07777, 0640u);
    EXPECT_TRUE(Temporaries(dir).empty());
}

TEST_F(NamedTemporaries, AFailedOrAbandonedCommitLeavesEverythingAsItWas) {
    Spit(P("s.ini"), "old");
    Diagnostic error;
    // A device that fails after the temporaries are complete: none is put in place.
    EXPECT_FALSE(CommitFiles(
        {F("s.ini", "new"), F("n.v", "module"), {{"/dev/full", "response file"}, "table"}},
        &error));
    EXPECT_NE(error.What.find("No space left on device"), std::string::npos) << error.What;
    EXPECT_EQ(Slurp(P("s.ini")), "old");
    EXPECT_FALSE(fs::exists(P("n.v")));
    EXPECT_TRUE(Temporaries(dir).empty());

    // Written to but never committed (a cancelled run): the temporaries go with the object.
    {
        StagedFiles staged({{P("s.ini").string(), "settings file"}});
        ASSERT_TRUE(staged.Open(&error)) << error.What;
        ASSERT_TRUE(staged.Append(0, "half", &error)) << error.What;
        EXPECT_EQ(Temporaries(dir).size(), 1u);
    }
    EXPECT_EQ(Slurp(P("s.ini")), "old");
    EXPECT_TRUE(Temporaries(dir).empty());

    // A write the system stops (file size limit): the partial temporary is removed, the
    // old file stays.
    ExpectFailsPastSizeLimit(F("s.ini", std::string(100000, 'x')));
    EXPECT_EQ(Slurp(P("s.ini")), "old");
    EXPECT_TRUE(Temporaries(dir).empty());
}

// Whether the folder's file system makes unnamed files, asked of the system itself.
bool UnnamedFilesIn(const fs::path& d) {
#ifdef O_TMPFILE
    const int fd = ::open(d.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return ::access("/proc/self/fd", X_OK) == 0;
#else
    (void)d;
    return false;
#endif
}

TEST_F(FileCommit, UnnamedTemporariesShowNoNameBeforeTheCommit) {
    // The contrast to the named ones: where the system has unnamed files, nothing shows
    // in the folder until the commit.
    if (!UnnamedFilesIn(dir)) GTEST_SKIP() << "no unnamed files on this file system";
    StagedFiles staged({{P("m.v").string(), "module file"}});
    Diagnostic error;
    ASSERT_TRUE(staged.Open(&error)) << error.What;
    EXPECT_TRUE(Temporaries(dir).empty()) << "a named temporary where unnamed ones exist";
    ASSERT_TRUE(staged.Append(0, "module", &error)) << error.What;
    EXPECT_TRUE(Temporaries(dir).empty());
    ASSERT_TRUE(staged.Commit(&error)) << error.What;
    EXPECT_EQ(Slurp(P("m.v")), "module");
}

// A set of six files (module, testbench, two vector files, settings and extras), some
// there before and some new, whose fourth target turns into a folder between Open and
// Commit: every file must be as it was, the replaced ones the very same files.
void ExpectAFailingTargetPutsEveryFileBack(const fs::path& d, bool newTarget) {
    const std::vector<std::pair<std::string, bool>> names = {
        {"f.v", true},        {"f_tb.v", false}, {"fv.in.hex", true},
        {"fv.out.hex", true}, {"s.ini", true},   {"s.ini.extra", false}};
    std::vector<FileTarget> targets;
    std::map<std::string, ino_t> inodes;
    for (const auto& [name, existed] : names) {
        if (existed && !(newTarget && name == "fv.out.hex")) {
            Spit(d / name, "old " + name);
            ::chmod((d / name).c_str(), 0640);
            inodes[name] = Lstat(d / name).st_ino;
        }
        targets.push_back({(d / name).string(), "output file"});
    }
    StagedFiles staged(targets);
    Diagnostic error;
    ASSERT_TRUE(staged.Open(&error)) << error.What;
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(staged.Append(i, "new " + names[i].first, &error)) << error.What;
    fs::remove(d / "fv.out.hex");
    fs::create_directory(d / "fv.out.hex");
    EXPECT_FALSE(staged.Commit(&error));
    EXPECT_EQ(error.What,
              "Cannot write output file '" + (d / "fv.out.hex").string() + "': Is a directory");
    EXPECT_EQ(staged.FailedTarget(), 3u);
    for (const auto& [name, existed] : names) {
        if (name == "fv.out.hex") continue;
        if (!inodes.contains(name)) {
            EXPECT_FALSE(fs::exists(d / name)) << name;
            continue;
        }
        EXPECT_EQ(Slurp(d / name), "old " + name);
        EXPECT_EQ(Lstat(d / name).st_ino, inodes[name]) << name;
        EXPECT_EQ(Lstat(d / name).st_mode & 07777, 0640u) << name;
    }
    EXPECT_TRUE(fs::is_directory(d / "fv.out.hex"));
    EXPECT_TRUE(Temporaries(d).empty());
    fs::remove(d / "fv.out.hex");
}

TEST_F(FileCommit, AFailingTargetPutsEveryFileBack) {
    for (bool named : {false, true}) {
        for (bool newTarget : {false, true}) {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " temporaries, " +
                         (newTarget ? "a new target" : "a replaced target") + " fails");
            AllowUnnamedTemporaries(!named);
            ExpectAFailingTargetPutsEveryFileBack(dir, newTarget);
            AllowUnnamedTemporaries(true);
            for (const std::string& e : test::EntriesBelow(dir)) fs::remove(P(e));
        }
    }
}

TEST_F(FileCommit, ACommitWaitsWhileAnotherHoldsTheFolder) {
    // Another program's commit into the folder (its lock held here): this one's files
    // appear only once it is done, so that a set is always one program's.
    Spit(P("m.v"), "old");
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(folder); // the lock is the parent's alone
        ::_exit(CommitFiles({F("m.v", "new"), F("s.ini", "new")}) ? 0 : 1);
    }
    int status = 0;
    pid_t ended = 0;
    for (int wait = 0; wait < 30 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Slurp(P("m.v")), "old") << "replaced while another held the folder";
    EXPECT_FALSE(fs::exists(P("s.ini")));
    ::close(folder);
    if (ended != child) {
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Slurp(P("m.v")), "new");
    EXPECT_EQ(Slurp(P("s.ini")), "new");
}

} // namespace
