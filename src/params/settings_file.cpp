#include "params/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "params/bounded_read.h"
#include "params/number_format.h"

namespace corvane {
namespace {

using C = ControlId;

enum class LineKind : uint8_t { Left, Top, Width, Edit, List, Check };

struct LineSpec {
    LineKind Kind;
    ControlId Id; // Count for the geometry lines
};

// The file's line order; the cell figures alternate area and power, unlike the tab order.
constexpr std::array<LineSpec, kSettingsLines> kLines{{
    {LineKind::Left, C::Count},       {LineKind::Top, C::Count},
    {LineKind::Width, C::Count},      {LineKind::Edit, C::CoefInp},
    {LineKind::Edit, C::MinInp},      {LineKind::Edit, C::MaxInp},
    {LineKind::Edit, C::AddInp},      {LineKind::Edit, C::MulInp},
    {LineKind::Edit, C::DecInp},      {LineKind::Edit, C::LvlInp},
    {LineKind::Edit, C::FnInp},       {LineKind::Edit, C::LSBinp},
    {LineKind::List, C::RoundCombo},  {LineKind::Edit, C::MSBinp},
    {LineKind::List, C::SatCombo},    {LineKind::Edit, C::IntInp},
    {LineKind::Check, C::RegChk},     {LineKind::Edit, C::InvAInp},
    {LineKind::Edit, C::InvPInp},     {LineKind::Edit, C::HaAInp},
    {LineKind::Edit, C::HaPInp},      {LineKind::Edit, C::FaAInp},
    {LineKind::Edit, C::FaPInp},      {LineKind::Edit, C::FfAInp},
    {LineKind::Edit, C::FfPInp},      {LineKind::Edit, C::ARInp},
    {LineKind::Edit, C::PRInp},       {LineKind::Check, C::PortChk},
    {LineKind::Edit, C::ClkInp},      {LineKind::Edit, C::InInp},
    {LineKind::Edit, C::OutInp},      {LineKind::Edit, C::RstInp},
    {LineKind::Edit, C::CEinInp},     {LineKind::Edit, C::CEoutInp},
    {LineKind::List, C::FormatCombo},
}};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void ApplyLine(const LineSpec& spec, std::string_view line, ControlModel& model,
               WindowGeometry& geometry) {
    switch (spec.Kind) {
    case LineKind::Left:
    case LineKind::Top:
    case LineKind::Width: {
        std::optional<int> value = ConvertSettingsInteger(line);
        if (!value) return; // a line that is not a number keeps the window where it is
        std::optional<int>& slot = spec.Kind == LineKind::Left  ? geometry.Left
                                   : spec.Kind == LineKind::Top ? geometry.Top
                                                                : geometry.Width;
        // Any 32-bit number may stand in the file; the window adds and subtracts borders
        // and screen edges to what it reads.
        slot =
            std::clamp(*value, spec.Kind == LineKind::Width ? 0 : -kGeometryLimit, kGeometryLimit);
        return;
    }
    case LineKind::List: {
        // An index outside the list's items keeps the current selection, like a line
        // that is not a number.
        std::optional<int> value = ConvertSettingsInteger(line);
        if (value && *value >= 0 && *value < Info(spec.Id).ItemCount)
            model[spec.Id].ItemIndex = *value;
        return;
    }
    case LineKind::Check:
        model[spec.Id].Checked = line == "1";
        return;
    case LineKind::Edit:
        model[spec.Id].Text = std::string(line);
        return;
    }
}

// Applies the first `count` lines of `text`; a line ends at its first CR or LF, and the
// next one starts behind the following LF. Lines past the end of the text read as empty.
void ApplyLines(std::string_view text, int count, ControlModel& model, WindowGeometry& geometry) {
    size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        std::string_view line;
        if (pos < text.size()) {
            size_t end = text.find_first_of("\r\n", pos);
            if (end == std::string_view::npos) end = text.size();
            line = text.substr(pos, end - pos);
            size_t lf = text.find('\n', end);
            pos = lf == std::string_view::npos ? text.size() : lf + 1;
        }
        ApplyLine(kLines[static_cast<size_t>(i)], line, model, geometry);
    }
}

// An edit holds one line; a line break in a text would shift every later line of the file.
void AppendSingleLine(std::string& out, const std::string& text) {
    for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
}

std::string SystemReason(int err) {
    return std::generic_category().message(err);
}

void SetError(Diagnostic* problem, const char* what, const std::string& path, int err) {
    if (problem)
        *problem = Diagnostic::Message(std::string(what) + " '" + path + "': " + SystemReason(err));
}

} // namespace

