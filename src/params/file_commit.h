#pragma once
// Writing the files a run or the window produces (module, settings, and whatever is
// written together with them) so that a write never hurts: all files or none, each one
// whole, through symbolic links onto their targets, never over anything but a regular
// file, never over a file the command reads, keeping an existing file's mode and owner.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "params/diagnostic.h"

namespace corvane {

// One file to write: where, and the words that name it in messages ("module file").
// With `Fd` set, the file is that already open descriptor, written through as it stands
// (its offset, append mode and all); `Path` then only names it in messages, and an
// empty `Path` names it "the standard output" (1), "the standard error" (2).
struct FileTarget {
    std::string Path;
    std::string Label;
    int Fd = -1;
};

struct FileText {
    FileTarget Target;
    std::string Text;
};

struct TargetCheck {
    bool Ok = true;
    bool NamedTwice = false; // two targets, or a target and an input, are one file: a
                             // mistake on the command line (a usage diagnostic)
    Diagnostic Problem;      // names the file and the reason
};

// Everything that can be known before the texts exist, without creating or changing
// anything: no file is named twice, nor is any of `inputs` (files the command reads)
// named as a target (also through a link, another path, a hard link or a bind mount),
// each target is a regular file, a character device or a FIFO, or does not exist yet in
// an existing folder, and the user may write it (and, for a regular file, its folder).
// A path that leads to one of the program's open descriptors (/dev/stdout, /dev/fd/3)
// is that descriptor.
TargetCheck CheckTargets(const std::vector<FileTarget>& targets,
                         const std::vector<FileTarget>& inputs = {});

// A commit in steps, for a writer that produces its texts piece by piece: Open checks
// the targets and makes a temporary for each regular or new one (an unnamed file in the
// target's folder where the system has them); Append adds text; Commit writes the
// streams and descriptors, then puts every temporary in place. Whatever is not
// committed when the object ends is discarded. A temporary has a name only between the
// last write and its rename at the end of Commit (on systems without unnamed files,
// from Open on): ".corvane-PID-N.tmp" in the target's folder; Open removes such a
// name left by a program that no longer runs (killed in that instant).
class StagedFiles {
  public:
    // `cancel`, when given, is polled while a FIFO waits for its reader or a pipe is
    // full; once it is set the commit fails with "Run cancelled" and writes nothing more.
    explicit StagedFiles(std::vector<FileTarget> targets, std::vector<FileTarget> inputs = {},
                         const std::atomic<bool>* cancel = nullptr);
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // Each returns false with `problem` naming the file and the system's reason (a usage
    // diagnostic when Open finds a file named twice, a failed run otherwise).
    bool Open(Diagnostic* problem = nullptr);
    bool Append(size_t target, std::string_view text, Diagnostic* problem = nullptr);
    bool Commit(Diagnostic* problem = nullptr);

    bool NamedTwice() const;     // Open failed because CheckTargets found one file twice
    bool Cancelled() const;      // the failure was the cancel flag
    bool ReaderGone() const;     // the failure was a pipe whose reader had gone (EPIPE)
    size_t FailedTarget() const; // the target a failure names; SIZE_MAX when none

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes every file or none, in one StagedFiles. A regular file (or a new one) is
// written to a temporary file beside its final target, and the temporaries are put in
// place of their targets only once all of them are complete, under an advisory lock on
// their folders (FolderLocks: two programs' sets never mix), each replaced file kept until
// the last is in place so that a failure at any of them puts every one back; a symbolic
// link stays and its final target is replaced. A character device, FIFO or open
// descriptor (/dev/stdout) is written directly, before any regular file. Runs
// CheckTargets first. On failure no temporary file is left, every regular file is as it
// was, and `problem` names the file and the system's reason.
bool CommitFiles(const std::vector<FileText>& files, Diagnostic* problem = nullptr,
                 const std::atomic<bool>* cancel = nullptr);

// Whether temporaries may be unnamed files where the system has them (the default);
// false makes every later Open take the named ".corvane-PID-N.tmp" from the start, as on
// a file system without unnamed files, so that this path can be tried anywhere.
void AllowUnnamedTemporaries(bool allowed);

} // namespace corvane
