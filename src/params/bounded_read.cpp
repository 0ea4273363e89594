/*
 * Reads a file into a string without ever holding more than kReadLimit + 1 bytes. When the whole
 * file is wanted, a regular file's size is checked up front. After that, a buffer grown with
 * realloc is filled by read() until end of file, the limit, a read error or, in line mode, the
 * requested count of line feeds. The descriptor is closed on every way out, including the
 * allocation failure that throws std::bad_alloc, and FreeBuffer releases the buffer.
 */
#include "params/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace corvane {
namespace {

// Pairs the unique_ptr with std::free, because the buffer comes from realloc and not from new.
struct FreeBuffer {
    void operator()(char* p) const { std::free(p); }
};

} // namespace

ReadResult ReadBounded(const std::string& path, std::string& content, int& err, int lines) {
    content.clear();
    err = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return ReadResult::OpenFailed;
    }
    struct stat st {};
    // The size check applies only to whole-file reads of regular files. In line mode the wanted
    // lines may sit early in a large file, and pipes or devices give no useful size, so both of
    // these fall through to the bounded loop.
    if (lines <= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<unsigned long long>(st.st_size) > kReadLimit) {
        ::close(fd);
        return ReadResult::TooLarge;
    }
    // A buffer grown with realloc, which moves large blocks by remapping rather than
    // copying, read into directly: the limit is reached in a fraction of a second.
    std::unique_ptr<char, FreeBuffer> buffer;
    size_t capacity = 0, size = 0, scanned = 0;
    int lineEnds = 0;
    ReadResult result = ReadResult::Complete;
    for (;;) {
        if (lines > 0) {
            // Line feeds are counted only over bytes not yet scanned, so each byte is searched
            // once across all reads. For example, with lines=2 and "a\nb\nc" arriving in one read,
            // scanned stops after the second feed and size is cut to 4, which drops "c".
            while (lineEnds < lines && scanned < size) {
                const void* lf = std::memchr(buffer.get() + scanned, '\n', size - scanned);
                if (!lf) {
                    scanned = size;
                    break;
                }
                scanned = static_cast<size_t>(static_cast<const char*>(lf) - buffer.get()) + 1;
                ++lineEnds;
            }
            if (lineEnds == lines) {
                size = scanned;
                break;
            }
        }
        // One byte past the limit tells a file of exactly the limit from a larger one.
        if (size > kReadLimit) {
            result = ReadResult::TooLarge;
            break;
        }
        // Capacity doubles from 64 KiB but never passes kReadLimit + 1. Once size passes the
        // limit, the check above reports TooLarge.
        if (size == capacity) {
            capacity = std::min(std::max<size_t>(capacity * 2, 65536), kReadLimit + 1);
            // The buffer takes ownership of the grown block only after realloc succeeds. On
            // failure the old block is still owned and is freed as the exception unwinds.
            char* grown = static_cast<char*>(std::realloc(buffer.get(), capacity));
            if (!grown) {
                ::close(fd);
                throw std::bad_alloc();
            }
            (void)buffer.release();
            buffer.reset(grown);
        }
        const ssize_t n = ::read(fd, buffer.get() + size, capacity - size);
        if (n < 0) {
            // A read cut short by a signal is retried; the line scan that runs first finds nothing
            // new.
            if (errno == EINTR) continue;
            err = errno;
            result = ReadResult::ReadFailed;
            break;
        }
        if (n == 0) break;
        size += static_cast<size_t>(n);
    }
    ::close(fd);
    // On TooLarge, content stays empty. After ReadFailed, it keeps the bytes read before the
    // error.
    if (result != ReadResult::TooLarge && size > 0) content.assign(buffer.get(), size);
    return result;
}

} // namespace corvane
