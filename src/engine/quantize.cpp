#include "engine/quantize.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include <gmpxx.h>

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

// Every real as M[i] / D with one common denominator D > 0: the decimal texts or the
// doubles exactly, so that a product lands on a tie exactly when the real one does.
struct ExactList {
    std::vector<mpz_class> M;
    mpz_class D = 1;
};

// value = mantissa * base^exponent per entry, brought to one denominator.
ExactList CommonDenominator(std::vector<mpz_class> mantissa, const std::vector<long>& exponent,
                            unsigned base) {
    long lowest = 0;
    for (size_t i = 0; i < mantissa.size(); ++i)
        if (mantissa[i] != 0) lowest = std::min(lowest, exponent[i]);
    ExactList list;
    list.M = std::move(mantissa);
    mpz_class power;
    for (size_t i = 0; i < list.M.size(); ++i) {
        if (list.M[i] == 0) continue;
        mpz_ui_pow_ui(power.get_mpz_t(), base, static_cast<unsigned long>(exponent[i] - lowest));
        list.M[i] *= power;
    }
    mpz_ui_pow_ui(list.D.get_mpz_t(), base, static_cast<unsigned long>(-lowest));
    return list;
}

// A double is m * 2^e with an integer m of at most 53 bits.
ExactList ExactDoubles(const std::vector<double>& reals) {
    std::vector<mpz_class> mantissa(reals.size());
    std::vector<long> exponent(reals.size(), 0);
    for (size_t i = 0; i < reals.size(); ++i) {
        int e = 0;
        const double f = std::frexp(reals[i], &e);
        mantissa[i] = static_cast<long>(std::ldexp(f, 53)); // exact: |f| < 1
        exponent[i] = e - 53;
    }
    return CommonDenominator(std::move(mantissa), exponent, 2);
}

// A decimal text as IsDecimal accepts it (and ParseRealList has bounded to the range of a
// double, so that its exponent is bounded by its length).
ExactList ExactDecimals(const std::vector<std::string>& texts) {
    std::vector<mpz_class> mantissa(texts.size());
    std::vector<long> exponent(texts.size(), 0);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string_view s = texts[i];
        size_t p = 0;
        const bool negative = p < s.size() && s[p] == '-';
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
        std::string digits;
        long behind = 0; // digits behind the point
        bool point = false;
        for (; p < s.size() && (IsDigit(s[p]) || s[p] == '.'); ++p) {
            if (s[p] == '.') {
                point = true;
                continue;
            }
            digits += s[p];
            if (point) ++behind;
        }
        long e = 0;
        if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
            ++p;
            const bool down = p < s.size() && s[p] == '-';
            if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
            for (; p < s.size(); ++p) e = std::min<long>(e * 10 + (s[p] - '0'), 1L << 40);
            if (down) e = -e;
        }
        mantissa[i].set_str(digits, 10);
        if (negative) mantissa[i] = -mantissa[i];
        exponent[i] = e - behind;
    }
    return CommonDenominator(std::move(mantissa), exponent, 10);
}

// n / d rounded to the nearest integer, halves away from zero (d > 0).
mpz_class RoundHalfAway(const mpz_class& n, const mpz_class& d) {
    mpz_class q, r;
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
    if (2 * abs(r) >= d) q += sgn(n);
    return q;
}

// The double nearest to n / d (n, d > 0), ties to even; infinity when too large.
double NearestDouble(const mpz_class& n, const mpz_class& d) {
    mpq_class q(n, d);
    q.canonicalize();
    const double low = q.get_d(); // towards zero
    if (!std::isfinite(low)) return low;
    const double high = std::nextafter(low, std::numeric_limits<double>::infinity());
    if (!std::isfinite(high)) return low;
    const int side = cmp(2 * q, mpq_class(low) + mpq_class(high));
    if (side < 0) return low;
    if (side > 0) return high;
    int e = 0;
    return static_cast<int64_t>(std::ldexp(std::frexp(low, &e), 53)) % 2 == 0 ? low : high;
}

int64_t ToInt64(const mpz_class& v) {
    return static_cast<int64_t>(v.get_si()); // callers keep |v| within 2^40
}

