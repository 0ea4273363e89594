// corvane-cli's reading and writing of files: one file named twice, all files or none,
// no temporary file after a killed run, the module on the standard output, bounded
// reads, signals at any stage and allocation failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_support.h"
#include "cli/flat_json.h"
#include "cli/shell_wait.h"

namespace fs = std::filesystem;
namespace test = corvane::test;

namespace {

using test::Slurp;
using test::Spit;

// A filter that takes the engine seconds (20,000 wide coefficients, 16-bit samples): the
// signals sent a second into the run must find it running.
std::string LargeFilter() {
    std::string coefficients;
    uint64_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        coefficients += std::to_string(static_cast<int64_t>(x >> 33) - (int64_t(1) << 30)) + "\n";
    }
    return coefficients;
}
const std::vector<std::string> kLargeRun = {
    "--coefficients-file", "big.txt", "--input-min",  "-32768",
    "--input-max",         "32767",   "--max-levels", "4"};

class CliFiles : public test::CliTest {
  protected:
    CliFiles() : CliTest("corvane-files") {}

    // Commands that give no coefficients of their own run a small fixed filter.
    static std::string Command(std::vector<std::string> args) {
        if (std::none_of(args.begin(), args.end(), [](const std::string& a) {
                return a == "--coefficients" || a == "--coefficients-file" || a == "--settings";
            }))
            args.insert(args.begin(), {"--coefficients", "3,0,-25,0,150,256*"});
        return CliTest::Command(args);
    }
    Result Run(const std::vector<std::string>& args) const { return Shell(Command(args)); }
};

TEST_F(CliFiles, OneFileNamedTwiceIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* Module;
        const char* Settings;
    };
    for (const Case& c : {Case{"same.v", "same.v"}, Case{"link.v", "same.v"},
                          Case{"sub/../same.v", "./same.v"}, Case{"fresh.v", "sub/../fresh.v"}}) {
        SCOPED_TRACE(std::string(c.Module) + " / " + c.Settings);
        fs::remove_all(work);
        fs::create_directories(work / "sub");
        Spit(work / "same.v", "old");
        fs::create_symlink("same.v", work / "link.v");
        Result r = Run({"-o", c.Module, "--save-settings", c.Settings});
        EXPECT_EQ(r.Status, 2) << r.Err;
        EXPECT_NE(r.Err.find(std::string("'") + c.Module + "'"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find(std::string("'") + c.Settings + "'"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(Slurp(work / "same.v"), "old");
        EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"link.v", "same.v", "sub"}));
    }
}

TEST_F(CliFiles, AllFilesOrNone) {
    // The settings file cannot be written: the module is not replaced either.
    Spit(work / "filt.v", "old module\n");
    Result r = Run({"-o", "filt.v", "--save-settings", "no/s.ini"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("no/s.ini"), std::string::npos) << r.Err;
    EXPECT_EQ(Slurp(work / "filt.v"), "old module\n");

    // Both can: both are written, the module through its link, with its mode.
    fs::create_directory(work / "out");
    Spit(work / "out/real.v", "old");
    ::chmod((work / "out/real.v").c_str(), 0640);
    fs::create_symlink("out/real.v", work / "filt2.v");
    r = Run({"-o", "filt2.v", "--save-settings", "s.ini"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(fs::is_symlink(work / "filt2.v"));
    EXPECT_EQ(Slurp(work / "out/real.v").rfind("module filt2", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat((work / "out/real.v").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(Slurp(work / "s.ini").find("filt2.v\r\n"), std::string::npos);
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"filt.v", "filt2.v", "out", "out/real.v",
                                                       "s.ini", "s.ini.extra"}));
}

TEST_F(CliFiles, AKilledRunLeavesNoFile) {
    Spit(work / "big.txt", LargeFilter());
    Spit(work / "filt.v", "old module\n");
    std::vector<std::string> args = kLargeRun;
    args.insert(args.end(), {"-o", "filt.v", "--save-settings", "s.ini"});
    Result r = Shell("( " + Command(args) + " & pid=$!; sleep 1; kill -KILL $pid; wait $pid )");
    EXPECT_EQ(r.Status, 128 + SIGKILL);
    EXPECT_EQ(Slurp(work / "filt.v"), "old module\n");
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"big.txt", "filt.v"}));
}

