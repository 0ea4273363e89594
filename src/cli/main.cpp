// corvane-cli: the window's validation and engine, driven from the command line.

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/front_end.h"

namespace {

corvane::cli::Interruption gInterruption;

extern "C" void OnSignal(int) {
    // A run or a commit in progress stops at its next check and removes what it made.
    if (gInterruption.Busy.load()) {
        gInterruption.Cancel.store(true);
        return;
    }
    // Reading or checking the input (which may wait on a pipe, or take long for a huge
    // coefficient list): nothing to clean up, so the program ends at once, as a
    // cancelled run does.
    static const char kMessage[] = "corvane-cli: Run cancelled\n";
    (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    ::_exit(corvane::cli::kExitRunFailed);
}

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // A second interrupt ends the program at once. No SA_RESTART: a read or an open
    // that waits (a FIFO) returns, so the run sees the flag.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A reader that has gone or a file size limit is a failed write with its message,
    // not the end of the program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

// As early as possible: a script that starts the tool and interrupts it at once must
// not have it ended by the signal (or, in a background job where SIGINT starts out
// ignored, have the signal lost). The libraries' own initialisers (Qt's among them)
// take tens of milliseconds, so the handlers go in before them, from the executable's
// pre-initialisation array; the sanitizers' runtimes start there too and must come
// first, so their builds catch from the program's own initialisers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool gCaught = (CatchInterrupts(), true);
#else
extern "C" void CatchEarly(int, char**, char**) {
    CatchInterrupts();
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const gCatchEarly)(int, char**,
                                                                        char**) = CatchEarly;
#endif

} // namespace

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)gCaught;
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    return corvane::cli::RunCommandLine(args, std::cout, std::cerr, &gInterruption,
                                        isatty(STDERR_FILENO) != 0);
}
