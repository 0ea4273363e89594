// corvane-cli's progress line: only on a terminal, only once a run has lasted half a
// second, rewritten in place and erased at the end; nothing at all through a pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/progress_line.h"
#include "support/files.h"

namespace corvane::cli {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressLine::Clock;

TEST(ProgressLine, ShownOnATerminalOnceTheRunHasLastedHalfASecond) {
    struct Case {
        const char* Name;
        bool Terminal;
        Clock::duration Elapsed; // when the report comes
        std::string Expected;
    };
    const std::string line = "\rcorvane-cli: Sharing patterns 42%\x1b[K";
    const std::string erase = "\r\x1b[K";
    const Case cases[] = {
        {"pipe", false, 10s, ""},
        {"terminal, early", true, 499ms, ""},
        {"terminal, late", true, 500ms, line + erase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::ostringstream err;
        Clock::time_point now{};
        {
            ProgressLine progress(err, c.Terminal, [&] { return now; });
            now += c.Elapsed;
            progress.Show(RunPhase::Sharing, 0.42);
        }
        EXPECT_EQ(err.str(), c.Expected);
    }
}

TEST(ProgressLine, OnceShownItFollowsEveryReportAndClearsOnce) {
    std::ostringstream err;
    Clock::time_point now{};
    ProgressLine progress(err, true, [&] { return now; });
    progress.Show(RunPhase::Patterns, 0.5); // too early: nothing
    now += 600ms;
    progress.Show(RunPhase::Network, 0.07);
    progress.Show(RunPhase::Writing, 1.0);
    progress.Clear();
    progress.Clear();
    EXPECT_EQ(err.str(), "\rcorvane-cli: Building adders 7%\x1b[K"
                         "\rcorvane-cli: Writing module 100%\x1b[K"
                         "\r\x1b[K");
}

// The program itself, its standard error a pipe: a run of some size prints only what it
// always prints (here nothing) there.
TEST(ProgressLine, ProgramPrintsNothingToAPipe) {
    const test::ScratchFolder scratch("corvane-progress");
    ASSERT_TRUE(scratch.Valid());
    const std::filesystem::path& root = scratch.Path();
    std::string coefficients;
    uint64_t x = 99;
    for (int i = 0; i < 1000; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        coefficients += std::to_string(static_cast<int64_t>(x >> 40) - (int64_t(1) << 23)) + ",";
    }
    coefficients += "1";
    std::ofstream(root / "c.txt") << coefficients;
    for (const char* mode : {"", " --json", " -o f.v"}) {
        SCOPED_TRACE(mode);
        const std::string cmd = "cd '" + root.string() +
                                "' && '" CORVANE_CLI_PATH
                                "' --coefficients-file c.txt --input-min -32768 "
                                "--input-max 32767" +
                                std::string(mode) + " 2>&1 >out | cat >err";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_NE(test::Slurp(root / "out").find("full"), std::string::npos); // the report
        EXPECT_EQ(test::Slurp(root / "err"), "");
    }
}

} // namespace
} // namespace corvane::cli