std::optional<int> ConvertSettingsInteger(std::string_view s) {
    size_t p = 0;
    while (p < s.size() && s[p] == ' ') ++p;
    bool negative = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) negative = s[p++] == '-';
    int base = 10;
    if (p < s.size() && (s[p] == '$' || s[p] == 'x' || s[p] == 'X')) {
        base = 16;
        ++p;
    } else if (p + 1 < s.size() && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (p >= s.size()) return std::nullopt;
    // The magnitude may reach 2^31 for the most negative value.
    constexpr int64_t kLimit = int64_t(1) << 31;
    int64_t magnitude = 0;
    for (; p < s.size(); ++p) {
        int digit = base == 16 ? HexDigit(s[p]) : (s[p] >= '0' && s[p] <= '9' ? s[p] - '0' : -1);
        if (digit < 0) return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > kLimit) return std::nullopt;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > kLimit - 1) return std::nullopt;
    return static_cast<int>(value);
}

int SettingsLineOf(ControlId id) {
    for (size_t i = 0; i < kLines.size(); ++i)
        if (kLines[i].Id == id && id != C::Count) return static_cast<int>(i) + 1;
    return 0;
}

void ApplySettingsText(std::string_view text, ControlModel& model, WindowGeometry& geometry) {
    ApplyLines(text, kSettingsLines, model, geometry);
}

std::string SettingsText(const ControlModel& model, const WindowGeometry& geometry) {
    std::string out;
    for (const LineSpec& spec : kLines) {
        switch (spec.Kind) {
        case LineKind::Left:
            out += FormatInteger(geometry.Left.value_or(0));
            break;
        case LineKind::Top:
            out += FormatInteger(geometry.Top.value_or(0));
            break;
        case LineKind::Width:
            out += FormatInteger(geometry.Width.value_or(0));
            break;
        case LineKind::List:
            out += FormatInteger(model[spec.Id].ItemIndex);
            break;
        case LineKind::Check:
            out += model[spec.Id].Checked ? '1' : '0';
            break;
        case LineKind::Edit:
            AppendSingleLine(out, model[spec.Id].Text);
            break;
        }
        out += "\r\n";
    }
    return out;
}

bool ReadSettings(const std::string& path, ControlModel& model, WindowGeometry& geometry,
                  Diagnostic* problem) {
    // Only the first 35 lines matter, so reading stops once they are complete; a file
    // whose lines do not end within the read limit is no settings file.
    std::string text;
    int err = 0;
    switch (ReadBounded(path, text, err, kSettingsLines)) {
    case ReadResult::Complete:
        ApplySettingsText(text, model, geometry);
        return true;
    case ReadResult::TooLarge:
        if (problem)
            *problem = Diagnostic::Message("Settings file '" + path + "' is larger than " +
                                           kReadLimitText);
        return false;
    case ReadResult::OpenFailed:
        SetError(problem, "Cannot open settings file", path, err);
        return false;
    case ReadResult::ReadFailed:
        break;
    }
    // What was read completely stays applied; nothing past it is touched.
    const int lineEnds = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    ApplyLines(text, lineEnds, model, geometry);
    SetError(problem, "Cannot read settings file", path, err);
    return false;
}

bool WriteSettings(const std::string& path, const ControlModel& model,
                   const WindowGeometry& geometry, Diagnostic* problem) {
    return CommitFiles({SettingsFileText(path, model, geometry)}, problem);
}

FileText SettingsFileText(const std::string& path, const ControlModel& model,
                          const WindowGeometry& geometry) {
    return {{path, "settings file"}, SettingsText(model, geometry)};
}

} // namespace corvane
