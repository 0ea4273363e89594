// Preloaded into a program (LD_PRELOAD), signals it from a library initialiser: as a
// SIGTERM sent right after the program was started arrives, before its own code runs.
#include <csignal>

namespace {

[[gnu::constructor]] void SignalAtStart() {
    std::raise(SIGTERM);
}

} // namespace
