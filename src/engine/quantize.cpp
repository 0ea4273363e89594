#include "engine/quantize.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace corvane {
namespace {

// Entries are quoted in messages; control bytes are shown escaped and long ones cut.
std::string Shown(std::string_view text) {
    constexpr size_t kShown = 40;
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == kShown) {
            out += "...";
            break;
        }
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsMark(char c) {
    return c == ',' || c == ';';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// [+-] digits [. digits] [e [+-] digits], with at least one mantissa digit.
bool IsDecimal(std::string_view s) {
    size_t p = 0;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    size_t mantissa = 0;
    while (p < s.size() && IsDigit(s[p])) ++p, ++mantissa;
    if (p < s.size() && s[p] == '.') {
        ++p;
        while (p < s.size() && IsDigit(s[p])) ++p, ++mantissa;
    }
    if (mantissa == 0) return false;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        ++p;
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
        size_t exponent = 0;
        while (p < s.size() && IsDigit(s[p])) ++p, ++exponent;
        if (exponent == 0) return false;
    }
    return p == s.size();
}

std::string Number(double v) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// One dc attempt for a given K. Fails when some |c| exceeds `limit`, when a
// coefficient would have to move by a whole unit from its target, or when a symmetric
// list cannot reach the sum.
bool TryDc(const std::vector<double>& reals, long double sum, int k, int64_t limit, bool symmetric,
           std::vector<int64_t>& c) {
    const size_t n = reals.size();
    std::vector<double> target(n);
    c.assign(n, 0);
    __int128 total = 0;
    for (size_t i = 0; i < n; ++i) {
        target[i] = std::ldexp(static_cast<double>(reals[i] / sum), k);
        double rounded = std::round(target[i]);
        // A remainder step moves a coefficient by one at most.
        if (std::fabs(rounded) > static_cast<double>(limit) + 1) return false;
        c[i] = static_cast<int64_t>(rounded);
        total += c[i];
    }
    __int128 remainder = (static_cast<__int128>(1) << k) - total;

    // Groups that move together: mirror pairs of a symmetric list, else single taps.
    struct Group {
        size_t First, Second; // Second == First for a single tap
        double Error;         // target - integer
    };
    std::vector<Group> groups;
    groups.reserve(n);
    const size_t paired = symmetric ? n / 2 : n;
    for (size_t i = 0; i < paired; ++i)
        groups.push_back({i, symmetric ? n - 1 - i : i, target[i] - static_cast<double>(c[i])});
    const bool hasCentre = symmetric && n % 2 == 1;
    const int64_t weight = symmetric ? 2 : 1;

    if (weight == 2 && remainder % 2 != 0) {
        if (!hasCentre) return false; // an even symmetric list has an even sum
        // The centre takes the odd unit, towards its target.
        const size_t mid = n / 2;
        double e = target[mid] - static_cast<double>(c[mid]);
        int step = e > 0 ? 1 : e < 0 ? -1 : (remainder > 0 ? 1 : -1);
        c[mid] += step;
        remainder -= step;
    }
    if (remainder != 0) {
        const int step = remainder > 0 ? 1 : -1;
        const auto count = static_cast<size_t>((remainder > 0 ? remainder : -remainder) / weight);
        if (count > groups.size()) return false;
        // Largest rounding error in the direction of the step first; earlier taps win ties.
        std::stable_sort(groups.begin(), groups.end(), [step](const Group& a, const Group& b) {
            return a.Error * step > b.Error * step;
        });
        for (size_t g = 0; g < count; ++g) {
            c[groups[g].First] += step;
            if (groups[g].Second != groups[g].First) c[groups[g].Second] += step;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (c[i] > limit || c[i] < -limit) return false;
        if (std::fabs(static_cast<double>(c[i]) - target[i]) >= 1) return false;
    }
    return true;
}

} // namespace

RealListResult ParseRealList(std::string_view text) {
    RealListResult result;
    bool afterMark = false; // a "," or ";" seen since the last entry
    size_t i = 0;
    while (i < text.size()) {
        char ch = text[i];
        if (ch == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (IsBlank(ch)) {
            ++i;
            continue;
        }
        if (IsMark(ch)) {
            if (afterMark) {
                result.Error = "empty entry after real coefficient " +
                               std::to_string(result.Values.size()) +
                               ": two separators with nothing between them";
                return result;
            }
            afterMark = !result.Values.empty();
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && !IsBlank(text[i]) && !IsMark(text[i]) && text[i] != '#') ++i;
        std::string_view entry = text.substr(start, i - start);
        const std::string which = "real coefficient " + std::to_string(result.Values.size() + 1);
        if (!IsDecimal(entry)) {
            result.Error = which + " " + Shown(entry) + " is not a decimal number";
            return result;
        }
        std::string_view digits = entry.front() == '+' ? entry.substr(1) : entry;
        double value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc::result_out_of_range || !std::isfinite(value)) {
            result.Error = which + " " + Shown(entry) + " is out of the range of a double";
            return result;
        }
        if (ec != std::errc() || end != digits.data() + digits.size()) {
            result.Error = which + " " + Shown(entry) + " is not a decimal number";
            return result;
        }
        result.Values.push_back(value);
        afterMark = false;
    }
    if (result.Values.empty()) {
        result.Error = "no real coefficients given";
        return result;
    }
    result.Ok = true;
    return result;
}

Quantization Quantize(const std::vector<double>& reals, int bits, ScaleMode mode) {
    Quantization q;
    if (bits < kMinCoefficientBits || bits > kMaxCoefficientBits) {
        q.Error = "coefficient bits " + std::to_string(bits) +
                  " out of range: " + std::to_string(kMinCoefficientBits) + " to " +
                  std::to_string(kMaxCoefficientBits);
        return q;
    }
    if (reals.empty()) {
        q.Error = "no real coefficients given";
        return q;
    }
    double peak = 0;
    for (double r : reals) {
        if (!std::isfinite(r)) {
            q.Error = "real coefficient " + Number(r) + " is not finite";
            return q;
        }
        peak = std::max(peak, std::fabs(r));
    }
    if (peak == 0) {
        q.Error = "every real coefficient is 0: there is nothing to scale";
        return q;
    }
    const int64_t limit = (int64_t{1} << (bits - 1)) - 1;

    if (mode == ScaleMode::Peak) {
        q.Scale = static_cast<double>(limit) / peak;
        if (!std::isfinite(q.Scale)) {
            q.Error = "the real coefficients are too small to scale: the largest magnitude is " +
                      Number(peak);
            return q;
        }
        q.Coefficients.reserve(reals.size());
        for (double r : reals) {
            // std::round rounds halves away from zero.
            double c = std::round(r * q.Scale);
            q.Coefficients.push_back(static_cast<int64_t>(
                std::clamp(c, -static_cast<double>(limit), static_cast<double>(limit))));
        }
        q.Ok = true;
        return q;
    }

    long double sum = 0;
    for (double r : reals) sum += r;
    if (sum == 0) {
        q.Error = "the real coefficients sum to 0: a DC gain of 0 cannot be scaled to a power "
                  "of two";
        return q;
    }
    if (sum < 0) {
        q.Error = "the real coefficients sum to " + Number(static_cast<double>(sum)) +
                  ": dc scaling needs a positive DC gain (a negative one would invert the "
                  "filter)";
        return q;
    }
    const size_t n = reals.size();
    bool symmetric = true;
    for (size_t i = 0; i < n / 2 && symmetric; ++i) symmetric = reals[i] == reals[n - 1 - i];

    // The largest K for which the biggest target still fits, plus one for rounding.
    const long double room = (static_cast<long double>(limit) + 1) * sum / peak;
    int kStart = room >= 1 ? static_cast<int>(std::floor(std::log2(room))) : -1;
    kStart = std::min(kStart, 62);
    for (int k = kStart; k >= 0; --k) {
        if (TryDc(reals, sum, k, limit, symmetric, q.Coefficients)) {
            q.DcShift = k;
            q.Scale = static_cast<double>(std::ldexp(1.0L, k) / sum);
            if (!std::isfinite(q.Scale)) {
                q.Coefficients.clear();
                q.Error = "the real coefficients are too small to scale: they sum to " +
                          Number(static_cast<double>(sum));
                return q;
            }
            q.Ok = true;
            return q;
        }
    }
    q.Coefficients.clear();
    q.Error = "the real coefficients sum to " + Number(static_cast<double>(sum)) +
              ", too little against their largest magnitude " + Number(peak) +
              " for a DC gain of a power of two within " + std::to_string(bits) + " bits";
    return q;
}

} // namespace corvane
