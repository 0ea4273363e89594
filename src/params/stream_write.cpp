/*
 * Implements a commit's low-level writes: a guard that holds SIGPIPE and SIGXFSZ for the thread
 * and consumes any a write raised, a write loop that looks at the cancel flag between pieces, and
 * an open that retries a FIFO until it has a reader.
 */
#include "params/stream_write.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace corvane {

HeldWriteSignals::HeldWriteSignals() {
    sigemptyset(&held_);
    sigaddset(&held_, SIGPIPE);
    sigaddset(&held_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &held_, &old_);
    // Records what was already pending, so the destructor consumes only signals raised while the
    // guard lived.
    sigpending(&before_);
}

HeldWriteSignals::~HeldWriteSignals() {
    sigset_t pending;
    sigpending(&pending);
    for (int sig : {SIGPIPE, SIGXFSZ}) {
        if (sigismember(&pending, sig) != 1 || sigismember(&before_, sig) == 1) continue;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        const timespec now{0, 0};
        // A zero timeout takes a pending signal without waiting; it is retried only when
        // interrupted.
        while (sigtimedwait(&one, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    // The mask is restored after draining, so a consumed signal is never delivered.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

namespace {

bool IsCancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

// How long one wait for a FIFO's reader or a full pipe lasts before the cancel flag is
// looked at again; a signal usually cuts it short.
constexpr int kWaitMs = 50;

} // namespace

int WriteAll(int fd, std::string_view text, bool mayBlock, const std::atomic<bool>* cancel) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        if (IsCancelled(cancel)) return kWriteCancelled;
        if (mayBlock) {
            pollfd pfd{fd, POLLOUT, 0};
            const int ready = ::poll(&pfd, 1, kWaitMs);
            if (ready < 0 && errno != EINTR) return errno;
            // A timeout or an interrupted poll goes back to the cancel check rather than writing.
            if (ready <= 0) continue;
        }
        // Limiting each write to PIPE_BUF bytes keeps a write after POLLOUT from needing more room
        // than poll reported.
        const size_t chunk = mayBlock ? std::min<size_t>(left, PIPE_BUF) : left;
        const ssize_t n = ::write(fd, p, chunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return errno;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// A FIFO without a reader is looked at again every kWaitMs.
int OpenStream(const std::string& path, bool fifo, const std::atomic<bool>* cancel, int& fd) {
    for (;;) {
        if (IsCancelled(cancel)) return kWriteCancelled;
        // O_NONBLOCK makes opening a FIFO without a reader fail with ENXIO instead of waiting.
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) return 0;
        if (errno == EINTR) continue;
        // ENXIO is retried only for a FIFO; for any other path it is returned as the error.
        if (errno != ENXIO || !fifo) return errno;
        const timespec pause{0, kWaitMs * 1000000L};
        ::nanosleep(&pause, nullptr);
    }
}

} // namespace corvane
