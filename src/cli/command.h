#pragma once
// One corvane-cli command after its options are parsed: the form filled from the
// settings file and the options (command_input.cpp), validated as the window validates
// it (command_validation.cpp), run through the engine's design entry (front_end.cpp)
// and reported (command_report.cpp). Every complaint is a Diagnostic, said through
// Complaints.

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/complaints.h"
#include "cli/front_end.h"
#include "cli/options.h"
#include "cli/real_input.h"
#include "cli/report.h"
#include "engine/band_figures.h"
#include "engine/design_run.h"
#include "params/control_model.h"
#include "params/diagnostic.h"
#include "params/settings_extras.h"
#include "params/settings_file.h"

namespace corvane::cli {

std::string Plural(int64_t n, const char* one, const char* many);

class FrontEnd {
  public:
    FrontEnd(const Options& opts, std::ostream& out, std::ostream& err)
        : opts_(opts), out_(out), err_(err), complaints_(out, err, opts.Json) {}

    int Run(Interruption* interruption, bool progressOnTerminal);
    // The lock under which the settings pair was read; released once both are read.
    void HoldSettingsRead(SettingsPairRead* read) { settingsRead_ = read; }

  private:
    // command_input.cpp
    bool LoadStart();
    bool ApplyOptions();
    bool ApplyRealDesign();
    // command_validation.cpp
    bool Validate();
    void ApplyOutputWidth();
    void ValidateBands();
    // command_report.cpp
    Report BuildReport(const RunOutcome& outcome) const;
    void AddBandFigures(Report& r) const;
    // front_end.cpp
    DesignRequest Request(std::vector<std::string>& prepared);
    int Finish(const DesignResult& result, std::ostream& report);

    // A control's refused text, named by where it came from.
    void Refused(ControlId id, const std::string& reason);

    std::string& SourceOf(ControlId id) { return source_[static_cast<size_t>(id)]; }

    const Options& opts_;
    std::ostream& out_;
    std::ostream& err_;
    Complaints complaints_; // every failure is said and ends here
    ControlModel model_;
    WindowGeometry geometry_ = kUnplacedWindow;     // kept from --settings, if read
    std::array<std::string, kControlCount> source_; // where each control's text came from
    bool generate_ = false;
    SettingsPairRead* settingsRead_ = nullptr;
    bool moduleToOut_ = false;         // -o -: the module goes to `out`, the report to `err`
    std::optional<RealDesign> design_; // --real-coefficients(-file), quantised
    BandEdges bands_;                  // --passband, --stopband as validated
    std::string extrasNote_;           // said before the run: what the settings do not keep
};

} // namespace corvane::cli
