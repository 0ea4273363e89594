// Responses against closed forms, the quantisation error for cases worked out by hand,
// and the CSV table.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "engine/quantize.h"
#include "engine/response.h"

namespace corvane {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(Response, TwoTapAverageAndBinomialMatchTheirClosedForms) {
    const size_t intervals = 4096;
    const auto pair = FrequencyResponse({1, 1}, intervals);
    const auto binomial = FrequencyResponse({1, 2, 1}, intervals);
    const auto half = FrequencyResponse({0.5, 0.5}, intervals);
    ASSERT_EQ(pair.size(), intervals + 1);
    for (size_t k = 0; k <= intervals; ++k) {
        const double f = static_cast<double>(k) / (2.0 * intervals);
        // 1 + e^(-2 pi i f) = 2 cos(pi f) e^(-i pi f)
        const std::complex<double> expected = 2 * std::cos(kPi * f) * std::polar(1.0, -kPi * f);
        EXPECT_NEAR(std::abs(pair[k] - expected), 0, 1e-12) << "f " << f;
        EXPECT_NEAR(std::abs(binomial[k]), 4 * std::cos(kPi * f) * std::cos(kPi * f), 1e-12);
        EXPECT_NEAR(std::abs(half[k]), std::cos(kPi * f), 1e-12);
    }
    EXPECT_NEAR(std::abs(binomial.back()), 0, 1e-12); // the zero of [1,2,1] at 0.5

