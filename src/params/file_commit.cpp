#include "params/file_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>

#include "params/file_replace.h"
#include "params/stream_write.h"

namespace corvane {
namespace {

constexpr int kCancelled = kWriteCancelled;

enum class TargetKind {
    New,        // nothing there yet (or a link to nothing): created through a temporary file
    Regular,    // replaced through a temporary file
    Stream,     // character device or FIFO: written directly
    Descriptor, // one of the program's open descriptors: written through it
    InPlace,    // a regular file behind another program's descriptor link: written directly
};

struct Resolved {
    TargetKind Kind = TargetKind::New;
    std::string Final; // the path written, or whose directory entry the rename replaces
    struct stat St {}; // the existing file
    int Fd = -1;       // Descriptor
    std::string Key;   // one file, one key: device and inode, or the folder's and the name
    std::string Error; // why it cannot be written; empty when it can
};

std::string Reason(int err) {
    return err == kCancelled ? std::string("Run cancelled") : std::generic_category().message(err);
}

std::string Describe(const FileTarget& t) {
    if (!t.Path.empty() || t.Fd < 0) return t.Label + " '" + t.Path + "'";
    if (t.Fd == STDOUT_FILENO) return "the " + t.Label + " to the standard output";
    if (t.Fd == STDERR_FILENO) return "the " + t.Label + " to the standard error";
    return "the " + t.Label + " to descriptor " + std::to_string(t.Fd);
}

std::string Message(const FileTarget& t, int err) {
    if (err == kCancelled) return Reason(err);
    return "Cannot write " + Describe(t) + ": " + Reason(err);
}

std::string FolderOf(const std::string& path) {
    return FolderOfPath(path);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string InodeKey(const struct stat& st) {
    return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The descriptor that `link` (a symbolic link) stands for when it is one of this
// program's descriptor links (/proc/self/fd/N, reached also as /dev/stdout or
// /dev/fd/N); -1 otherwise.
int DescriptorOfLink(const std::string& link) {
    const std::string name = NameOf(link);
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    struct stat folder {};
    if (::stat(FolderOf(link).c_str(), &folder) != 0) return -1;
    for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat st {};
        if (::stat(own, &st) == 0 && SameFile(st, folder)) return std::atoi(name.c_str());
    }
    return -1;
}

// Follows the symbolic links of the last component: the path whose directory entry a
// rename replaces, or the descriptor a descriptor link stands for (`fd`, else -1).
// 0, or the system's error.
int FinalPath(const std::string& path, std::string& final, int& fd) {
    fd = -1;
    std::string p = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            final = p;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            final = p;
            return 0;
        }
        if ((fd = DescriptorOfLink(p)) >= 0) {
            final = p;
            return 0;
        }
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n < 0) return errno;
        if (static_cast<size_t>(n) >= link.size() || n == 0) return ENOENT; // changed meanwhile
        link.resize(static_cast<size_t>(n));
        p = link[0] == '/' ? link : FolderOf(p) + "/" + link;
    }
    return ELOOP;
}

// 0 when the effective user may write `path` (for a folder: create and remove entries).
int WriteAccess(const std::string& path, bool folder) {
    const int mode = folder ? W_OK | X_OK : W_OK;
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

void ResolveDescriptor(Resolved& r, int fd) {
    r.Kind = TargetKind::Descriptor;
    r.Fd = fd;
    if (::fstat(fd, &r.St) != 0) {
        r.Error = Reason(errno);
        return;
    }
    r.Key = InodeKey(r.St);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        r.Error = Reason(errno);
    } else if ((flags & O_ACCMODE) == O_RDONLY) {
        r.Error = "open for reading only";
    } else if (!S_ISREG(r.St.st_mode) && !S_ISCHR(r.St.st_mode) && !S_ISFIFO(r.St.st_mode) &&
               !S_ISSOCK(r.St.st_mode)) {
        r.Error = "not a regular file, character device, FIFO or socket";
    }
}

