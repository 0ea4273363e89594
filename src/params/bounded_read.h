#pragma once
// Reading an input file (coefficients, settings) with a bound: far beyond any real
// filter, and small enough that /dev/zero or a runaway pipe is refused at once.

#include <cstddef>
#include <string>

namespace corvane {

inline constexpr size_t kReadLimit = size_t(64) << 20;
inline constexpr const char* kReadLimitText = "64 MiB";

enum class ReadResult { Complete, TooLarge, OpenFailed, ReadFailed };

// Reads `path` into `content`: everything, or when `lines` is positive, up to and
// including the `lines`-th line feed. TooLarge when that takes more than kReadLimit
// bytes; OpenFailed or ReadFailed with the system's error in `err` (after a failed read
// `content` holds what was read before it).
ReadResult ReadBounded(const std::string& path, std::string& content, int& err, int lines = 0);

} // namespace corvane
