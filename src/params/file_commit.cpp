#include "params/file_commit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <system_error>

namespace corvane {
namespace {

enum class TargetKind {
    New,     // nothing there yet (or a link to nothing): created through a temporary file
    Regular, // replaced through a temporary file
    Stream,  // character device or FIFO: written directly
    InPlace, // a regular file reached through a descriptor link (/dev/stdout): written directly
};

struct Resolved {
    TargetKind Kind = TargetKind::New;
    std::string Final; // the path written, or whose directory entry the rename replaces
    struct stat St {}; // the existing file
    std::string Key;   // one file, one key: device and inode, or the canonical new path
    std::string Error; // why it cannot be written; empty when it can
};

std::string Reason(int err) {
    return std::generic_category().message(err);
}

std::string Message(const FileTarget& t, const std::string& reason) {
    return "Cannot write " + t.Label + " '" + t.Path + "': " + reason;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows the symbolic links of the last component: the path whose directory entry a
// rename replaces. 0, or the system's error.
int FinalPath(const std::string& path, std::string& final) {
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
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n < 0) return errno;
        if (static_cast<size_t>(n) >= link.size() || n == 0) return ENOENT; // changed meanwhile
        link.resize(static_cast<size_t>(n));
        p = link[0] == '/' ? link : FolderOf(p) + "/" + link;
    }
    return ELOOP;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string InodeKey(const struct stat& st) {
    return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// 0 when the effective user may write `path` (for a folder: create and remove entries).
int WriteAccess(const std::string& path, bool folder) {
    const int mode = folder ? W_OK | X_OK : W_OK;
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

Resolved Resolve(const FileTarget& t) {
    Resolved r;
    auto fail = [&](const std::string& reason) {
        r.Error = Message(t, reason);
        return r;
    };
    if (t.Path.empty()) {
        r.Error = "No " + t.Label + " name given";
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
            if (int err = FinalPath(t.Path, r.Final)) return fail(Reason(err));
            // A descriptor link (/proc/self/fd/1) names no directory entry to replace.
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

    // A new file, or a dangling link whose target is created.
    r.Kind = TargetKind::New;
    if (int err = FinalPath(t.Path, r.Final)) return fail(Reason(err));
    const std::string folder = FolderOf(r.Final);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return fail(Reason(errno));
    if (!S_ISDIR(dir.st_mode)) return fail(Reason(ENOTDIR));
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                     &std::free);
    if (!real) return fail(Reason(errno));
    r.Key = "path " + std::string(real.get()) + "/" + NameOf(r.Final);
    if (int err = WriteAccess(folder, true)) return fail(Reason(err));
    return r;
}

TargetCheck Check(const std::vector<FileTarget>& targets, std::vector<Resolved>& resolved) {
    TargetCheck check;
    resolved.clear();
    resolved.reserve(targets.size());
    for (const FileTarget& t : targets) resolved.push_back(Resolve(t));

    // A file named twice is a mistake in what was asked, reported before any other.
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (resolved[i].Key.empty()) continue;
        const auto [it, fresh] = seen.emplace(resolved[i].Key, i);
        if (fresh) continue;
        const FileTarget& a = targets[it->second];
        const FileTarget& b = targets[i];
        check.Ok = false;
        check.NamedTwice = true;
        check.Error = "The " + a.Label + " '" + a.Path + "' and the " + b.Label + " '" + b.Path +
                      "' are the same file";
        return check;
    }
    for (const Resolved& r : resolved) {
        if (r.Error.empty()) continue;
        check.Ok = false;
        check.Error = r.Error;
        return check;
    }
    return check;
}

int WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// A FIFO whose reader has gone must fail the write, not end the program with the
// temporary files still there: SIGPIPE is held for this thread and, when the write
// raised it, taken back.
int WriteStream(int fd, const std::string& text) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    const int err = WriteAll(fd, text);
    if (err == EPIPE && !wasPending) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return err;
}

// The open descriptors and not yet renamed temporaries of one commit; whatever is left
// at the end is closed and removed.
struct Pending {
    std::string Temp;
    int Fd = -1;
};

class PendingSet {
  public:
    explicit PendingSet(size_t n) : items_(n) {}
    PendingSet(const PendingSet&) = delete;
    PendingSet& operator=(const PendingSet&) = delete;
    ~PendingSet() {
        for (Pending& p : items_) {
            if (p.Fd >= 0) ::close(p.Fd);
            if (!p.Temp.empty()) ::unlink(p.Temp.c_str());
        }
    }
    Pending& operator[](size_t i) { return items_[i]; }

  private:
    std::vector<Pending> items_;
};

int CreateTemporary(const std::string& final, Pending& p) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name =
            final + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            p.Fd = fd;
            p.Temp = std::move(name);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// The complete temporary file for a regular or new target, with the replaced file's
// owner (where permitted) and mode.
int WriteTemporary(const Resolved& r, const std::string& text, Pending& p) {
    if (int err = CreateTemporary(r.Final, p)) return err;
    if (int err = WriteAll(p.Fd, text)) return err;
    if (r.Kind == TargetKind::Regular) {
        // Owner first: a change of owner clears the set-user-ID bits the mode restores.
        if (r.St.st_uid != ::geteuid() || r.St.st_gid != ::getegid())
            (void)::fchown(p.Fd, r.St.st_uid, r.St.st_gid);
        if (::fchmod(p.Fd, r.St.st_mode & 07777) != 0) return errno;
    }
    if (::fsync(p.Fd) != 0 && errno != EINVAL && errno != EROFS) return errno;
    const int fd = p.Fd;
    p.Fd = -1;
    if (::close(fd) != 0) return errno;
    return 0;
}

} // namespace

TargetCheck CheckTargets(const std::vector<FileTarget>& targets) {
    std::vector<Resolved> resolved;
    return Check(targets, resolved);
}

bool CommitFiles(const std::vector<FileText>& files, std::string* error) {
    std::vector<FileTarget> targets;
    targets.reserve(files.size());
    for (const FileText& f : files) targets.push_back(f.Target);
    std::vector<Resolved> resolved;
    const TargetCheck check = Check(targets, resolved);
    if (!check.Ok) {
        if (error) *error = check.Error;
        return false;
    }
    auto fail = [&](size_t i, int err) {
        if (error) *error = Message(targets[i], Reason(err));
        return false;
    };

    // Every temporary complete and every direct target open before anything is replaced.
    PendingSet pending(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const Resolved& r = resolved[i];
        if (r.Kind == TargetKind::New || r.Kind == TargetKind::Regular) {
            if (int err = WriteTemporary(r, files[i].Text, pending[i])) return fail(i, err);
        } else {
            const int fd = ::open(r.Final.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) return fail(i, errno);
            pending[i].Fd = fd;
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        Pending& p = pending[i];
        if (p.Fd < 0) continue;
        if (resolved[i].Kind == TargetKind::InPlace && ::ftruncate(p.Fd, 0) != 0)
            return fail(i, errno);
        if (int err = WriteStream(p.Fd, files[i].Text)) return fail(i, err);
        const int fd = p.Fd;
        p.Fd = -1;
        if (::close(fd) != 0) return fail(i, errno);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        Pending& p = pending[i];
        if (p.Temp.empty()) continue;
        if (::rename(p.Temp.c_str(), resolved[i].Final.c_str()) != 0) return fail(i, errno);
        p.Temp.clear();
    }
    return true;
}

} // namespace corvane
