// Reading input files with a bound of 64 MiB: exactly the limit is read, one byte more
// is refused, whether the size is known beforehand (a file) or not (a pipe, /dev/zero).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "params/bounded_read.h"
#include "support/files.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

constexpr size_t kLimit = size_t(64) << 20;

class BoundedRead : public test::FolderTest {
  protected:
    BoundedRead() : FolderTest("corvane-read") {}
};

// `size` bytes through a pipe, read by its /proc path, so no size is known beforehand.
ReadResult ReadFromPipe(size_t size, std::string& content, int& err) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        const std::string block(65536, 'x');
        for (size_t left = size; left > 0;) {
            const ssize_t n = ::write(fds[1], block.data(), std::min(left, block.size()));
            if (n <= 0) break; // the reader stopped
            left -= static_cast<size_t>(n);
        }
        ::close(fds[1]);
    });
    const ReadResult r = ReadBounded("/proc/self/fd/" + std::to_string(fds[0]), content, err);
    ::close(fds[0]);
    writer.join();
    return r;
}

TEST_F(BoundedRead, TheLimitAndOneByteMore) {
    EXPECT_EQ(kReadLimit, kLimit);
    std::string content;
    int err = 0;
    for (size_t size : {kLimit, kLimit + 1}) {
        SCOPED_TRACE(size);
        const ReadResult expected = size == kLimit ? ReadResult::Complete : ReadResult::TooLarge;
        const fs::path file = dir / "f";
        { std::ofstream{file}; }
        fs::resize_file(file, size);
        EXPECT_EQ(ReadBounded(file.string(), content, err), expected);
        EXPECT_EQ(content.size(), size == kLimit ? size : 0u);
        EXPECT_EQ(ReadFromPipe(size, content, err), expected);
        EXPECT_EQ(content.size(), size == kLimit ? size : 0u);
    }
    EXPECT_EQ(ReadBounded("/dev/zero", content, err), ReadResult::TooLarge);
    EXPECT_EQ(ReadBounded((dir / "none").string(), content, err), ReadResult::OpenFailed);
    EXPECT_EQ(err, ENOENT);
}

TEST_F(BoundedRead, LinesStopTheRead) {
    // The lines wanted end the read, even on a stream that never ends.
    std::string content;
    int err = 0;
    std::ofstream(dir / "three") << "a\r\nbb\n\nrest without end";
    EXPECT_EQ(ReadBounded((dir / "three").string(), content, err, 3), ReadResult::Complete);
    EXPECT_EQ(content, "a\r\nbb\n\n");
    EXPECT_EQ(ReadBounded((dir / "three").string(), content, err, 5), ReadResult::Complete);
    EXPECT_EQ(content, "a\r\nbb\n\nrest without end");
    EXPECT_EQ(ReadBounded("/dev/zero", content, err, 35), ReadResult::TooLarge);
}

} // namespace
