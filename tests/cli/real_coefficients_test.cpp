// corvane-cli with a real-valued design: quantisation options, the report's scale and
// response error, refusals, and the response file in its three formats, drawn without
// a display.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/flat_json.h"

namespace fs = std::filesystem;

namespace {

using corvane::test::Slurp;

// Fixture for runs of corvane-cli on real-valued designs; it adds a shell runner that takes an
// environment prefix and a reader for the flat JSON report.
class RealCli : public corvane::test::CliTest {
  protected:
    RealCli() : CliTest("corvane-real") {}

    // `env` goes before the program, e.g. "env -u DISPLAY".
    Result Run(const std::vector<std::string>& args, const std::string& env = "") const {
        // With an empty `env` the command line only gains a leading space, which the shell
        // ignores.
        return Shell(env + " " + Command(args));
    }
    std::map<std::string, corvane::test::JsonValue> Json(const Result& r) const {
        std::map<std::string, corvane::test::JsonValue> object;
        std::string error;
        // EXPECT_TRUE lets the test go on after a parse failure, so the caller may get a partial
        // map; indexing a missing key then default-constructs a JsonValue instead of stopping the
        // test.
        EXPECT_TRUE(corvane::test::FlatJsonReader().Read(r.Out, object, error)) << error << "\n"
                                                                                << r.Out;
        return object;
    }
};

std::vector<int64_t> Ints(const corvane::test::JsonValue& v) {
    std::vector<int64_t> out;
    // std::stoll throws std::invalid_argument on text that is not an integer, which fails the
    // running test.
    for (const auto& item : v.Items) out.push_back(std::stoll(item.Text));
    return out;
}

// With eight bits and peak scaling the largest magnitude maps to 127 (2^7 - 1), so the scale is
// 127 / 1 = 127 and each 0.25 becomes 31.75, which rounds to 32.
TEST_F(RealCli, PeakScalingReportsTheScaleAndTheResponseError) {
    const Result r = Run({"--real-coefficients", "0.25, 1, 0.25", "--coefficient-bits", "8",
                          "--input-min", "-128", "--input-max", "127", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    auto json = Json(r);
    EXPECT_EQ(Ints(json["coefficients"]), (std::vector<int64_t>{32, 127, 32}));
    EXPECT_EQ(std::stod(json["scale"].Text), 127);
    EXPECT_EQ(json["scale_mode"].Text, "peak");
    // c/s - r = [0.25/127, 0, 0.25/127]: |D| peaks at f = 0 with 0.5/127; |Hr| peaks there
    // with 1.5: 20 log10(1/381).
    EXPECT_NEAR(std::stod(json["response_error_db"].Text), -20 * std::log10(381.0), 1e-6);

    // The same design without --json exercises the text report, where the response error is
    // printed to two decimals.
    const Result text = Run({"--real-coefficients", "0.25, 1, 0.25", "--coefficient-bits", "8",
                             "--input-min", "-128", "--input-max", "127"});
    ASSERT_EQ(text.Status, 0) << text.Err;
    EXPECT_NE(text.Out.find("scale:"), std::string::npos) << text.Out;
    // -20 log10(381) is about -51.618, so the text report shows -51.62 dB.
    EXPECT_NE(text.Out.find("-51.62 dB"), std::string::npos) << text.Out;
}

TEST_F(RealCli, DcScalingFromAFileWithComments) {
    // The file mixes a whole comment line and a trailing comment so the reader must drop both and
    // keep the three values 1, 2, 1.
    std::ofstream(work / "binomial.txt") << "# a binomial smoother\n1\n2 # centre\n1\n";
    const Result r = Run({"--real-coefficients-file", "binomial.txt", "--coefficient-bits", "4",
                          "--scale", "dc", "--input-min", "0", "--input-max", "255", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    auto json = Json(r);
    // Sum 2^3 = 8 is the largest within |c| <= 7: [2, 4, 2], s = 8 / 4.
    EXPECT_EQ(Ints(json["coefficients"]), (std::vector<int64_t>{2, 4, 2}));
    EXPECT_EQ(std::stod(json["scale"].Text), 2);
    EXPECT_EQ(json["scale_mode"].Text, "dc");
    // Nothing moved: no finite error in dB.
    EXPECT_EQ(json["response_error_db"].Kind, corvane::test::JsonValue::Type::Null);

    // Integer input: the real-design facts are null.
    auto plain = Json(Run({"--coefficients", "1,2,1", "--json"}));
    EXPECT_EQ(plain["scale"].Kind, corvane::test::JsonValue::Type::Null);
    EXPECT_EQ(plain["response_error_db"].Kind, corvane::test::JsonValue::Type::Null);
}

TEST_F(RealCli, RefusalsSayWhatIsWrongAndWriteNothing) {
    struct Case {
        std::vector<std::string> Args;
        std::string Message;
    };
    // Every case is a usage refusal and must end with status 2, including the unreadable file.
    const Case cases[] = {
        {{"--real-coefficients", "1,2", "--coefficients", "1,2", "--coefficient-bits", "8"},
         "--real-coefficients and --coefficients exclude each other"},
        {{"--real-coefficients", "1,2", "--real-coefficients-file", "f", "--coefficient-bits", "8"},
         "--real-coefficients and --real-coefficients-file exclude each other"},
        {{"--real-coefficients", "1,2"}, "--coefficient-bits is required with real coefficients"},
        {{"--coefficients", "1,2", "--coefficient-bits", "8"},
         "--coefficient-bits needs --real-coefficients or --real-coefficients-file"},
        {{"--coefficients", "1,2", "--scale", "dc"},
         "--scale needs --real-coefficients or --real-coefficients-file"},
        {{"--real-coefficients", "1,2", "--coefficient-bits", "41"},
         "--coefficient-bits \"41\": not a width from 2 to 40 bits"},
        {{"--real-coefficients", "1,2", "--coefficient-bits", "8", "--scale", "rms"},
         "--scale takes peak or dc, not 'rms'"},
        {{"--real-coefficients", "1, 2x", "--coefficient-bits", "8"},
         "--real-coefficients: real coefficient 2 \"2x\" is not a decimal number"},
        {{"--real-coefficients", "1,-1", "--coefficient-bits", "8", "--scale", "dc"},
         "--real-coefficients: the real coefficients sum to 0: a DC gain of 0 cannot be scaled "
         "to a power of two"},
        {{"--real-coefficients-file", "missing.txt", "--coefficient-bits", "8"},
         "Cannot read real coefficients file 'missing.txt': No such file or directory"},
        {{"--coefficients", "1,2", "--response", "r.jpg"},
         "--response 'r.jpg': the file name must end in .csv, .svg or .png"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.Args;
        // Each case also asks for a module and a response file, so a refusal that still wrote
        // either one is caught by the checks below.
        for (const char* more : {"-o", "f.v", "--response", "r.csv"}) args.push_back(more);
        // For the --response case the appended pair is removed again, so r.jpg stays the only
        // response request: {--coefficients, 1,2, --response, r.jpg, -o, f.v}.
        if (c.Message.starts_with("--response")) args.resize(args.size() - 2);
        const Result r = Run(args);
        EXPECT_EQ(r.Status, 2) << c.Message;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(work / "f.v")) << c.Message;
        EXPECT_FALSE(fs::exists(work / "r.csv")) << c.Message;
        EXPECT_FALSE(fs::exists(work / "r.jpg")) << c.Message;
    }
}

TEST_F(RealCli, FilesWithAByteOrderMarkOrDecimalCommas) {
    const std::string bom = "\xEF\xBB\xBF";
    // The file is rewritten in binary mode on each call so CRLF line ends and the mark's bytes
    // reach the tool as given.
    auto taps = [&](const std::string& content) {
        std::ofstream(work / "taps.txt", std::ios::binary) << content;
        return Run({"--real-coefficients-file", "taps.txt", "--coefficient-bits", "8", "--json"});
    };
    // A byte order mark is skipped as in an integer coefficient file.
    const Result marked = taps(bom + "0.25\n1\n0.25\n");
    ASSERT_EQ(marked.Status, 0) << marked.Err;
    // The values match those from the list option in the first test, so the mark changed nothing.
    EXPECT_EQ(Ints(Json(marked)["coefficients"]), (std::vector<int64_t>{32, 127, 32}));

    // One number per line written with decimal commas is refused, naming the comma.
    const std::string columns[] = {"0,25\n1,0\n0,25\n",
                                   bom + "# exported\r\n-0,5\r\n\r\n3,75 # last\r\n", "1,5\n"};
    for (const std::string& column : columns) {
        const Result r = taps(column);
        EXPECT_EQ(r.Status, 2) << column;
        EXPECT_NE(r.Err.find("every line holds two integers joined by a comma"), std::string::npos)
            << r.Err;
        EXPECT_NE(r.Err.find("decimal comma"), std::string::npos) << r.Err;
    }
    EXPECT_NE(taps("\n# x\n-0,5\n3,75\n").Err.find("(line 3: \"-0,5\")"), std::string::npos);

    // Anything else on some line makes the commas separators again.
    const std::pair<std::string, std::vector<int64_t>> lists[] = {
        {"1,2\n4\n", {32, 64, 127}},
        {"1, 2\n4, 2\n", {32, 64, 127, 64}},
        {"0.5,1.0\n", {64, 127}},
        {"1,2,4\n", {32, 64, 127}},
    };
    // On "1,2\n4\n" the line "4" has no comma, so the commas split values into 1, 2, 4; peak scale
    // 127 / 4 = 31.75 gives 31.75 -> 32, 63.5 -> 64 and 127.
    for (const auto& [content, expected] : lists) {
        const Result r = taps(content);
        ASSERT_EQ(r.Status, 0) << content << r.Err;
        EXPECT_EQ(Ints(Json(r)["coefficients"]), expected) << content;
    }
}

// Width and height from a PNG's IHDR chunk (big-endian at bytes 16 and 20).
[[maybe_unused]] std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
    auto word = [&](size_t at) {
        uint32_t v = 0;
        // The cast to unsigned char keeps bytes of 0x80 and above from sign-extending into the
        // upper bits of v.
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    // The size check comes first because the fields read below reach byte 23; any failure returns
    // {0, 0}, which the size expectations then reject.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        png.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    return {word(16), word(20)};
}

TEST_F(RealCli, ResponseFilesWithoutADisplay) {
    const std::vector<std::string> design = {
        "--real-coefficients", "0.5 1 0.5", "--coefficient-bits", "6", "--decimation", "2"};
    // No display and no platform chosen: the tool picks the offscreen one itself.
    const std::string bare = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
#ifndef CORVANE_CLI_DRAWS_PLOTS
    // Built without Qt: tables only, and plots refused before anything is done.
    std::vector<std::string> refused = design;
    refused.insert(refused.end(), {"--response", "r.png"});
    // The plot request is refused before the design runs, so no table is written either.
    const Result no = Run(refused, bare);
    EXPECT_EQ(no.Status, 2);
    EXPECT_NE(no.Err.find("--response 'r.png': this corvane-cli was built without Qt 6"),
              std::string::npos)
        << no.Err;
    const char* const names[] = {"r.csv"};
#else
    const char* const names[] = {"r.csv", "r.svg", "r.png"};
#endif
    // Each format is asked for in its own run, so each run writes just its own response file
    // beside the module-free design.
    for (const char* name : names) {
        std::vector<std::string> args = design;
        args.push_back("--response");
        args.push_back(name);
        const Result r = Run(args, bare);
        ASSERT_EQ(r.Status, 0) << name << ": " << r.Err;
        EXPECT_NE(r.Out.find(name), std::string::npos) << "the report names the file";
    }
    std::istringstream csv(Slurp(work / "r.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "frequency,ideal_db,quantized_db");
    size_t rows = 0;
    // These live outside the loop so that after it `f` holds the last row's frequency, checked
    // against 0.5 below.
    double f = 0, ideal = 0, quantized = 0;
    while (std::getline(csv, line)) {
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &f, &ideal, &quantized), 3) << line;
        ++rows;
        // [0.5, 1, 0.5] -> [16, 31, 16] at 6 bits (15.5 rounds away from zero).
        if (f == 0.25) {
            // The ideal response relative to its peak is (1 + cos w) / 2 = cos^2(w / 2) with w = 2
            // pi f; at f = 0.25 that is cos^2(pi / 4) = 0.5, which is 40 log10(cos(pi / 4)), about
            // -6.02 dB.
            EXPECT_NEAR(ideal, 40 * std::log10(std::cos(M_PI / 4)), 1e-6);
            // H(0.25) = 16 + 31 e^(-i pi/2) + 16 e^(-i pi) = -31i; the peak is 63 at f = 0.
            EXPECT_NEAR(quantized, 20 * std::log10(31.0 / 63), 1e-6);
        }
    }
    // The table must hold at least 1024 rows and end at frequency 0.5.
    EXPECT_GE(rows, 1024u);
    EXPECT_EQ(f, 0.5);

#ifdef CORVANE_CLI_DRAWS_PLOTS
    const std::string svg = Slurp(work / "r.svg");
    EXPECT_TRUE(svg.starts_with("<?xml")) << svg.substr(0, 40);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    const auto [width, height] = PngSize(Slurp(work / "r.png"));
    EXPECT_GE(width, 800u);
    EXPECT_GE(height, 500u);
#endif

    // Integer input: one curve.
    const Result r = Run({"--coefficients", "1,1", "--response", "i.csv"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(Slurp(work / "i.csv").starts_with("frequency,magnitude_db\n"));
}

} // namespace

namespace {

// The response file is one of the command's files: named twice it is refused before
// anything is written, and it is written together with the module, or neither is.
TEST_F(RealCli, ResponseFileGoesWithTheOtherFiles) {
    // A module already on disk lets the failing runs prove they left it untouched.
    std::ofstream(work / "f.v") << "old module\n";
    const std::vector<std::string> design = {"--real-coefficients", "0.25,0.5,0.25",
                                             "--coefficient-bits", "8"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = design;
        args.insert(args.end(), more.begin(), more.end());
        return Run(args);
    };

    Result r = with({"-o", "f.v", "--response", "f.v"});
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find("'f.v'"), std::string::npos) << r.Err;
    // "./s.ini" names the same file as "s.ini" under another spelling and is still refused, before
    // the module or settings are written.
    r = with({"-o", "g.v", "--save-settings", "s.ini", "--response", "./s.ini"});
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_FALSE(fs::exists(work / "g.v"));
    EXPECT_FALSE(fs::exists(work / "s.ini"));

    // The response cannot be written: the old module stays.
    r = with({"-o", "f.v", "--response", "no/r.csv"});
    // A file that cannot be written ends with status 1, unlike the status 2 of refused options.
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find("no/r.csv"), std::string::npos) << r.Err;
    EXPECT_EQ(Slurp(work / "f.v"), "old module\n");

    // Both can: both are written; Calculate writes the response alone.
    r = with({"-o", "f.v", "--response", "r.csv"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // rfind with position 0 only matches at the start, so this asks whether the file begins with
    // the text.
    EXPECT_EQ(Slurp(work / "f.v").rfind("module f", 0), 0u);
    EXPECT_EQ(Slurp(work / "r.csv").rfind("frequency,ideal_db,quantized_db", 0), 0u);
    // Removing the table first makes the next run's file its own output rather than one left by
    // this run.
    fs::remove(work / "r.csv");
    r = with({"--response", "r.csv"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Slurp(work / "r.csv").rfind("frequency,ideal_db,quantized_db", 0), 0u);
}

} // namespace
