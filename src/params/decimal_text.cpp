#include "params/decimal_text.h"

namespace corvane {

std::string DecimalText(unsigned __int128 v) {
    // 2^128 has 39 digits.
    char digits[40];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    return std::string(p, end);
}

std::string DecimalText(__int128 v) {
    // The magnitude in unsigned arithmetic: the least value has no signed negation.
    if (v >= 0) return DecimalText(static_cast<unsigned __int128>(v));
    return "-" + DecimalText(-static_cast<unsigned __int128>(v));
}

} // namespace corvane
