#include "params/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace corvane {

FolderLocks::FolderLocks(const std::vector<std::string>& folders, bool exclusive) {
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> open;
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            continue;
        }
        open.push_back({{st.st_dev, st.st_ino}, fd});
    }
    std::sort(open.begin(), open.end());
    for (size_t i = 0; i < open.size(); ++i) {
        // One folder reached by two paths is locked once: a second lock of its own would
        // wait for the first.
        if (i > 0 && open[i].first == open[i - 1].first) {
            ::close(open[i].second);
            continue;
        }
        const int fd = open[i].second;
        int rc;
        while ((rc = ::flock(fd, exclusive ? LOCK_EX : LOCK_SH)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            ::close(fd);
            continue;
        }
        fds_.push_back(fd);
    }
}

FolderLocks::~FolderLocks() {
    // Closing the descriptor ends its lock.
    for (int fd : fds_) ::close(fd);
}

std::string FolderOfPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A temporary's name: short, so that it fits beside a target whose own name is as long
// as the file system allows.
constexpr const char* kTempPrefix = ".corvane-";
constexpr const char* kTempSuffix = ".tmp";

std::string TemporaryPath(const std::string& folder) {
    static std::atomic<unsigned> serial{0};
    return folder + "/" + kTempPrefix + std::to_string(::getpid()) + "-" +
           std::to_string(serial.fetch_add(1)) + kTempSuffix;
}

namespace {

// The process id in a temporary's name, or 0 when the name is not one of ours.
pid_t TemporaryOwner(const char* name) {
    std::string_view n(name);
    const std::string_view prefix(kTempPrefix), suffix(kTempSuffix);
    if (!n.starts_with(prefix) || !n.ends_with(suffix)) return 0;
    n = n.substr(prefix.size(), n.size() - prefix.size() - suffix.size());
    const size_t dash = n.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9) return 0;
    const std::string_view pid = n.substr(0, dash), serial = n.substr(dash + 1);
    for (std::string_view digits : {pid, serial})
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return 0;
    return static_cast<pid_t>(std::atoi(std::string(pid).c_str()));
}

} // namespace

void RemoveLeftTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const pid_t owner = TemporaryOwner(e->d_name);
        if (owner <= 0 || owner == ::getpid()) continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        (void)::unlinkat(dirFd, e->d_name, 0);
    }
    ::closedir(dir);
}

namespace {

enum class Step : unsigned char {
    Exchanged, // Final holds the new file, Temp the old one
    Aside,     // Final holds the new file, Aside a link to the old one
    Created,   // Final is new; there was nothing before
    Replaced,  // a file system with neither exchange nor hard links: no way back
};

struct Done {
    Step How = Step::Created;
    std::string Aside;
};

bool Exchange(const std::string& a, const std::string& b, int& err) {
#ifdef RENAME_EXCHANGE
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
    err = errno;
#else
    (void)a;
    (void)b;
    err = EINVAL;
#endif
    return false;
}

// A file system that has no such operation says so in one of these ways.
bool Unsupported(int err) {
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

int CreateEntry(const Replacement& r) {
    // Never blindly over something that appeared since it was looked at: it is looked at
    // again.
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, r.Temp.c_str(), AT_FDCWD, r.Final.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!Unsupported(errno)) return errno;
#endif
    if (::link(r.Temp.c_str(), r.Final.c_str()) != 0) return errno;
    (void)::unlink(r.Temp.c_str());
    return 0;
}

int ReplaceOne(const Replacement& r, Done& done) {
    struct stat st {};
    // A file that another program creates in between is replaced like one that was there.
    for (int attempt = 0;; ++attempt) {
        if (::lstat(r.Final.c_str(), &st) == 0) break;
        if (errno != ENOENT) return errno;
        done.How = Step::Created;
        const int err = CreateEntry(r);
        if (err != EEXIST || attempt > 0) return err;
    }
    if (S_ISDIR(st.st_mode)) return EISDIR;
    int err = 0;
    if (Exchange(r.Temp, r.Final, err)) {
        done.How = Step::Exchanged;
        return 0;
    }
    if (!Unsupported(err)) return err;
    done.How = Step::Aside;
    done.Aside = TemporaryPath(FolderOfPath(r.Final));
    if (::link(r.Final.c_str(), done.Aside.c_str()) != 0) {
        if (!Unsupported(errno) && errno != EPERM) return errno;
        done.How = Step::Replaced;
        done.Aside.clear();
        return ::rename(r.Temp.c_str(), r.Final.c_str()) == 0 ? 0 : errno;
    }
    if (::rename(r.Temp.c_str(), r.Final.c_str()) != 0) {
        err = errno;
        (void)::unlink(done.Aside.c_str());
        return err;
    }
    return 0;
}

// Puts the old state of one done step back. A step that cannot be put back keeps the old
// file under its temporary name rather than losing it.
void Undo(const Replacement& r, const Done& done) {
    int err = 0;
    switch (done.How) {
    case Step::Exchanged:
        if (Exchange(r.Temp, r.Final, err)) (void)::unlink(r.Temp.c_str());
        return;
    case Step::Aside:
        (void)::rename(done.Aside.c_str(), r.Final.c_str());
        return;
    case Step::Created:
        (void)::unlink(r.Final.c_str());
        return;
    case Step::Replaced:
        return;
    }
}

} // namespace

int ReplaceAll(const std::vector<Replacement>& set, size_t& failed) {
    std::vector<Done> done;
    done.reserve(set.size());
    for (size_t i = 0; i < set.size(); ++i) {
        Done d;
        if (const int err = ReplaceOne(set[i], d)) {
            for (size_t j = done.size(); j-- > 0;) Undo(set[j], done[j]);
            for (size_t j = i; j < set.size(); ++j) (void)::unlink(set[j].Temp.c_str());
            failed = i;
            return err;
        }
        done.push_back(std::move(d));
    }
    // Every file in place: only now are the old ones let go.
    for (size_t i = 0; i < set.size(); ++i) {
        if (done[i].How == Step::Exchanged) (void)::unlink(set[i].Temp.c_str());
        if (done[i].How == Step::Aside) (void)::unlink(done[i].Aside.c_str());
    }
    return 0;
}

} // namespace corvane
