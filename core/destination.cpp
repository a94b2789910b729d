#include "destination.h"

#include <fcntl.h>   // openat, linkat, renameat, unlinkat, O_TMPFILE
#include <stdlib.h>  // mkostemp, realpath
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>  // renameat

#include "disk_policy.h"
#include "file_metadata.h"
#include "signal_cleanup.h"

namespace tempiro {
namespace {

struct PathParts {
    std::string dir;
    std::string base;
};

PathParts Split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    if (slash == 0) return {"/", path.substr(1)};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// ".NAME.XXXXXX" beside NAME: hidden, and recognisably ours if it is ever
// left behind (only by SIGKILL, or a power cut, in the moment before it is
// renamed). NAME is shortened so that the whole stays within NAME_MAX.
std::string HiddenPrefix(const std::string& base) { return "." + base.substr(0, 200) + "."; }

std::string RandomSuffix() {
    static unsigned long long counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                             (static_cast<unsigned long long>(getpid()) << 32) ^
                             (++counter * 0x9E3779B97F4A7C15ull);
    mix ^= mix >> 29;
    mix *= 0xBF58476D1CE4E5B9ull;
    mix ^= mix >> 32;
    static constexpr char kDigits[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string suffix;
    for (int i = 0; i < 8; ++i, mix /= 62) suffix += kDigits[mix % 62];
    return suffix;
}

// A symbolic link is followed to the file it finally points to, which is the
// file to replace; empty when that is not the file `opened`.
std::string ResolvedTarget(const std::string& path, const struct stat& opened) {
    struct stat named {};
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string target = resolved;
    free(resolved);
    if (stat(target.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino)
        return {};
    return target;
}

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Failures that mean "this directory takes no new file from us", not "the
// disk is in trouble": the destination is then written in place.
bool DirectoryRefusesNewFiles(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

Destination::Opened Failed(int error) { return {Destination::Status::Failed, error}; }

}  // namespace

Destination::Opened Destination::Open(const std::string& path, const struct stat& source,
                                      Naming naming) {
    if (path.empty()) return Failed(ENOENT);
    if (path.back() == '/') {
        // A name ending in a slash is a directory's.
        struct stat status {};
        return Failed(stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? EISDIR
                                                                                  : ENOTDIR);
    }
    // Another run may create or replace the file between two looks: look
    // again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        appendOnly_ = false;
        // No O_TRUNC: a destination that turns out to be the source, or that
        // is locked, keeps every byte. The name is first opened without
        // following a link, so that ENOENT means nothing has the name.
        Reached reached = Reached::Directly;
        UniqueFd existing(OpenFile(path.c_str(), O_WRONLY | O_NOFOLLOW));
        if (!existing && errno == ELOOP) {
            // A symbolic link (or a loop of them, which fails again). A
            // dangling one is not written through: nothing is made where it
            // points.
            reached = Reached::ThroughLink;
            existing = UniqueFd(OpenFile(path.c_str(), O_WRONLY));
            if (!existing) return Failed(errno);
        }
        if (!existing && errno != ENOENT) return Failed(errno);
        const std::optional<Opened> opened =
            existing ? OpenExisting(path, std::move(existing), source, naming, reached)
                     : OpenNew(path);
        if (opened) return *opened;
    }
    return Failed(EWOULDBLOCK);  // replaced again and again: another run keeps it busy
}

std::optional<Destination::Opened> Destination::OpenExisting(const std::string& path,
                                                             UniqueFd existing,
                                                             const struct stat& source,
                                                             Naming naming, Reached reached) {
    struct stat status {};
    std::uint64_t attributes = 0;
    if (const int error = StatusOf(existing.get(), status, attributes)) return Failed(error);
    if (IsSameFile(source, status, naming)) return Opened{Status::IsSource};
    if (const int error = LockExclusively(existing.get(), status)) return Failed(error);
    if (S_ISREG(status.st_mode) && !StillNamed(path, status)) return std::nullopt;
    // Nothing can be renamed over a mount point: the rename would fail with
    // EBUSY after the whole run.
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1 ||
        (attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
        return WriteInPlace(std::move(existing), status);
    }
    const std::string target =
        reached == Reached::ThroughLink ? ResolvedTarget(path, status) : path;
    if (target.empty()) return WriteInPlace(std::move(existing), status);
    const PathParts parts = Split(target);
    if (OpenDirectory(parts.dir, parts.base) != 0) return WriteInPlace(std::move(existing), status);

    if (!MayRenameOver(status)) {
        dir_.Close();
        return WriteInPlace(std::move(existing), status);
    }
    if (const int error = CreateTemporary(0600)) {
        dir_.Close();
        if (DirectoryRefusesNewFiles(error)) return WriteInPlace(std::move(existing), status);
        return Failed(error);
    }
    if (!CopyMetadata(existing.get(), status, out_.get())) {
        DropTemporary();
        dir_.Close();
        return WriteInPlace(std::move(existing), status);
    }
    existing_ = std::move(existing);
    replace_ = true;
    return Opened{};
}

std::optional<Destination::Opened> Destination::OpenNew(const std::string& path) {
    const PathParts parts = Split(path);
    if (const int error = OpenDirectory(parts.dir, parts.base)) return Failed(error);
    int error = 0;
    switch (CreateUnnamed(0666, error)) {
        case Unnamed::Made:
            newUnnamed_ = true;
            break;
        case Unnamed::Unsupported:
            if (const int failed = ReadAppendOnly()) return Failed(failed);
            if (appendOnly_) return CreateUnderFinalName();
            error = CreateNamedTemporary(0666);
            break;
        case Unnamed::Failed:
            break;
    }
    if (error != 0) return Failed(error);
    replace_ = true;
    return Opened{};
}

int Destination::ReadAppendOnly() {
    struct stat dir {};
    std::uint64_t attributes = 0;
    if (const int error = StatusOf(dir_.get(), dir, attributes)) return error;
    appendOnly_ = (attributes & STATX_ATTR_APPEND) != 0;
    return 0;
}

int Destination::OpenDirectory(const std::string& dir, const std::string& base) {
    dir_ = UniqueFd(OpenFile(dir.c_str(), O_PATH | O_DIRECTORY));
    if (!dir_) return errno;
    dirPath_ = dir;
    finalName_ = base;
    return 0;
}

// Whether the new file may take the name of the file `old` in dir_: a sticky
// directory (/tmp) lets only the file's or the directory's owner rename over
// the file, an append-only one nobody.
bool Destination::MayRenameOver(const struct stat& old) {
    struct stat dir {};
    std::uint64_t attributes = 0;
    if (StatusOf(dir_.get(), dir, attributes) != 0 || (attributes & STATX_ATTR_APPEND) != 0)
        return false;
    const uid_t me = geteuid();
    return (dir.st_mode & S_ISVTX) == 0 || me == 0 || old.st_uid == me || dir.st_uid == me;
}

// An unnamed file in dir_ where the file system has them; else a hidden named
// one. `mode` is before the umask.
int Destination::CreateTemporary(mode_t mode) {
    int error = 0;
    return CreateUnnamed(mode, error) == Unnamed::Unsupported ? CreateNamedTemporary(mode) : error;
}

Destination::Unnamed Destination::CreateUnnamed(mode_t mode, int& error) {
    int fd;
    do {
        fd = openat(dir_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        out_ = UniqueFd(fd);
        return Unnamed::Made;
    }
    // Without O_TMPFILE the kernel says EISDIR (it is O_DIRECTORY to an old
    // kernel), the file system EOPNOTSUPP.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Unnamed::Unsupported;
    error = errno;
    return Unnamed::Failed;
}

// A hidden file beside the destination, registered so that a signal removes
// it.
int Destination::CreateNamedTemporary(mode_t mode) {
    int fd;
    std::string name = dirPath_ + "/" + HiddenPrefix(finalName_) + "XXXXXX";
    const SignalsHeld held;
    do {
        fd = mkostemp(name.data(), O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    out_ = UniqueFd(fd);
    tempName_ = name.substr(name.rfind('/') + 1);
    pending_temp::Register(dir_.get(), tempName_.c_str());
    // mkostemp makes 0600; a new file gets what open would have given it.
    fchmod(fd, mode & ~CurrentUmask());
    return 0;
}

// A new destination in an append-only directory on a file system without
// unnamed files: a hidden file there could never be renamed or removed, so
// the output goes into the file of the destination's name from the start.
std::optional<Destination::Opened> Destination::CreateUnderFinalName() {
    int fd;
    do {
        fd = openat(dir_.get(), finalName_.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    const int error = errno;
    dir_.Close();
    if (fd < 0 && error == EEXIST) return std::nullopt;  // made meanwhile: look again
    if (fd < 0) return Failed(error);
    out_ = UniqueFd(fd);
    struct stat status {};
    std::uint64_t attributes = 0;
    if (StatusOf(fd, status, attributes) == 0) {
        if (const int locked = LockExclusively(fd, status)) return Failed(locked);
    }
    return Opened{};
}

// Links the unnamed file in under `name` in dir_; the errno when that fails
// (EEXIST when the name is taken).
int Destination::LinkOutput(const std::string& name) {
    // AT_EMPTY_PATH needs a right most processes lack; /proc does not.
    if (linkat(out_.get(), "", dir_.get(), name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    const std::string procPath = "/proc/self/fd/" + std::to_string(out_.get());
    return linkat(AT_FDCWD, procPath.c_str(), dir_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

// Gives the unnamed file a hidden name of its own in dir_, from which it is
// renamed over the destination.
int Destination::NameTemporary() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = HiddenPrefix(finalName_) + RandomSuffix();
        const SignalsHeld held;
        const int error = LinkOutput(name);
        if (error == 0) {
            tempName_ = name;
            pending_temp::Register(dir_.get(), tempName_.c_str());
            return 0;
        }
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

// A new destination's unnamed file takes its name by a link, in one step,
// once every byte was written. When another run made a file of that name
// meanwhile, the output is renamed over it as over any file, and the later
// run wins, as two runs into one existing destination do. An append-only
// directory allows the link but no rename, and never a second name there:
// the file made meanwhile stays, and the run fails with EEXIST. A failed
// write that only the close reports (a network file system) removes the
// name again, except where the directory forbids that; it then keeps the
// name, as a file written in place would.
int Destination::LinkNew(Linked& linked) {
    linked = Linked::RenameOver;
    int error = LinkOutput(finalName_);
    if (error == EEXIST) {
        if (const int failed = ReadAppendOnly()) error = failed;
        if (error == EEXIST && !appendOnly_) return 0;  // hidden name, then rename
    }
    if (error != 0) {
        Abandon();
        return error;
    }
    linked = Linked::Named;
    replace_ = false;
    if (const int closed = out_.Close()) {
        unlinkat(dir_.get(), finalName_.c_str(), 0);
        dir_.Close();
        return closed;
    }
    dir_.Close();
    return 0;
}

int Destination::Commit() {
    if (borrowed_ >= 0) return 0;  // the caller's to close
    if (!replace_) return out_.Close();
    if (newUnnamed_) {
        Linked linked = Linked::RenameOver;
        const int error = LinkNew(linked);
        if (error != 0 || linked == Linked::Named) return error;
    }

    if (tempName_.empty()) {
        if (const int error = NameTemporary()) {
            Abandon();
            return error;
        }
    }
    // Closing is the last chance for the system to report a failed write.
    if (const int error = out_.Close()) {
        Abandon();
        return error;
    }
    {
        const SignalsHeld held;
        if (renameat(dir_.get(), tempName_.c_str(), dir_.get(), finalName_.c_str()) != 0) {
            const int error = errno;
            unlinkat(dir_.get(), tempName_.c_str(), 0);
            pending_temp::Clear();
            tempName_.clear();
            Abandon();
            return error;
        }
        pending_temp::Clear();
        tempName_.clear();
    }
    replace_ = false;
    existing_.Close();  // the lock on the old file goes with it
    dir_.Close();
    return 0;
}

void Destination::Abandon() {
    if (replace_) DropTemporary();
    replace_ = false;
    newUnnamed_ = false;
    out_.Close();
    existing_.Close();
    dir_.Close();
}

void Destination::DropTemporary() {
    out_.Close();
    if (tempName_.empty()) return;  // an unnamed file goes with its descriptor
    const SignalsHeld held;
    unlinkat(dir_.get(), tempName_.c_str(), 0);
    pending_temp::Clear();
    tempName_.clear();
}

Destination::Opened Destination::WriteInPlace(UniqueFd existing, const struct stat& status) {
    if (S_ISREG(status.st_mode) && ftruncate(existing.get(), 0) != 0) return Failed(errno);
    out_ = std::move(existing);
    replace_ = false;
    return {};
}

}  // namespace tempiro
