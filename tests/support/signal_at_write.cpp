// Preloaded into corvane-cli (LD_PRELOAD), signals it once, from inside the write that
// puts the first bytes of a testbench into its file: a SIGTERM that arrives while the
// files after the run are written, at a known point rather than after a guessed delay.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

constexpr char kTestbenchStart[] = "// Self-checking testbench";
bool sent = false;

} // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const Write real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    if (!sent && count >= sizeof kTestbenchStart - 1 &&
        std::memcmp(buf, kTestbenchStart, sizeof kTestbenchStart - 1) == 0) {
        sent = true;
        std::raise(SIGTERM);
    }
    return real(fd, buf, count);
}
