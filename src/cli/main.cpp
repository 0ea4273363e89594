// corvane-cli: the window's validation and engine, driven from the command line.

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/front_end.h"

namespace {

// Set from the signal handler; the engine polls it and removes its temporary file.
std::atomic<bool> gCancel{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnSignal(int) {
    gCancel.store(true);
}

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // A second interrupt ends the program at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    CatchInterrupts();
    std::vector<std::string> args(argv + 1, argv + argc);
    return corvane::cli::RunCommandLine(args, std::cout, std::cerr, &gCancel,
                                        isatty(STDERR_FILENO) != 0);
}
