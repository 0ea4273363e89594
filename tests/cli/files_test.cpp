// corvane-cli's reading and writing of files: one file named twice, all files or none,
// no temporary file after a killed run, the module on the standard output, bounded
// reads, signals at any stage and allocation failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/flat_json.h"
#include "cli/shell_wait.h"

namespace fs = std::filesystem;
namespace test = corvane::test;

namespace {

using test::Slurp;
using test::Spit;

// A filter that takes the engine many seconds (3000 wide coefficients, 16-bit samples).
std::string LargeFilter() {
    std::string coefficients;
    uint64_t x = 12345;
    for (int i = 0; i < 3000; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        coefficients += std::to_string(static_cast<int64_t>(x >> 33) - (int64_t(1) << 30)) + "\n";
    }
    return coefficients;
}
const std::vector<std::string> kLargeRun = {
    "--coefficients-file", "big.txt", "--input-min",  "-32768",
    "--input-max",         "32767",   "--max-levels", "4"};

// What "at once" allows: a second on an idle machine; the sanitizers' allocator copies
// and poisons every byte of a 64 MiB read, and a loaded test machine is slower still.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kPrompt = 30.0;
#else
constexpr double kPrompt = 5.0;
#endif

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
        EXPECT_LT(r.Seconds, kPrompt);
    }
    r = Shell("head -c 100000000 /dev/zero | tr '\\0' ' ' | " +
              Command({"--coefficients-file", "/dev/stdin"}));
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("larger than 64 MiB"), std::string::npos) << r.Err;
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
    EXPECT_LT(r.Seconds, 1.0 + kPrompt);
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

} // namespace