TEST_F(CliFiles, ModuleToTheStandardOutput) {
    // The same module as the file of the same name, the report on the standard error.
    ASSERT_EQ(Run({"--decimation", "3", "-o", "filter.v"}).Status, 0);
    const std::string module = Slurp(work / "filter.v");
    ASSERT_EQ(module.rfind("module filter", 0), 0u) << module;
    Result r = Run({"--decimation", "3", "-o", "-", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, module);
    std::map<std::string, test::JsonValue> obj;
    std::string error;
    ASSERT_TRUE(test::FlatJsonReader().Read(r.Err, obj, error)) << error << "\n" << r.Err;
    EXPECT_EQ(obj["module_file"].Kind, test::JsonValue::Type::String);
    EXPECT_EQ(obj["module_file"].Text, "-");
    EXPECT_EQ(WorkEntries(), std::vector<std::string>{"filter.v"});

    // /dev/stdout on a pipe: the FIFO is written directly, the report kept apart.
    r = Shell("{ " + Command({"--decimation", "3", "-o", "/dev/stdout"}) +
              "; echo $? >status; } | cat");
    EXPECT_EQ(Slurp(work / "status"), "0\n") << r.Err;
    EXPECT_EQ(r.Out.rfind("module stdout", 0), 0u) << r.Out;
    EXPECT_EQ(r.Out.substr(r.Out.find('(')), module.substr(module.find('(')));
    EXPECT_NE(r.Err.find("/dev/stdout"), std::string::npos) << r.Err;
    fs::remove(work / "status");

    // A reader that stops early (`| head`): exit 1, no message, no SIGPIPE. The module is
    // larger than a pipe holds.
    Spit(work / "big.txt", LargeFilter().substr(0, 2000));
    r = Shell("{ " +
              Command({"--coefficients-file", "big.txt", "--input-min", "-1000", "--input-max",
                       "1000", "-o", "-"}) +
              "; echo $? >../status; } | head -c 10");
    EXPECT_EQ(Slurp(dir / "status"), "1\n");
    EXPECT_EQ(r.Out, "module fil");
    EXPECT_EQ(r.Err, "");
    fs::remove(work / "big.txt");

    // A standard output that cannot take the module is a failed run.
    r = Shell(Command({"-o", "-"}) + " >/dev/full");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("standard output"), std::string::npos) << r.Err;
}

TEST_F(CliFiles, ReadsAreBounded) {
    // One byte over 64 MiB is refused, from a file, a stream without end and a pipe
    // alike, each at once.
    const size_t limit = size_t(64) << 20;
    Spit(work / "over.txt", "");
    fs::resize_file(work / "over.txt", limit + 1);
    Result r;
    const std::vector<std::vector<std::string>> refused = {
        {"--coefficients-file", "over.txt"},
        {"--coefficients-file", "/dev/zero"},
        {"--settings", "/dev/zero"},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        r = Run(args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find("'" + args[1] + "'"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("larger than 64 MiB"), std::string::npos) << r.Err;
    }
    // From a pipe it stops reading at the limit: what it left in the pipe is counted.
    const long long sent = 100000000;
    r = Shell("head -c " + std::to_string(sent) + " /dev/zero | tr '\\0' ' ' | { " +
              Command({"--coefficients-file", "/dev/stdin"}) +
              "; st=$?; wc -c >left.txt; exit $st; }");
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("larger than 64 MiB"), std::string::npos) << r.Err;
    const long long read = sent - std::stoll(Slurp(work / "left.txt"));
    EXPECT_GT(read, static_cast<long long>(limit));
    EXPECT_LE(read, static_cast<long long>(limit) + (4 << 20));
    fs::remove(work / "left.txt");
    EXPECT_EQ(WorkEntries(), std::vector<std::string>{"over.txt"});
}