    const std::vector<double> db = NormalisedDb(binomial);
    EXPECT_NEAR(db.front(), 0, 1e-12);
    EXPECT_NEAR(db[intervals / 2], 20 * std::log10(0.5), 1e-9); // cos^2(pi/4) = 1/2
    EXPECT_LT(db.back(), -250);                                 // floored, not -inf
    EXPECT_GE(db.back(), kResponseFloorDb);
}

TEST(Response, LongListsGetAFinerGrid) {
    EXPECT_EQ(ResponseIntervals(1), 4096u);
    EXPECT_EQ(ResponseIntervals(4096), 4096u);
    EXPECT_EQ(ResponseIntervals(4097), 8192u);
    // A 5000-tap delay line of ones: |H| = |sin(5000 pi f) / sin(pi f)|; 5000 at f = 0.
    const std::vector<double> ones(5000, 1.0);
    const size_t intervals = ResponseIntervals(ones.size());
    const auto h = FrequencyResponse(ones, intervals);
    EXPECT_NEAR(std::abs(h[0]), 5000, 1e-9);
    for (size_t k : {1u, 7u, 333u, 8191u}) {
        const double f = static_cast<double>(k) / (2.0 * intervals);
        EXPECT_NEAR(std::abs(h[k]), std::abs(std::sin(5000 * kPi * f) / std::sin(kPi * f)), 1e-8);
    }
}

TEST(Response, ErrorOfTheQuantisedResponseWorkedByHand) {
    // [1, 0.5] at B = 2: s = 1, c = [1, 1]; the difference [0, 0.5] has |D| = 0.5 at every
    // f, the real response peaks at 1.5: 20 log10(1/3).
    const Quantization q = Quantize({1, 0.5}, 2, ScaleMode::Peak);
    ASSERT_TRUE(q.Ok);
    ASSERT_EQ(q.Coefficients, (std::vector<int64_t>{1, 1}));
    EXPECT_NEAR(ResponseErrorDb({1, 0.5}, q.Coefficients, q.Scale), 20 * std::log10(1.0 / 3), 1e-9);
    // [0.3, 1] at B = 3: s = 3, c = [1, 3]; |D| = 1/3 - 0.3 = 1/30, peak 1.3: 20 log10(1/39).
    EXPECT_NEAR(ResponseErrorDb({0.3, 1}, {1, 3}, 3), -20 * std::log10(39.0), 1e-9);
    // Nothing moved.
    EXPECT_EQ(ResponseErrorDb({1, 2, 1}, {1, 2, 1}, 1), -INFINITY);
}

TEST(Response, RealsNearTheLargestDoubleKeepTheirResponse) {
    // [9, 2.7, 9] x 10^307 sums past the largest double. At B = 8 the peak scaling gives
    // [127, 38, 127]; relative to the peak tap the difference is [0, 38/127 - 0.3, 0],
    // flat in f, and the real response 9e307 (0.3 + 2 cos 2 pi f) peaks at 2.3 x 9e307
    // at f = 0 and falls to 1.7 x 9e307 at f = 0.5.
    const std::vector<double> reals{9e307, 2.7e307, 9e307};
    const Quantization q = Quantize(reals, 8, ScaleMode::Peak);
    ASSERT_TRUE(q.Ok) << q.Error;
    ASSERT_EQ(q.Coefficients, (std::vector<int64_t>{127, 38, 127}));
    EXPECT_NEAR(ResponseErrorDb(reals, q.Coefficients, q.Scale),
                20 * std::log10((0.3 - 38.0 / 127) / 2.3), 1e-6);

    const ResponseTable table = MakeResponseTable(q.Coefficients, reals);
    ASSERT_FALSE(table.IdealDb.empty());
    EXPECT_NEAR(table.IdealDb.front(), 0, 1e-9);
    EXPECT_NEAR(table.IdealDb.back(), 20 * std::log10(1.7 / 2.3), 1e-9);
    // The quantised curve for comparison: 127 (2 cos 2 pi f) + 38 at 0.5 against 292.
    EXPECT_NEAR(table.QuantizedDb.back(), 20 * std::log10(216.0 / 292), 1e-9);
}

TEST(Response, CsvTableParses) {
    struct Row {
        double F, A, B;
    };
    auto parse = [](const std::string& csv, std::string& header) {
        std::istringstream in(csv);
        std::getline(in, header);
        std::vector<Row> rows;
        std::string line;
        while (std::getline(in, line)) {
            Row r{0, 0, NAN};
            const int fields = std::sscanf(line.c_str(), "%lf,%lf,%lf", &r.F, &r.A, &r.B);
            EXPECT_GE(fields, 2) << line;
            rows.push_back(r);
        }
        return rows;
    };

    std::string header;
    const auto integer = parse(ResponseCsv(MakeResponseTable({1, 1})), header);
    EXPECT_EQ(header, "frequency,magnitude_db");
    ASSERT_GE(integer.size(), 1024u);
    EXPECT_EQ(integer.front().F, 0);
    EXPECT_EQ(integer.back().F, 0.5);
    for (size_t k = 1; k + 1 < integer.size(); ++k) {
        EXPECT_GT(integer[k].F, integer[k - 1].F);
        EXPECT_TRUE(std::isnan(integer[k].B)); // two columns only
        EXPECT_NEAR(integer[k].A, 20 * std::log10(std::cos(kPi * integer[k].F)), 1e-7)
            << integer[k].F;
    }
    EXPECT_EQ(integer.back().A, kResponseFloorDb); // the zero of [1, 1] at 0.5

    // Real design [0.5, 1, 0.5] quantised to [1, 2, 1]: both curves cos^2, the zero at 0.5
    // at the floor.
    const auto real = parse(ResponseCsv(MakeResponseTable({1, 2, 1}, {0.5, 1, 0.5})), header);
    EXPECT_EQ(header, "frequency,ideal_db,quantized_db");
    ASSERT_GE(real.size(), 1024u);
    for (size_t k = 0; k + 1 < real.size(); ++k) {
        const double expected = 40 * std::log10(std::cos(kPi * real[k].F));
        EXPECT_NEAR(real[k].A, expected, 1e-6);
        EXPECT_NEAR(real[k].B, expected, 1e-6);
    }
    EXPECT_LT(real.back().B, -250);
}

TEST(Response, FileFormatByExtension) {
    const std::pair<const char*, ResponseFileFormat> cases[] = {
        {"r.csv", ResponseFileFormat::Csv},       {"dir/R.SVG", ResponseFileFormat::Svg},
        {"a.b/r.png", ResponseFileFormat::Png},   {"r.jpg", ResponseFileFormat::Unknown},
        {"a.png/r", ResponseFileFormat::Unknown}, {"png", ResponseFileFormat::Unknown},
    };
    for (const auto& [path, format] : cases) EXPECT_EQ(ResponseFormatOf(path), format) << path;
}

} // namespace
} // namespace corvane
