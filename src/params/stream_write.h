#pragma once
// Writing to files and streams for a commit: whole texts, streams that may block (pipes,
// FIFOs, terminals) a piece at a time so that the cancel flag is seen, and the signals a
// write may raise held back.

#include <signal.h>

#include <atomic>
#include <string>
#include <string_view>

namespace corvane {

// Not a system error: the cancel flag was set while a write waited.
inline constexpr int kWriteCancelled = -1;

// While a commit writes, a FIFO whose reader has gone (SIGPIPE) or a file size limit
// (SIGXFSZ) must fail the write, not end the program with nothing cleaned up: both are
// held for this thread while the object lives and, when a write raised them, taken back.
class HeldWriteSignals {
  public:
    HeldWriteSignals();
    ~HeldWriteSignals();
    HeldWriteSignals(const HeldWriteSignals&) = delete;
    HeldWriteSignals& operator=(const HeldWriteSignals&) = delete;

  private:
    sigset_t held_{}, old_{}, before_{};
};

// Writes all of `text` to `fd`; 0 or the system's error (kWriteCancelled once `cancel` is
// set). A descriptor that may block gets at most PIPE_BUF bytes at a time, each once poll
// says there is room, so that no write waits without end.
int WriteAll(int fd, std::string_view text, bool mayBlock, const std::atomic<bool>* cancel);

// Opens a FIFO or character device for writing without waiting on it: a FIFO without a
// reader is tried again until one comes or the cancel flag is set.
int OpenStream(const std::string& path, bool fifo, const std::atomic<bool>* cancel, int& fd);

} // namespace corvane
