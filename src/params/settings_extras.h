#pragma once
// The choices a design needs beyond what the 35-line settings file holds (its format
// stays as it is, so that files of older versions still read): the interface, a module
// name apart from the file name, a real-valued design with its coefficient bits and
// scaling, the testbench's sample count, ties to even for rounding and the FPGA target
// with its adder depth, and the band edges of the band figures. They live in a small file beside
// the settings file, "<settings file>.extra", of "key=value" lines; the values are the texts the
// command line's options of the same names take, and each front end checks them as it checks those
// options.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "params/file_commit.h"
#include "params/file_replace.h"

namespace corvane {

// The keys a file may hold, in the order they are written.
inline constexpr std::string_view kExtraInterface = "interface";
inline constexpr std::string_view kExtraModuleName = "module-name";
inline constexpr std::string_view kExtraRealCoefficients = "real-coefficients";
inline constexpr std::string_view kExtraCoefficientBits = "coefficient-bits";
inline constexpr std::string_view kExtraScale = "scale";
inline constexpr std::string_view kExtraTestSamples = "test-samples";
// "convergent" only: ties round to even when the settings file chooses rounding.
inline constexpr std::string_view kExtraLsbMode = "lsb-mode";
// "fpga" only (the asic target is the default), and with it the adder depth.
inline constexpr std::string_view kExtraTarget = "target";
inline constexpr std::string_view kExtraMaxAdderDepth = "max-adder-depth";
// "xc7" only (with the FPGA target; generic is the default).
inline constexpr std::string_view kExtraFpgaFamily = "fpga-family";
// "vhdl" only (Verilog is the default): the module's language.
inline constexpr std::string_view kExtraLanguage = "language";
// The band edges the band figures are reported for (cycles per input sample).
inline constexpr std::string_view kExtraPassband = "passband";
inline constexpr std::string_view kExtraStopband = "stopband";
inline constexpr std::array<std::string_view, 13> kExtraKeys = {
    kExtraInterface,     kExtraModuleName,  kExtraRealCoefficients, kExtraCoefficientBits,
    kExtraScale,         kExtraTestSamples, kExtraLsbMode,          kExtraTarget,
    kExtraMaxAdderDepth, kExtraFpgaFamily,  kExtraLanguage,         kExtraPassband,
    kExtraStopband};

// "s.INI" -> "s.INI.extra".
std::string SettingsExtrasPath(const std::string& settingsPath);

class SettingsExtras {
  public:
    struct Entry {
        std::string_view Key; // one of kExtraKeys
        std::string Value;
        int Line = 0; // where it was read; 0 when set
    };

    // The value of `key`, or nullptr when the file does not hold it.
    const Entry* Find(std::string_view key) const;
    // Sets `key` (one of kExtraKeys; others are ignored). A value is one line: line
    // breaks become blanks.
    void Set(std::string_view key, std::string value);
    void Erase(std::string_view key);
    const std::vector<Entry>& Entries() const { return entries_; }

    // A comment line, then one "key=value" line per entry in the order of kExtraKeys, each
    // ending in LF.
    std::string Text() const;
    // Replaces the entries with those of `text`. Blank lines and lines starting with "#"
    // are skipped, a CR before the LF is dropped. False, with `error` naming the line,
    // for a line without "=", an unknown key or a key given twice.
    bool Parse(std::string_view text, std::string& error);

  private:
    std::vector<Entry> entries_; // in the order of kExtraKeys
};

enum class ExtrasRead { Absent, Read, Failed };

// Reads the file beside the settings file at `settingsPath`. Absent (and `extras` left
// empty) when there is none, as beside files of older versions or of the window; Failed
// with `error` naming the file, the line and what is wrong (also for anything but a
// regular file).
ExtrasRead ReadSettingsExtras(const std::string& settingsPath, SettingsExtras& extras,
                              std::string& error);

// The file beside the settings file at `settingsPath`, as one file of a commit with it, so
// that both are written or neither.
FileText SettingsExtrasFileText(const std::string& settingsPath, const SettingsExtras& extras);

// Held while a program reads a settings file and its extras file, so that the two are
// one pair: a commit that writes both (CommitFiles, which locks the folders it writes in
// exclusively) lands wholly before or wholly after the reading. A shared advisory lock on
// the settings file's folder; none for a settings file that is no regular file (a pipe is
// read once and may wait for its writer). Release it before committing into that folder.
class SettingsPairRead {
  public:
    explicit SettingsPairRead(const std::string& settingsPath);
    void Release() { lock_.reset(); }

  private:
    std::unique_ptr<FolderLocks> lock_;
};

} // namespace corvane
