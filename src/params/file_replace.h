#pragma once
// The last step of a commit: complete temporaries put in place of their targets so that
// the whole set can be taken back until the last one is in place, under an advisory lock
// on the targets' folders so that two programs' sets never mix.

#include <cstddef>
#include <string>
#include <vector>

namespace corvane {

// Advisory locks (flock) on folders, taken in one order (by device and inode) so that two
// holders never wait on each other in a circle, and released when the object ends.
// Exclusive for a commit, shared for reading files that belong together (the settings
// file and its extras). Every program of ours that writes or reads such files together
// takes them; a folder that cannot be opened or locked (no read right, a file system
// without locks) is left unlocked rather than failing the write.
class FolderLocks {
  public:
    FolderLocks(const std::vector<std::string>& folders, bool exclusive);
    ~FolderLocks();
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

  private:
    std::vector<int> fds_;
};

// The folder part of a path ("." for a bare name).
std::string FolderOfPath(const std::string& path);

// A fresh temporary's name in `folder`: ".corvane-PID-N.tmp".
std::string TemporaryPath(const std::string& folder);

// Removes the temporaries in `folder` that a program killed in the instant between
// naming and renaming them left behind: ours by name, whose program no longer runs.
void RemoveLeftTemporaries(const std::string& folder);

struct Replacement {
    std::string Temp;  // the complete new file, named in Final's folder
    std::string Final; // the entry it replaces, or creates when there is none
};

// Puts every Temp in place of its Final, in order. An existing file is exchanged with the
// temporary (or, where the file system cannot exchange names, linked aside first), so
// that until the last step every replaced file can be put back. On success the old files
// are removed and 0 is returned; on a failure every Final done so far is put back as it
// was (old file back, a created one removed), every Temp is removed, `failed` is the
// index that failed and the system's error is returned. A Final that has become a folder
// fails with EISDIR.
int ReplaceAll(const std::vector<Replacement>& set, size_t& failed);

} // namespace corvane