TEST_F(CliFiles, SignalsEndTheProgramAtAnyStage) {
    // Waiting for a coefficients file that never comes (a FIFO without writer): the
    // signal ends the program at once, as it ends a run.
    const std::string caught = test::CaughtFunction();
    ASSERT_EQ(::mkfifo((work / "never.txt").c_str(), 0600), 0);
    for (const char* signal : {"TERM", "INT", "HUP"}) {
        SCOPED_TRACE(signal);
        Result r =
            Shell("( " + caught + Command({"--coefficients-file", "never.txt"}) +
                  " & pid=$!; caught $pid; sleep 0.2; kill -" + signal + " $pid; wait $pid )");
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err, "corvane-cli: Run cancelled\n");
    }
    // During the run: the run stops and says so (exit 1), leaving no file.
    Spit(work / "big.txt", LargeFilter());
    std::vector<std::string> args = kLargeRun;
    args.insert(args.end(), {"-o", "filt.v"});
    Result r = Shell("( " + caught + Command(args) +
                     " & pid=$!; caught $pid; sleep 1; kill -TERM $pid; wait $pid )");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("cancelled"), std::string::npos) << r.Err;
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"big.txt", "never.txt"}));
}

TEST_F(CliFiles, AllocationFailureIsAFailedRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    // An address-space limit far below what the large filter needs.
    Spit(work / "big.txt", LargeFilter());
    std::vector<std::string> args = kLargeRun;
    args.insert(args.end(), {"-o", "filt.v"});
    Result r = Shell("ulimit -v 150000 && " + Command(args));
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "corvane-cli: out of memory\n");
    EXPECT_EQ(WorkEntries(), std::vector<std::string>{"big.txt"});
#endif
}

TEST_F(CliFiles, AnInputNamedAsAnOutputIsRefused) {
    // Whatever writes it and however it is named (its path, another path, a link, a hard
    // link): exit 2 before the run, the input as it was, nothing written.
    Spit(work / "design.csv", "0.1\n0.5\n0.1\n");
    Spit(work / "c.txt", "1,2,1");
    ASSERT_EQ(Run({"--coefficients", "1,2,1", "--save-settings", "s.ini"}).Status, 0);
    const std::string settings = Slurp(work / "s.ini");
    fs::create_symlink("c.txt", work / "link.v");
    fs::create_hard_link(work / "c.txt", work / "v.in.hex");
    const std::vector<std::string> before = WorkEntries();
    const std::vector<std::vector<std::string>> cases = {
        {"--real-coefficients-file", "design.csv", "--coefficient-bits", "12", "--response",
         "design.csv"},
        {"--real-coefficients-file", "design.csv", "--coefficient-bits", "12", "-o", "m.v",
         "--testbench", "./design.csv"},
        {"--coefficients-file", "c.txt", "-o", "link.v"},
        {"--coefficients-file", "c.txt", "-o", "m.v", "--vectors", "v"},
        {"--settings", "s.ini", "-o", "m.v", "--testbench", "sub/../s.ini"},
        {"--settings", "s.ini", "-o", "s.ini"},
    };
    fs::create_directory(work / "sub");
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1] + " " + args.back());
        Result r = Shell(CliTest::Command(args)); // each case gives its own input
        EXPECT_EQ(r.Status, 2) << r.Err;
        EXPECT_NE(r.Err.find("'" + args[1] + "'"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("the command reads"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(Slurp(work / "design.csv"), "0.1\n0.5\n0.1\n");
        EXPECT_EQ(Slurp(work / "c.txt"), "1,2,1");
        EXPECT_EQ(Slurp(work / "s.ini"), settings);
    }
    fs::remove(work / "sub");
    EXPECT_EQ(WorkEntries(), before);
}

TEST_F(CliFiles, SettingsAreUpdatedInPlace) {
    // Read whole before anything is written, then written back as settings: no loss.
    ASSERT_EQ(Run({"--coefficients", "1,2,1", "--save-settings", "s.ini"}).Status, 0);
    ASSERT_NE(Slurp(work / "s.ini").find("1,2,1"), std::string::npos);
    Result r = Run({"--settings", "s.ini", "--coefficients", "5,7,5", "--save-settings", "s.ini"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(Slurp(work / "s.ini").find("5,7,5"), std::string::npos);
}

TEST_F(CliFiles, AnOpenDescriptorIsWrittenThrough) {
    // The same module as a file of its own, for comparison.
    ASSERT_EQ(Run({"--module-name", "m", "-o", "ref.v"}).Status, 0);
    const std::string module = Slurp(work / "ref.v");
    ASSERT_TRUE(module.starts_with("module m(")) << module;
    fs::remove(work / "ref.v");
    const std::string m = Command({"--module-name", "m", "-o", "/dev/stdout"});

    // Appended to a log: the earlier log stays, the report goes to the standard error.
    Spit(work / "build.log", "earlier\n");
    Result r = Shell(m + " >>build.log");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Slurp(work / "build.log"), "earlier\n" + module);
    EXPECT_NE(r.Err.find("module file:        /dev/stdout"), std::string::npos) << r.Err;

    // Both streams into one file: the module, then the report.
    r = Shell(m + " >out.v 2>&1");
    EXPECT_EQ(r.Status, 0);
    const std::string both = Slurp(work / "out.v");
    EXPECT_TRUE(both.starts_with(module)) << both;
    EXPECT_NE(both.find("module file:        /dev/stdout", module.size()), std::string::npos);

    // Any other descriptor the command was given; the report stays on the standard output.
    Spit(work / "three.log", "three\n");
    r = Shell(Command({"--module-name", "m", "-o", "/dev/fd/3"}) + " 3>>three.log");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Slurp(work / "three.log"), "three\n" + module);
    EXPECT_NE(r.Out.find("module file:        /dev/fd/3"), std::string::npos) << r.Out;
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"build.log", "out.v", "three.log"}));
}