Resolved Resolve(const FileTarget& t) {
    Resolved r;
    auto fail = [&](const std::string& reason) {
        r.Error = "Cannot write " + Describe(t) + ": " + reason;
        return r;
    };
    if (t.Fd >= 0) {
        ResolveDescriptor(r, t.Fd);
        if (!r.Error.empty()) return fail(r.Error);
        return r;
    }
    if (t.Path.empty()) {
        r.Error = "No " + t.Label + " name given";
        return r;
    }
    int fd = -1;
    if (int err = FinalPath(t.Path, r.Final, fd)) return fail(Reason(err));
    if (fd >= 0) {
        ResolveDescriptor(r, fd);
        if (!r.Error.empty()) return fail(r.Error);
        return r;
    }
    if (::stat(t.Path.c_str(), &r.St) == 0) {
        r.Key = InodeKey(r.St);
        if (S_ISDIR(r.St.st_mode)) return fail(Reason(EISDIR));
        if (S_ISCHR(r.St.st_mode) || S_ISFIFO(r.St.st_mode)) {
            r.Kind = TargetKind::Stream;
            r.Final = t.Path;
        } else if (S_ISREG(r.St.st_mode)) {
            r.Kind = TargetKind::Regular;
            // Another program's descriptor link names no directory entry to replace.
            struct stat entry {};
            if (::lstat(r.Final.c_str(), &entry) != 0 || !SameFile(entry, r.St)) {
                r.Kind = TargetKind::InPlace;
                r.Final = t.Path;
            }
        } else {
            return fail("not a regular file, character device or FIFO");
        }
        if (int err = WriteAccess(r.Final, false)) return fail(Reason(err));
        if (r.Kind == TargetKind::Regular)
            if (int err = WriteAccess(FolderOf(r.Final), true)) return fail(Reason(err));
        return r;
    }
    if (errno != ENOENT) return fail(Reason(errno));

    // A new file, or a dangling link whose target is created. One new file is one name
    // in one folder, however the folder is reached (other paths, bind mounts).
    r.Kind = TargetKind::New;
    const std::string folder = FolderOf(r.Final);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return fail(Reason(errno));
    if (!S_ISDIR(dir.st_mode)) return fail(Reason(ENOTDIR));
    r.Key = "entry " + std::to_string(dir.st_dev) + ":" + std::to_string(dir.st_ino) + "/" +
            NameOf(r.Final);
    if (int err = WriteAccess(folder, true)) return fail(Reason(err));
    return r;
}

TargetCheck Check(const std::vector<FileTarget>& targets, const std::vector<FileTarget>& inputs,
                  std::vector<Resolved>& resolved) {
    TargetCheck check;
    resolved.clear();
    resolved.reserve(targets.size());
    for (const FileTarget& t : targets) resolved.push_back(Resolve(t));

    // A file named twice, or an input named as a target, is a mistake in what was asked,
    // reported before any other.
    auto twice = [&](const FileTarget& a, const FileTarget& b) {
        check.Ok = false;
        check.NamedTwice = true;
        check.Problem = Diagnostic::Message("The " + Describe(a) + " and the " + Describe(b) +
                                                " are the same file",
                                            ExitClass::Usage);
        return check;
    };
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (resolved[i].Key.empty()) continue;
        const auto [it, fresh] = seen.emplace(resolved[i].Key, i);
        if (!fresh) return twice(targets[it->second], targets[i]);
    }
    // A terminal may be read and written alike, and a file may be written back as what it
    // was read as (settings updated in place: they are read whole before anything is
    // written); any other input stays as it is.
    for (const FileTarget& in : inputs) {
        struct stat st {};
        if (in.Path.empty() || ::stat(in.Path.c_str(), &st) != 0 || S_ISCHR(st.st_mode)) continue;
        if (const auto it = seen.find(InodeKey(st));
            it != seen.end() && targets[it->second].Label != in.Label) {
            check.Ok = false;
            check.NamedTwice = true;
            check.Problem =
                Diagnostic::Message("The " + Describe(targets[it->second]) + " is the " +
                                        Describe(in) + " that the command reads",
                                    ExitClass::Usage);
            return check;
        }
    }
    for (const Resolved& r : resolved) {
        if (r.Error.empty()) continue;
        check.Ok = false;
        check.Problem = Diagnostic::Message(r.Error);
        return check;
    }
    return check;
}

std::atomic<bool> unnamedAllowed{true};

// Unnamed temporary files: O_TMPFILE, given a name at the end through the descriptor's
// link, which needs /proc.
bool UnnamedFilesPossible() {
#ifdef O_TMPFILE
    static const bool possible = ::access("/proc/self/fd", X_OK) == 0;
    return possible && unnamedAllowed.load();
#else
    return false;
#endif
}

std::string DescriptorLink(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

struct Item {
    int Fd = -1;          // the temporary, or the stream once opened
    bool Unnamed = false; // an O_TMPFILE file not yet linked
    std::string Temp;     // the temporary's name once it has one
    std::string Spool;    // what a stream or descriptor gets at the commit
};

} // namespace

