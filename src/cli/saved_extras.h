#pragma once
// The choices of a design that the settings file does not hold (interface, module name,
// real-valued design, test samples), kept in the extras file beside it: written with
// --save-settings, read back with --settings.

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/real_input.h"
#include "engine/band_figures.h"
#include "params/settings_extras.h"

namespace corvane::cli {

// With --settings FILE and FILE.extra present: the command line parsed again with the
// file's choices in front of it, so that every option given wins over the stored choice.
// A coefficient list given drops the stored real-valued design (with its bits and
// scaling), a real list given drops the stored one, and the stored sample count applies
// only when a testbench or vectors are written. A stored real-valued design whose
// quantised list the settings file no longer holds (the window or an editor changed it
// since) is left out too, and `note` says so. False, with `error` naming the file and
// the line, when the file cannot be read or holds a value the option would refuse.
// `parsed` may be a command line refused for an option that the stored choices complete
// (coefficient bits for the stored real list); it is then replaced by the merged one when
// that is whole, and otherwise left for its own refusal to be reported.
bool ApplySavedExtras(const std::vector<std::string>& args, ParsedCommandLine& parsed,
                      std::string& note, std::string& error);

// What --save-settings keeps beside the settings file: the interface always, the other
// choices when in effect (given or read with --settings; a sample count read but unused
// is carried over). The real list is kept as the numbers read, on one line; the band
// edges as validated.
SettingsExtras ExtrasToSave(const Options& opts, const RealDesign* design, const BandEdges& bands);

// Whether --save-settings FILE writes FILE.extra beside it: for a regular file or a new
// one, not for a device or FIFO (-o /dev/stdout style), which has no folder to share,
// nor where the longer extras name would not fit in the folder.
bool ExtrasBeside(const std::string& settingsPath);

// For a settings file written without its extras file: what it does not keep ("" when
// the extras hold nothing but the default interface).
std::string ExtrasNotKept(const std::string& settingsPath, const SettingsExtras& extras);

} // namespace corvane::cli