TEST_F(CliFiles, OneNewFileThroughABindMount) {
    // b is a to the file system: b/m.v is a/m.v, although neither exists yet.
    fs::create_directories(work / "a");
    fs::create_directories(work / "b");
    Result r =
        Shell("mount --bind a b 2>/dev/null || exit 77; " +
              Command({"-o", "a/m.v", "--testbench", "b/m.v"}) + "; s=$?; umount b; exit $s");
    if (r.Status == 77) GTEST_SKIP() << "bind mounts are not permitted here";
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find("are the same file"), std::string::npos) << r.Err;
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(CliFiles, SignalsWhileTheFilesAreWritten) {
    // The testbench goes to a FIFO whose reader never reads: once the program has written
    // into it, it waits in the commit for room. Each signal there ends it with "Run
    // cancelled" and exit 1, SIGKILL by the signal; either way no file is left, not
    // even a temporary.
    ASSERT_EQ(::mkfifo((work / "tb.v").c_str(), 0600), 0);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        // Reading and writing, so that the program's open does not wait for a reader.
        const int stall = ::open((work / "tb.v").c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(stall, 0);
        std::string pid;
        Result r;
        std::thread run([&] {
            r = Shell("( " +
                      Command({"-o", "m.v", "--testbench", "tb.v", "--test-samples", "20000"}) +
                      " & echo $! >../pid; wait $! )");
        });
        // Bounded waits: for the first bytes in the FIFO, then for the program's end.
        int queued = 0;
        for (int i = 0; i < 400 && (queued == 0 || pid.empty()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (::ioctl(stall, FIONREAD, &queued) != 0) queued = 0;
            pid = Slurp(dir / "pid");
        }
        EXPECT_GT(queued, 0) << "the testbench never came";
        if (pid.empty()) {
            ADD_FAILURE() << "the program never started";
            ::close(stall); // its writes fail now, so that it ends
            run.join();
            return;
        }
        ::kill(std::stoi(pid), signal);
        for (int i = 0; i < 400 && ::kill(std::stoi(pid), 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(std::stoi(pid), SIGKILL); // a program that never ended fails below
        run.join();
        ::close(stall);
        if (signal == SIGKILL) {
            EXPECT_EQ(r.Status, 128 + SIGKILL);
        } else {
            EXPECT_EQ(r.Status, 1);
            EXPECT_EQ(r.Err, "corvane-cli: Run cancelled\n");
        }
        EXPECT_EQ(WorkEntries(), std::vector<std::string>{"tb.v"});
        fs::remove(dir / "pid");
        for (const std::string& e : WorkEntries())
            if (e != "tb.v") fs::remove(work / e);
    }

    // The module itself to a FIFO nobody opens: the program waits for a reader, and a
    // signal ends the wait as a cancelled run.
    const std::string caught = test::CaughtFunction();
    Result r = Shell("( " + caught + Command({"-o", "tb.v"}) +
                     " & pid=$!; caught $pid; sleep 0.3; kill -TERM $pid; wait $pid )");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "corvane-cli: Run cancelled\n");
    EXPECT_EQ(WorkEntries(), std::vector<std::string>{"tb.v"});
}

TEST_F(CliFiles, ASignalWhileTheProgramStarts) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's runtime must be the first library loaded";
#else
    // A library whose initialiser signals the program: the signal comes while the
    // libraries start, before the program's own code runs, as one sent right after the
    // program was started does.
    const std::string preload = "LD_PRELOAD=" + test::ShellQuote(CORVANE_SIGNAL_AT_START) + " ";
    Result r = Shell(preload + Command({"-o", "m.v"}));
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "corvane-cli: Run cancelled\n");
    EXPECT_EQ(WorkEntries(), std::vector<std::string>{});
#endif
}

