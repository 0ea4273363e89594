/*
 * Computes a coefficient list's frequency response by folding its taps into a real FFTW transform,
 * then derives normalised dB curves, a quantisation error figure and CSV text from it.
 * FrequencyResponse is the core that the error and table functions call, and ResponseIntervals
 * fixes one frequency grid for both. Real-valued taps are first multiplied by a power of two so
 * that large sums stay finite. The only shared state is the planner mutex, held around each plan's
 * creation and destruction.
 */
#include "engine/response.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace corvane {
namespace {

// FFTW's planner is not thread-safe (executing a plan is); the window and a test may
// plan from different threads.
std::mutex gPlannerMutex;

// Lets unique_ptr release buffers from fftw_alloc_* with fftw_free, also when an exception leaves
// the function.
struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

double Magnitude(const std::complex<double>& v) {
    return std::abs(v);
}

// The taps times a power of two that brings the largest magnitude to [0.5, 1): a sum of
// taps near the largest double would overflow, and the response is linear in the taps,
// so ratios of magnitudes stay exactly the same.
int NormalisingExponent(const std::vector<double>& taps) {
    double peak = 0;
    for (double t : taps) peak = std::max(peak, std::fabs(t));
    int exponent = 0;
    // Example: a peak of 3.0 is 0.75·2^2, so the exponent is 2 and -2 is returned, scaling 3.0 to
    // 0.75. A zero or non-finite peak gives 0, which leaves the taps unscaled.
    if (peak > 0 && std::isfinite(peak)) std::frexp(peak, &exponent);
    return -exponent;
}

std::vector<double> Scaled(std::vector<double> taps, int exponent) {
    for (double& t : taps) t = std::ldexp(t, exponent);
    return taps;
}

void AppendNumber(std::string& s, double v, int precision) {
    char buffer[40];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, precision);
    // If the number does not fit the buffer, nothing is appended.
    s.append(buffer, ec == std::errc() ? end : buffer);
}

} // namespace

size_t ResponseIntervals(size_t taps) {
    // Example: 5,000 taps round up to 8,192 intervals, and 100 taps stay at 4,096. Zero taps count
    // as one so that bit_ceil gets a positive value.
    return std::max<size_t>(4096, std::bit_ceil(std::max<size_t>(taps, 1)));
}

std::vector<std::complex<double>> FrequencyResponse(const std::vector<double>& taps,
                                                    size_t intervals) {
    // 2·intervals real points give intervals + 1 complex bins, which cover 0 to 0.5 cycles per
    // sample.
    const size_t length = 2 * intervals;
    std::unique_ptr<double, FftwFree> in(fftw_alloc_real(length));
    std::unique_ptr<fftw_complex, FftwFree> out(fftw_alloc_complex(intervals + 1));
    // Sampling the response at length points is the DFT of the taps folded modulo length.
    std::fill(in.get(), in.get() + length, 0.0);
    // Folding is exact at the sampled frequencies, because e^(-2πi k n / length) repeats with
    // period length in n.
    for (size_t n = 0; n < taps.size(); ++n) in.get()[n % length] += taps[n];

    fftw_plan plan;
    {
        std::lock_guard lock(gPlannerMutex);
        // FFTW_ESTIMATE plans without trial transforms, so the input filled above is still intact
        // when the plan executes.
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(length), in.get(), out.get(),
                                    FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    }
    fftw_execute(plan);
    {
        std::lock_guard lock(gPlannerMutex);
        fftw_destroy_plan(plan);
    }
    std::vector<std::complex<double>> response(intervals + 1);
    // Index 0 of an fftw_complex is the real part and index 1 the imaginary part.
    for (size_t k = 0; k <= intervals; ++k) response[k] = {out.get()[k][0], out.get()[k][1]};
    return response;
}

std::vector<double> NormalisedDb(const std::vector<std::complex<double>>& response) {
    double peak = 0;
    for (const auto& v : response) peak = std::max(peak, Magnitude(v));
    std::vector<double> db(response.size(), kResponseFloorDb);
    if (peak == 0) return db;
    for (size_t k = 0; k < response.size(); ++k) {
        double m = Magnitude(response[k]) / peak;
        // Bins whose magnitude is exactly zero stay at the floor, which avoids taking log10 of 0.
        if (m > 0) db[k] = std::max(kResponseFloorDb, 20 * std::log10(m));
    }
    return db;
}

double ResponseErrorDb(const std::vector<double>& reals, const std::vector<int64_t>& quantized,
                       double scale) {
    // The response is linear in the taps: transform the difference itself rather than
    // subtracting two large responses.
    // Both are scaled by the same power of two, which leaves their ratio exact.
    const size_t n = std::max(reals.size(), quantized.size());
    const int exponent = NormalisingExponent(reals);
    std::vector<double> difference(n, 0.0);
    for (size_t i = 0; i < quantized.size(); ++i)
        difference[i] = std::ldexp(static_cast<double>(quantized[i]) / scale, exponent);
    for (size_t i = 0; i < reals.size(); ++i) difference[i] -= std::ldexp(reals[i], exponent);
    const size_t intervals = ResponseIntervals(n);
    double error = 0, peak = 0;
    for (const auto& v : FrequencyResponse(difference, intervals))
        error = std::max(error, Magnitude(v));
    for (const auto& v : FrequencyResponse(Scaled(reals, exponent), intervals))
        peak = std::max(peak, Magnitude(v));
    // Identical responses return -infinity before the division and the log.
    if (error == 0) return -std::numeric_limits<double>::infinity();
    return 20 * std::log10(error / peak);
}

ResponseTable MakeResponseTable(const std::vector<int64_t>& coefficients,
                                const std::vector<double>& reals) {
    ResponseTable table;
    const size_t intervals = ResponseIntervals(std::max(coefficients.size(), reals.size()));
    table.Frequency.resize(intervals + 1);
    for (size_t k = 0; k <= intervals; ++k)
        table.Frequency[k] = static_cast<double>(k) / static_cast<double>(2 * intervals);
    std::vector<double> taps(coefficients.begin(), coefficients.end());
    table.QuantizedDb = NormalisedDb(FrequencyResponse(taps, intervals));
    if (!reals.empty())
        table.IdealDb =
            NormalisedDb(FrequencyResponse(Scaled(reals, NormalisingExponent(reals)), intervals));
    return table;
}

ResponseFileFormat ResponseFormatOf(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory name. For example, "a.b/plot" has no
    // extension and gives Unknown.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return ResponseFileFormat::Unknown;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "csv") return ResponseFileFormat::Csv;
    if (ext == "svg") return ResponseFileFormat::Svg;
    if (ext == "png") return ResponseFileFormat::Png;
    return ResponseFileFormat::Unknown;
}

std::string ResponseCsv(const ResponseTable& table) {
    const bool ideal = !table.IdealDb.empty();
    std::string s = ideal ? "frequency,ideal_db,quantized_db\n" : "frequency,magnitude_db\n";
    // Reserves an estimate of the bytes per row, with more when there are two dB columns.
    s.reserve(s.size() + table.Frequency.size() * (ideal ? 40 : 26));
    for (size_t k = 0; k < table.Frequency.size(); ++k) {
        // 17 significant digits write a double exactly enough to read it back unchanged, while 10
        // digits are enough for the dB values.
        AppendNumber(s, table.Frequency[k], 17);
        if (ideal) {
            s += ',';
            AppendNumber(s, table.IdealDb[k], 10);
        }
        s += ',';
        AppendNumber(s, table.QuantizedDb[k], 10);
        s += '\n';
    }
    return s;
}

} // namespace corvane
