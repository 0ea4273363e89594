#pragma once
// Decimal text of 128-bit values: exact sums and products of 64-bit values (latencies,
// sample counts, powers of two up to 2^64) that std::to_string cannot print.

#include <string>

namespace corvane {

// "-170141183460469231731687303715884105728" for the least value; "0" for 0.
std::string DecimalText(__int128 v);
std::string DecimalText(unsigned __int128 v);

} // namespace corvane
