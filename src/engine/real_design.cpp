#include "engine/real_design.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/response.h"
#include "params/coefficient_list.h"
#include "params/number_format.h"

namespace corvane {

bool QuantizeRealText(std::string_view text, int bits, ScaleMode mode, QuantizedDesign& design,
                      std::string& error) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    RealListResult list = ParseRealList(text);
    if (!list.Ok) {
        error = list.Error;
        return false;
    }
    Quantization q = Quantize(list.Values, bits, mode);
    if (!q.Ok) {
        error = q.Error;
        return false;
    }
    design.Reals = std::move(list.Values);
    design.Bits = bits;
    design.Mode = mode;
    design.Quantized = std::move(q);
    design.ErrorDb =
        ResponseErrorDb(design.Reals, design.Quantized.Coefficients, design.Quantized.Scale);
    return true;
}

std::string IntegerListText(const std::vector<int64_t>& coefficients) {
    std::string s;
    s.reserve(coefficients.size() * 8);
    for (size_t i = 0; i < coefficients.size(); ++i) {
        if (i > 0) s += ',';
        s += std::to_string(coefficients[i]);
    }
    return s;
}

std::string RealListText(const std::vector<double>& reals) {
    std::string list;
    for (double r : reals) {
        char buffer[32];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, r);
        if (!list.empty()) list += ',';
        list.append(buffer, ec == std::errc() ? end : buffer);
    }
    return list;
}

bool IsRealListText(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (ParseCoefficientText(text).Ok || ParseCoefficientText(ColumnToList(text)).Ok) return false;
    return ParseRealList(text).Ok;
}

std::string ScaleText(const QuantizedDesign& design) {
    const Quantization& q = design.Quantized;
    return FormatGeneral(q.Scale) +
           (design.Mode == ScaleMode::Dc
                ? " (dc: the coefficients sum to 2^" + std::to_string(q.DcShift) + ")"
                : " (peak: the largest |coefficient| is 2^" + std::to_string(design.Bits - 1) +
                      "-1)");
}

std::string ResponseErrorText(const QuantizedDesign& design) {
    if (std::isinf(design.ErrorDb) && design.ErrorDb < 0)
        return "none (the quantized response is the real one, scaled)";
    char db[32];
    std::snprintf(db, sizeof db, "%.2f", design.ErrorDb);
    return std::string(db) + " dB (largest deviation from the real response, relative to its peak)";
}

const char* ScaleModeName(ScaleMode mode) {
    return mode == ScaleMode::Dc ? "dc" : "peak";
}

} // namespace corvane
