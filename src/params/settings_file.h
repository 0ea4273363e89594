#pragma once
// The settings file: the window's control texts and states and its geometry, as 35
// lines with CR LF line ends. It stores what the controls show, not parsed values;
// the validation pass parses what was read as if it had been typed.

#include <optional>
#include <string>
#include <string_view>

#include "params/control_model.h"
#include "params/file_commit.h"

namespace corvane {

inline constexpr int kSettingsLines = 35;

// Window position and outer width in pixels; a line that does not convert leaves the
// corresponding value unset, and a value read is clamped to -kGeometryLimit ..
// kGeometryLimit (a width to 0 .. kGeometryLimit): far beyond any screen, and far from
// overflowing the window's arithmetic on it.
inline constexpr int kGeometryLimit = 32767;
struct WindowGeometry {
    std::optional<int> Left;
    std::optional<int> Top;
    std::optional<int> Width;
};

// What a settings file written without a window (the command line) holds for the
// window: the top left corner and the window's designed outer width, as an unmoved
// window stores it.
inline constexpr WindowGeometry kUnplacedWindow{0, 0, 403};

// Applies the lines of `text` to the model's controls and to `geometry`, line by
// line; past the end of the text every further line reads as empty.
void ApplySettingsText(std::string_view text, ControlModel& model, WindowGeometry& geometry);

// The 35 lines for the current controls and geometry (unset geometry values as 0).
std::string SettingsText(const ControlModel& model, const WindowGeometry& geometry);

// Reads the file at `path`; false (and nothing applied) when it cannot be opened or its
// 35 lines do not end within kReadLimit bytes. A read
// that fails part-way stops there: the lines read so far stay applied, and the result is
// false as well. When `problem` is given, a failure names the file and the system's reason.
bool ReadSettings(const std::string& path, ControlModel& model, WindowGeometry& geometry,
                  Diagnostic* problem = nullptr);

// Writes the file whole or not at all, as CommitFiles does. On failure returns false and,
// when `problem` is given, a message naming the file and the system's reason.
bool WriteSettings(const std::string& path, const ControlModel& model,
                   const WindowGeometry& geometry, Diagnostic* problem = nullptr);

// The settings file as one file of a commit with others (e.g. with a module).
FileText SettingsFileText(const std::string& path, const ControlModel& model,
                          const WindowGeometry& geometry);

// The line (1 to 35) that stores the control, or 0 for a control the file does not hold.
int SettingsLineOf(ControlId id);

// The signed 32-bit conversion of the geometry and list-index lines: optional spaces and
// sign, then decimal digits, or hexadecimal digits behind "$", "x", "X", "0x" or "0X";
// nothing after the digits. nullopt for anything else or a value outside 32 bits.
std::optional<int> ConvertSettingsInteger(std::string_view text);

} // namespace corvane