struct StagedFiles::State {
    std::vector<FileTarget> Targets, Inputs;
    const std::atomic<bool>* Cancel = nullptr;
    std::vector<Resolved> Found; // a descriptor target's descriptor is never in Items
    std::vector<Item> Items;
    bool Opened = false;
    bool Done = false; // committed, or failed for good
    bool NamedTwice = false;
    int Failure = 0; // the error that ended the commit
    size_t FailedTarget = SIZE_MAX;

    bool Fail(size_t i, int err, Diagnostic* problem) {
        Failure = err;
        FailedTarget = i;
        if (problem)
            *problem = Diagnostic::Message(i < Targets.size() ? Message(Targets[i], err)
                                                              : "Cannot write: " + Reason(err));
        return false;
    }

    int CreateTemporary(const Resolved& r, Item& item) {
        const std::string folder = FolderOf(r.Final);
#ifdef O_TMPFILE
        if (UnnamedFilesPossible()) {
            const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd >= 0) {
                item.Fd = fd;
                item.Unnamed = true;
                return 0;
            }
            // File systems without unnamed files say so in one of these ways.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
        }
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = TemporaryPath(folder);
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                item.Fd = fd;
                item.Temp = std::move(name);
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    // The finished temporary: the replaced file's owner (where permitted) and mode, on disk.
    int Finish(const Resolved& r, Item& item) {
        if (r.Kind == TargetKind::Regular) {
            // Owner first: a change of owner clears the set-user-ID bits the mode restores.
            if (r.St.st_uid != ::geteuid() || r.St.st_gid != ::getegid())
                (void)::fchown(item.Fd, r.St.st_uid, r.St.st_gid);
            if (::fchmod(item.Fd, r.St.st_mode & 07777) != 0) return errno;
        }
        if (::fsync(item.Fd) != 0 && errno != EINVAL && errno != EROFS) return errno;
        return 0;
    }

