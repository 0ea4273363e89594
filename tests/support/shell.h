#pragma once
// Command lines for the shell that the tests build and run.

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace corvane::test {

// One word for the shell, taken literally: in single quotes, each ' written as '\''.
// A path converts on its own.
inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) c == '\'' ? out += "'\\''" : out += c;
    return out + "'";
}

// Runs a command line with /bin/sh: its exit status (128 + the signal for a program the
// shell saw killed), or -1 when the shell could not run or was itself killed.
inline int ShellStatus(const std::string& commandLine) {
    const int w = std::system(commandLine.c_str());
    return w != -1 && WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

} // namespace corvane::test
