#pragma once
// The frequency response of a coefficient list, computed with FFTW, and how far
// quantisation moved it. Frequencies are in cycles per input sample, from 0 to 0.5.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// Magnitudes below this (exact zeros included) are shown at it rather than as -inf.
inline constexpr double kResponseFloorDb = -300;

// At least 4,096 intervals (4,097 frequencies); more for longer lists, so that every
// lobe of a long filter is sampled.
size_t ResponseIntervals(size_t taps);

// H(f) = sum over n of taps[n] e^(-2 pi i f n) at f = k / (2 intervals), k = 0..intervals.
std::vector<std::complex<double>> FrequencyResponse(const std::vector<double>& taps,
                                                    size_t intervals);

// 20 log10(|H| / max |H|), floored at kResponseFloorDb; all at the floor when H is 0.
std::vector<double> NormalisedDb(const std::vector<std::complex<double>>& response);

// 20 log10(max over f of |Hq(f) / scale - Hr(f)| / max over f of |Hr(f)|) over the
// frequencies of ResponseIntervals; -infinity when the two responses are the same.
double ResponseErrorDb(const std::vector<double>& reals, const std::vector<int64_t>& quantized,
                       double scale);

// The magnitude curves a plot or table shows: the integer filter's, and the real
// design's when there is one (IdealDb empty otherwise).
struct ResponseTable {
    std::vector<double> Frequency;
    std::vector<double> IdealDb;
    std::vector<double> QuantizedDb;
};

ResponseTable MakeResponseTable(const std::vector<int64_t>& coefficients,
                                const std::vector<double>& reals = {});

enum class ResponseFileFormat { Csv, Svg, Png, Unknown };

// By the file name's extension, ignoring case.
ResponseFileFormat ResponseFormatOf(const std::string& path);

// "frequency,ideal_db,quantized_db" (with a real design) or "frequency,magnitude_db",
// one row per frequency, LF line ends.
std::string ResponseCsv(const ResponseTable& table);

} // namespace corvane
