#include "cli/front_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "cli/options.h"
#include "cli/progress_line.h"
#include "engine/synthesis_run.h"
#include "params/coefficient_list.h"
#include "params/control_model.h"
#include "params/settings_file.h"

namespace corvane::cli {
namespace {

using C = ControlId;

constexpr const char* kProgram = "corvane-cli";

// The window's designed outer width, for settings written without a stored geometry.
constexpr int kWindowWidth = 403;

bool ReadWholeFile(const std::string& path, std::string& content, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::generic_category().message(errno);
        return false;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::generic_category().message(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Texts in messages stay readable even for a list of thousands of coefficients.
std::string Quoted(const std::string& text) {
    constexpr size_t kShown = 60;
    if (text.size() <= kShown) return "\"" + text + "\"";
    return "\"" + text.substr(0, kShown - 3) + "...\"";
}

// JSON numbers: the window's number texts are plain or "1.5E-5"-style scientific, both
// valid JSON; anything else is quoted rather than breaking the object.
bool IsJsonNumber(std::string_view s) {
    size_t p = 0;
    auto digits = [&] {
        size_t start = p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
        return p - start;
    };
    if (p < s.size() && s[p] == '-') ++p;
    size_t start = p;
    size_t n = digits();
    if (n == 0 || (n > 1 && s[start] == '0')) return false;
    if (p < s.size() && s[p] == '.') {
        ++p;
        if (digits() == 0) return false;
    }
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        ++p;
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
        if (digits() == 0) return false;
    }
    return p == s.size();
}

std::string JsonNumber(const std::string& text) {
    if (IsJsonNumber(text)) return text;
    return "\"" + text + "\"";
}

// A JSON string; bytes that are not valid UTF-8 become U+FFFD so the object still parses.
std::string JsonString(std::string_view s) {
    std::string out = "\"";
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        // Length and smallest code point of a multi-byte sequence by its lead byte.
        size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        if (c >= 0xF5) len = 0;
        bool ok = len > 0 && i + len <= s.size();
        uint32_t cp = ok ? (c & (0x7F >> len)) : 0;
        for (size_t k = 1; ok && k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok) {
            static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

class FrontEnd {
  public:
    FrontEnd(const Options& opts, std::ostream& out, std::ostream& err)
        : opts_(opts), out_(out), err_(err) {}

    int Run(const std::atomic<bool>* cancel, bool progressOnTerminal);

  private:
    bool LoadStart();
    bool ApplyOptions();
    bool Validate();
    void Complain(const std::string& message) { err_ << kProgram << ": " << message << '\n'; }
    ReportValues Report(const RunOutcome& outcome) const;

    const Options& opts_;
    std::ostream& out_;
    std::ostream& err_;
    ControlModel model_;
    WindowGeometry geometry_{0, 0, kWindowWidth};
    std::array<std::string, kControlCount> source_; // where each control's text came from
    bool generate_ = false;
};

bool FrontEnd::LoadStart() {
    for (size_t i = 0; i < kControlCount; ++i) {
        std::string option = OptionOf(static_cast<ControlId>(i));
        if (!option.empty()) source_[i] = option + " (default)";
    }
    if (!opts_.SettingsFile) return true;
    const std::string& path = *opts_.SettingsFile;
    std::string error;
    if (!ReadSettings(path, model_, geometry_, &error)) {
        Complain(error);
        return false;
    }
    for (size_t i = 0; i < kControlCount; ++i) {
        int line = SettingsLineOf(static_cast<ControlId>(i));
        if (line > 0) source_[i] = "'" + path + "' line " + std::to_string(line);
    }
    return true;
}

bool FrontEnd::ApplyOptions() {
    if (opts_.CoefficientsFile) {
        std::string content, error;
        if (!ReadWholeFile(*opts_.CoefficientsFile, content, error)) {
            Complain("Cannot read coefficients file '" + *opts_.CoefficientsFile + "': " + error);
            return false;
        }
        model_[C::CoefInp].Text = CoefficientFileText(content);
        source_[static_cast<size_t>(C::CoefInp)] =
            "--coefficients-file '" + *opts_.CoefficientsFile + "'";
    }
    for (const FieldValue& f : opts_.Fields) {
        Control& control = model_[f.Id];
        switch (Info(f.Id).Kind) {
        case ControlKind::ComboBox:
            control.ItemIndex = f.Item;
            break;
        case ControlKind::CheckBox:
            control.Checked = f.Checked;
            break;
        default:
            control.Text = f.Text;
            break;
        }
        source_[static_cast<size_t>(f.Id)] = f.Source;
    }
    if (opts_.OutputFile) {
        model_[C::FnInp].Text = *opts_.OutputFile;
        source_[static_cast<size_t>(C::FnInp)] = opts_.OutputFileOption;
    }
    return true;
}

// The window's order: a pass without sender after loading (which writes the square root
// of the coefficient count into IntInp), then the internal stripping ratio typed and
// left, which is a pass sent by IntInp.
bool FrontEnd::Validate() {
    model_.DoEx();
    if (opts_.InternalStripRatio) {
        model_[C::IntInp].Text = *opts_.InternalStripRatio;
        source_[static_cast<size_t>(C::IntInp)] = "--internal-strip-ratio";
        model_.DoEx(C::IntInp);
    }

    // Each refused field with where its text came from.
    auto from = [this](ControlId c) {
        return source_[static_cast<size_t>(c)] + " " + Quoted(model_[c].Text);
    };
    bool any = false;
    for (const auto& [id, reason] : model_.RefusedFields()) {
        // Calculate writes no file, so its name does not matter, as in the window.
        if (id == C::FnInp && !generate_) continue;
        any = true;
        if (id == C::StripTxt)
            Complain(from(C::LSBinp) + " and " + from(C::MSBinp) + ": " + reason);
        else
            Complain(from(id) + ": " + reason);
    }
    bool offered = generate_ ? model_.GenerateOffered() : model_.CalculateOffered();
    if (!offered && !any) Complain("the parameters are not valid");
    return offered && !any;
}

ReportValues FrontEnd::Report(const RunOutcome& outcome) const {
    ReportValues r;
    r.Inverters = model_[C::InvCnt].Text;
    r.HalfAdders = model_[C::HaCnt].Text;
    r.FullAdders = model_[C::FaCnt].Text;
    r.FlipFlops = model_[C::FfCnt].Text;
    r.Area = model_[C::ARes].Text;
    r.Power = model_[C::PRes].Text;
    r.OutputWidth = outcome.OutputWidth;
    r.OutputSigned = outcome.OutputSigned;
    r.Latency = outcome.Latency;
    if (generate_) r.ModuleFile = model_.Params.OutputFile;
    return r;
}

int FrontEnd::Run(const std::atomic<bool>* cancel, bool progressOnTerminal) {
    generate_ = opts_.OutputFile.has_value();
    if (!LoadStart() || !ApplyOptions()) return kExitUsage;
    if (!Validate()) return kExitUsage;

    model_.DoGen(generate_ ? C::GenBut : C::CalcBut);
    RunOutcome outcome;
    {
        // Never with --json: a script reads that run.
        ProgressLine line(err_, progressOnTerminal && !opts_.Json);
        outcome =
            SynthesisRun(model_.Params, model_.Counters, cancel,
                         [&line](RunPhase phase, double fraction) { line.Show(phase, fraction); });
    }
    if (!outcome.Success) {
        Complain(outcome.Message.empty() ? std::string("the run failed") : outcome.Message);
        return kExitRunFailed;
    }
    // Back to the editable state; the pass that this runs fills the report.
    model_.RunEnded();

    if (opts_.SaveSettings) {
        std::string error;
        if (!WriteSettings(*opts_.SaveSettings, model_, geometry_, &error)) {
            Complain(error);
            return kExitRunFailed;
        }
    }
    ReportValues report = Report(outcome);
    out_ << (opts_.Json ? ReportJson(report) : ReportText(report));
    out_.flush();
    if (!out_) {
        // A script must not take a lost report for a finished one.
        Complain("Cannot write the report to the standard output");
        return kExitRunFailed;
    }
    return kExitSuccess;
}

} // namespace

std::string CoefficientFileText(std::string_view content) {
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3); // UTF-8 byte order mark
    return ColumnToList(content);
}

std::string ReportText(const ReportValues& r) {
    std::string s;
    auto line = [&](const char* key, const std::string& value) {
        std::string k = std::string(key) + ":";
        k.resize(14, ' ');
        s += k + value + "\n";
    };
    line("inverters", r.Inverters);
    line("half adders", r.HalfAdders);
    line("full adders", r.FullAdders);
    line("flip-flops", r.FlipFlops);
    line("area", r.Area + " sqmm");
    line("power", r.Power + " uW/MHz");
    line("output", std::to_string(r.OutputWidth) + (r.OutputWidth == 1 ? " bit, " : " bits, ") +
                       (r.OutputSigned ? "signed" : "unsigned"));
    line("latency",
         std::to_string(r.Latency) + (r.Latency == 1 ? " input sample" : " input samples"));
    if (r.ModuleFile) line("module file", *r.ModuleFile);
    return s;
}

std::string ReportJson(const ReportValues& r) {
    std::string s = "{";
    s += "\"inverters\": " + JsonNumber(r.Inverters);
    s += ", \"half_adders\": " + JsonNumber(r.HalfAdders);
    s += ", \"full_adders\": " + JsonNumber(r.FullAdders);
    s += ", \"flip_flops\": " + JsonNumber(r.FlipFlops);
    s += ", \"area_sqmm\": " + JsonNumber(r.Area);
    s += ", \"power_uw_per_mhz\": " + JsonNumber(r.Power);
    s += ", \"output_width\": " + std::to_string(r.OutputWidth);
    s += std::string(", \"output_signed\": ") + (r.OutputSigned ? "true" : "false");
    s += ", \"latency\": " + std::to_string(r.Latency);
    s += ", \"module_file\": " + (r.ModuleFile ? JsonString(*r.ModuleFile) : "null");
    return s + "}\n";
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const std::atomic<bool>* cancel, bool progressOnTerminal) {
    ParsedCommandLine parsed = ParseCommandLine(args);
    if (!parsed.Ok) {
        err << kProgram << ": " << parsed.Error << '\n'
            << "Try '" << kProgram << " --help' for more information.\n";
        return kExitUsage;
    }
    if (parsed.Opts.Help) {
        out << HelpText();
        return kExitSuccess;
    }
    if (parsed.Opts.Version) {
        out << kProgram << ' ' << CORVANE_VERSION << '\n';
        return kExitSuccess;
    }
    FrontEnd frontEnd(parsed.Opts, out, err);
    return frontEnd.Run(cancel, progressOnTerminal);
}

} // namespace corvane::cli
