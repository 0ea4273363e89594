#pragma once
// Writing the files a run or the window produces (module, settings, and whatever is
// written together with them) so that a write never hurts: all files or none, each one
// whole, through symbolic links onto their targets, never over anything but a regular
// file, keeping an existing file's mode and owner.

#include <string>
#include <vector>

namespace corvane {

// One file to write: where, and the words that name it in messages ("module file").
struct FileTarget {
    std::string Path;
    std::string Label;
};

struct FileText {
    FileTarget Target;
    std::string Text;
};

struct TargetCheck {
    bool Ok = true;
    bool NamedTwice = false; // two targets are one file: a mistake on the command line
    std::string Error;       // names the file and the reason
};

// Everything that can be known before the texts exist, without creating or changing
// anything: no file is named twice (also through a link or another path to it), each
// target is a regular file, a character device or a FIFO, or does not exist yet in an
// existing folder, and the user may write it (and, for a regular file, its folder).
TargetCheck CheckTargets(const std::vector<FileTarget>& targets);

// Writes every file or none. A regular file (or a new one) is written to a temporary
// file beside its final target, and the temporaries are renamed over their targets only
// once all of them are complete; a symbolic link stays and its final target is
// replaced. A character device or FIFO (e.g. /dev/stdout) is written directly. Runs
// CheckTargets first. On failure no temporary file is left, no regular file has been
// replaced, and `error` names the file and the system's reason.
bool CommitFiles(const std::vector<FileText>& files, std::string* error = nullptr);

} // namespace corvane
