#pragma once
// corvane-cli run as a user runs it, from a shell in a fresh folder per test.

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/shell.h"

namespace corvane::test {

struct CliResult {
    int Status = -1; // exit status, or 128 + the signal that ended the program
    std::string Out, Err;
};

// The program works in `work`; what the command line prints is caught in files beside
// it, so that `work` holds only what the program wrote.
class CliTest : public FolderTest {
  protected:
    using Result = CliResult;

    explicit CliTest(std::string prefix) : FolderTest(std::move(prefix)) {}
    void SetUp() override {
        FolderTest::SetUp();
        if (HasFatalFailure()) return;
        work = dir / "work";
        std::filesystem::create_directory(work);
    }

    // corvane-cli with `args`, each one word.
    static std::string Command(const std::vector<std::string>& args) {
        std::string cmd = ShellQuote(CORVANE_CLI_PATH);
        for (const std::string& a : args) cmd += " " + ShellQuote(a);
        return cmd;
    }
    // Runs a shell command line in `work`; everything it prints is caught.
    Result Shell(const std::string& commandLine) const {
        const std::string cmd = "cd " + ShellQuote(work) + " && { " + commandLine + " ; } >" +
                                ShellQuote(dir / "stdout") + " 2>" + ShellQuote(dir / "stderr");
        Result r;
        r.Status = ShellStatus(cmd);
        r.Out = Slurp(dir / "stdout");
        r.Err = Slurp(dir / "stderr");
        return r;
    }
    Result Run(const std::vector<std::string>& args) const { return Shell(Command(args)); }

    std::vector<std::string> WorkEntries() const { return EntriesBelow(work); }

    // The text report's value for `label`: what follows "label:" and its padding.
    static std::string ReportValue(const Result& r, const std::string& label) {
        std::istringstream in(r.Out);
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with(label + ":"))
                return line.substr(line.find_first_not_of(' ', label.size() + 1));
        return "(no line '" + label + "')";
    }
    // The words of `a`, then those of `b`: a command line of a common part and a case's.
    static std::vector<std::string> Join(std::vector<std::string> a,
                                         const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    std::filesystem::path work;
};

} // namespace corvane::test