// One dc attempt for a given K: c = M * 2^K / S rounded, in exact integers. Fails when
// some |c| exceeds `limit`, when a coefficient would have to move by a whole unit from
// its target, or when a symmetric list cannot reach the sum.
bool TryDc(const ExactList& list, const mpz_class& sum, int k, int64_t limit, bool symmetric,
           std::vector<int64_t>& c) {
    const size_t n = list.M.size();
    // The target M * 2^K / S as numerator over S; the error (target - c) as numerator too.
    std::vector<mpz_class> target(n), error(n);
    c.assign(n, 0);
    __int128 total = 0;
    for (size_t i = 0; i < n; ++i) {
        target[i] = list.M[i] << k;
        const mpz_class rounded = RoundHalfAway(target[i], sum);
        // A remainder step moves a coefficient by one at most.
        if (abs(rounded) > limit + 1) return false;
        c[i] = ToInt64(rounded);
        total += c[i];
    }
    const auto refresh = [&](size_t i) { error[i] = target[i] - c[i] * sum; };
    for (size_t i = 0; i < n; ++i) refresh(i);
    __int128 remainder = (static_cast<__int128>(1) << k) - total;

    // Groups that move together: mirror pairs of a symmetric list, else single taps.
    struct Group {
        size_t First, Second; // Second == First for a single tap
    };
    std::vector<Group> groups;
    groups.reserve(n);
    const size_t paired = symmetric ? n / 2 : n;
    for (size_t i = 0; i < paired; ++i) groups.push_back({i, symmetric ? n - 1 - i : i});
    const bool hasCentre = symmetric && n % 2 == 1;
    const int64_t weight = symmetric ? 2 : 1;

    if (weight == 2 && remainder % 2 != 0) {
        if (!hasCentre) return false; // an even symmetric list has an even sum
        // The centre takes the odd unit, towards its target.
        const size_t mid = n / 2;
        const int e = sgn(error[mid]);
        const int step = e > 0 ? 1 : e < 0 ? -1 : (remainder > 0 ? 1 : -1);
        c[mid] += step;
        remainder -= step;
        refresh(mid);
    }
    if (remainder != 0) {
        const int step = remainder > 0 ? 1 : -1;
        const auto count = static_cast<size_t>((remainder > 0 ? remainder : -remainder) / weight);
        if (count > groups.size()) return false;
        // Largest rounding error in the direction of the step first; earlier taps win ties.
        std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
            return step > 0 ? error[a.First] > error[b.First] : error[a.First] < error[b.First];
        });
        for (size_t g = 0; g < count; ++g) {
            c[groups[g].First] += step;
            if (groups[g].Second != groups[g].First) c[groups[g].Second] += step;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (c[i] > limit || c[i] < -limit) return false;
        refresh(i);
        if (abs(error[i]) >= sum) return false;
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
        result.Decimals.emplace_back(entry);
        afterMark = false;
    }
    if (result.Values.empty()) {
        result.Error = "no real coefficients given";
        return result;
    }
    result.Ok = true;
    return result;
}

namespace {

// The checks and messages work on the doubles; every decision on the exact values.
Quantization QuantizeExact(const std::vector<double>& reals, const ExactList& exact, int bits,
                           ScaleMode mode) {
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
    mpz_class exactPeak = 0;
    for (const mpz_class& m : exact.M)
        if (abs(m) > exactPeak) exactPeak = abs(m);
    if (exactPeak == 0) {
        q.Error = "every real coefficient is 0: there is nothing to scale";
        return q;
    }
    const int64_t limit = (int64_t{1} << (bits - 1)) - 1;

    if (mode == ScaleMode::Peak) {
        // c = M * limit / peak, halves away from zero; |c| <= limit by construction.
        q.Scale = NearestDouble(limit * exact.D, exactPeak);
        if (!std::isfinite(q.Scale)) {
            q.Error = "the real coefficients are too small to scale: the largest magnitude is " +
                      Number(peak);
            return q;
        }
        q.Coefficients.reserve(reals.size());
        for (const mpz_class& m : exact.M)
            q.Coefficients.push_back(ToInt64(RoundHalfAway(m * limit, exactPeak)));
        q.Ok = true;
        return q;
    }

    long double sum = 0;
    for (double r : reals) sum += r;
    mpz_class exactSum = 0;
    for (const mpz_class& m : exact.M) exactSum += m;
    if (exactSum == 0) {
        q.Error = "the real coefficients sum to 0: a DC gain of 0 cannot be scaled to a power "
                  "of two";
        return q;
    }
    if (exactSum < 0) {
        q.Error = "the real coefficients sum to " + Number(static_cast<double>(sum)) +
                  ": dc scaling needs a positive DC gain (a negative one would invert the "
                  "filter)";
        return q;
    }
    const size_t n = reals.size();
    bool symmetric = true;
    for (size_t i = 0; i < n / 2 && symmetric; ++i) symmetric = exact.M[i] == exact.M[n - 1 - i];

    // The largest K for which the biggest target still fits, plus one for rounding:
    // 2^K <= (limit + 1) * sum / peak.
    const mpz_class room = (limit + 1) * exactSum / exactPeak;
    int kStart = room >= 1 ? static_cast<int>(mpz_sizeinbase(room.get_mpz_t(), 2)) - 1 : -1;
    kStart = std::min(kStart, 62);
    for (int k = kStart; k >= 0; --k) {
        if (TryDc(exact, exactSum, k, limit, symmetric, q.Coefficients)) {
            q.DcShift = k;
            q.Scale = NearestDouble(mpz_class(exact.D << k), exactSum);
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

} // namespace

Quantization Quantize(const std::vector<double>& reals, int bits, ScaleMode mode) {
    for (double r : reals)
        if (!std::isfinite(r)) return QuantizeExact(reals, ExactList{}, bits, mode);
    return QuantizeExact(reals, ExactDoubles(reals), bits, mode);
}

Quantization QuantizeDecimals(const RealListResult& list, int bits, ScaleMode mode) {
    if (list.Decimals.size() != list.Values.size()) return Quantize(list.Values, bits, mode);
    return QuantizeExact(list.Values, ExactDecimals(list.Decimals), bits, mode);
}

std::string SavedDecimalText(double value, std::string_view typed) {
    if (typed.starts_with('+')) typed.remove_prefix(1);
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // Not const: returned, it moves.
    std::string shortest = ec == std::errc() ? std::string(buffer, end) : std::string();
    if (typed.empty() || !IsDecimal(typed)) return shortest;
    if (shortest.empty() || !IsDecimal(shortest)) return std::string(typed);
    // One denominator for both: equal numerators are equal numbers.
    const ExactList both = ExactDecimals({shortest, std::string(typed)});
    return both.M[0] == both.M[1] ? shortest : std::string(typed);
}

} // namespace corvane