TEST_F(CliFiles, ASignalAfterTheRunCancelsIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's runtime must be the first library loaded";
#else
    // The signal comes while the testbench goes into its file, after the run: the files
    // written so far go, and the program says the run was cancelled, whatever file the
    // testbench is written with.
    const std::string preload = "LD_PRELOAD=" + test::ShellQuote(CORVANE_SIGNAL_AT_WRITE) + " ";
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{"--testbench", "tb.v"},
          std::vector<std::string>{"--testbench", "tb.v", "--vectors", "v", "--save-settings",
                                   "s.ini", "--response", "r.csv", "--json"}}) {
        SCOPED_TRACE(more.back());
        Result r = Shell(preload + Command(Join({"-o", "m.v"}, more)));
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err, "corvane-cli: Run cancelled\n");
        EXPECT_EQ(WorkEntries(), std::vector<std::string>{});
    }
    // Without a testbench nothing is signalled: the preload alone changes nothing.
    EXPECT_EQ(Shell(preload + Command({"-o", "m.v"})).Status, 0);
    EXPECT_EQ(WorkEntries(), std::vector<std::string>{"m.v"});
#endif
}

TEST_F(CliFiles, AFileSizeLimitIsAFailedWrite) {
    // The module is larger than the limit: a failed write with its message, not the end
    // of the program by SIGXFSZ, and no partial temporary.
    Spit(work / "big.txt", LargeFilter().substr(0, 2000));
    Result r = Shell("ulimit -f 16 && " + Command({"--coefficients-file", "big.txt", "--input-min",
                                                   "-1000", "--input-max", "1000", "-o", "m.v"}));
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("Cannot write module file 'm.v': File too large"), std::string::npos)
        << r.Err;
    EXPECT_EQ(WorkEntries(), std::vector<std::string>{"big.txt"});
}

TEST_F(CliFiles, NamesAsLongAsTheFolderAllows) {
    const long most = ::pathconf(work.c_str(), _PC_NAME_MAX);
    const std::string name(static_cast<size_t>(most > 0 ? most : 255) - 2, 'm');
    Result r = Run({"-o", name + ".v", "--save-settings", name + ".s"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(Slurp(work / (name + ".v")).starts_with("module " + name + "(")) << r.Err;
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{name + ".s", name + ".v"}));
}

} // namespace