    // Gives an unnamed temporary its name beside the target.
    int Name(const Resolved& r, Item& item) {
        std::string name;
        for (int attempt = 0; attempt < 100; ++attempt) {
            name = TemporaryPath(FolderOf(r.Final));
            if (::linkat(AT_FDCWD, DescriptorLink(item.Fd).c_str(), AT_FDCWD, name.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
                item.Temp = std::move(name);
                item.Unnamed = false;
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    void Discard() {
        for (Item& item : Items) {
            if (item.Fd >= 0) ::close(item.Fd);
            item.Fd = -1;
            if (!item.Temp.empty()) ::unlink(item.Temp.c_str());
            item.Temp.clear();
        }
    }
};

StagedFiles::StagedFiles(std::vector<FileTarget> targets, std::vector<FileTarget> inputs,
                         const std::atomic<bool>* cancel)
    : state_(std::make_unique<State>()) {
    state_->Targets = std::move(targets);
    state_->Inputs = std::move(inputs);
    state_->Cancel = cancel;
}

StagedFiles::~StagedFiles() {
    state_->Discard();
}

bool StagedFiles::NamedTwice() const {
    return state_->NamedTwice;
}

bool StagedFiles::Cancelled() const {
    return state_->Failure == kCancelled;
}

bool StagedFiles::ReaderGone() const {
    return state_->Failure == EPIPE;
}

size_t StagedFiles::FailedTarget() const {
    return state_->FailedTarget < state_->Targets.size() ? state_->FailedTarget : SIZE_MAX;
}

bool StagedFiles::Open(Diagnostic* problem) {
    State& s = *state_;
    TargetCheck check = Check(s.Targets, s.Inputs, s.Found);
    if (!check.Ok) {
        s.NamedTwice = check.NamedTwice;
        s.Done = true;
        if (problem) *problem = std::move(check.Problem);
        return false;
    }
    s.Items.assign(s.Targets.size(), Item{});
    std::set<std::string> folders;
    for (const Resolved& r : s.Found)
        if (r.Kind == TargetKind::New || r.Kind == TargetKind::Regular)
            folders.insert(FolderOf(r.Final));
    for (const std::string& folder : folders) RemoveLeftTemporaries(folder);
    for (size_t i = 0; i < s.Targets.size(); ++i) {
        const Resolved& r = s.Found[i];
        if (r.Kind != TargetKind::New && r.Kind != TargetKind::Regular) continue;
        if (int err = s.CreateTemporary(r, s.Items[i])) {
            s.Discard();
            s.Done = true;
            return s.Fail(i, err, problem);
        }
    }
    s.Opened = true;
    return true;
}

bool StagedFiles::Append(size_t i, std::string_view text, Diagnostic* problem) {
    State& s = *state_;
    if (!s.Opened || s.Done || i >= s.Items.size()) return s.Fail(i, EBADF, problem);
    Item& item = s.Items[i];
    const TargetKind kind = s.Found[i].Kind;
    if (kind != TargetKind::New && kind != TargetKind::Regular) {
        item.Spool.append(text);
        return true;
    }
    HeldWriteSignals held;
    if (int err = WriteAll(item.Fd, text, false, nullptr)) {
        s.Discard();
        s.Done = true;
        return s.Fail(i, err, problem);
    }
    return true;
}

bool StagedFiles::Commit(Diagnostic* problem) {
    State& s = *state_;
    if (!s.Opened || s.Done) return s.Fail(0, EBADF, problem);
    s.Done = true;
    HeldWriteSignals held;
    auto fail = [&](size_t i, int err) {
        s.Discard();
        return s.Fail(i, err, problem);
    };

    // Every temporary complete before anything is written where it shows.
    for (size_t i = 0; i < s.Items.size(); ++i) {
        const Resolved& r = s.Found[i];
        if (r.Kind != TargetKind::New && r.Kind != TargetKind::Regular) continue;
        if (int err = s.Finish(r, s.Items[i])) return fail(i, err);
    }
    // Streams and descriptors: they cannot be taken back, so they come before any rename,
    // and any failure here leaves every regular file as it was.
    for (size_t i = 0; i < s.Items.size(); ++i) {
        const Resolved& r = s.Found[i];
        Item& item = s.Items[i];
        if (r.Kind == TargetKind::New || r.Kind == TargetKind::Regular) continue;
        int fd = r.Fd;
        if (r.Kind == TargetKind::Stream) {
            if (int err = OpenStream(r.Final, S_ISFIFO(r.St.st_mode), s.Cancel, item.Fd))
                return fail(i, err);
            fd = item.Fd;
        } else if (r.Kind == TargetKind::InPlace) {
            item.Fd = ::open(r.Final.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (item.Fd < 0) return fail(i, errno);
            if (::ftruncate(item.Fd, 0) != 0) return fail(i, errno);
            fd = item.Fd;
        }
        if (int err = WriteAll(fd, item.Spool, !S_ISREG(r.St.st_mode), s.Cancel))
            return fail(i, err);
        if (r.Kind != TargetKind::Descriptor) {
            item.Fd = -1;
            if (::close(fd) != 0) return fail(i, errno);
        }
        std::string().swap(item.Spool);
    }
    // Each temporary named beside its target, then all renamed: naming is what may fail
    // (no room for the entry), renaming in the same folder does not.
    for (size_t i = 0; i < s.Items.size(); ++i) {
        Item& item = s.Items[i];
        if (item.Unnamed)
            if (int err = s.Name(s.Found[i], item)) return fail(i, err);
    }
    for (size_t i = 0; i < s.Items.size(); ++i) {
        Item& item = s.Items[i];
        if (item.Fd >= 0) {
            const int fd = item.Fd;
            item.Fd = -1;
            if (::close(fd) != 0) return fail(i, errno);
        }
    }
    // Under the folders' locks, so that another program's set never mixes with this one;
    // until the last file is in place every replaced one can be put back.
    std::vector<Replacement> set;
    std::vector<size_t> index;
    std::vector<std::string> folders;
    for (size_t i = 0; i < s.Items.size(); ++i) {
        Item& item = s.Items[i];
        if (item.Temp.empty()) continue;
        set.push_back({item.Temp, s.Found[i].Final});
        index.push_back(i);
        folders.push_back(FolderOf(s.Found[i].Final));
        item.Temp.clear(); // ReplaceAll removes it, whatever happens
    }
    const FolderLocks locks(folders, true);
    size_t failed = 0;
    if (int err = ReplaceAll(set, failed)) return fail(index[failed], err);
    return true;
}

TargetCheck CheckTargets(const std::vector<FileTarget>& targets,
                         const std::vector<FileTarget>& inputs) {
    std::vector<Resolved> resolved;
    return Check(targets, inputs, resolved);
}

void AllowUnnamedTemporaries(bool allowed) {
    unnamedAllowed.store(allowed);
}

bool CommitFiles(const std::vector<FileText>& files, Diagnostic* problem,
                 const std::atomic<bool>* cancel) {
    std::vector<FileTarget> targets;
    targets.reserve(files.size());
    for (const FileText& f : files) targets.push_back(f.Target);
    StagedFiles staged(std::move(targets), {}, cancel);
    if (!staged.Open(problem)) return false;
    for (size_t i = 0; i < files.size(); ++i)
        if (!staged.Append(i, files[i].Text, problem)) return false;
    return staged.Commit(problem);
}

} // namespace corvane
