#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "disk_policy.h"  // Naming
#include "unique_fd.h"

namespace tempiro {

// Where a run's output goes, chosen so that no failure, signal or race can
// cost the user the file that was there before.
//
// A destination that is (or will be) a regular file is replaced: the output
// is written into a new file in the destination's directory, unnamed where
// the file system allows it, and takes the destination's name in one step
// (rename) only when every byte of it was written. Until then the old file is
// untouched and is locked for the run, so that a second run is refused as
// before; a destination the user may not write is refused even though a
// rename would get past it. Before anything is written the new file gets the
// old one's owner, group, permission bits, extended attributes (ACLs
// included) and inode flags (file_metadata.h); a new destination gets 0666
// less the umask. A symbolic link stays a link: the file it points to is
// replaced.
//
// Written in place instead, emptied first, where replacing is impossible or
// would change what the name means, decided before anything is written: a
// destination that is not a regular file (a device, a FIFO, standard output),
// one with more than one hard link (a new file would split the links), one
// that is a mount point (a bind-mounted file, a container's volume: nothing
// can be renamed over it), one whose directory this process cannot write or
// is append-only (chattr +a: no name there can be removed or replaced), and
// one whose owner, group, attributes or flags the new file could not be
// given (it could grant access the old one did not).
//
// A new destination gets its name directly: the unnamed file is linked in
// under it once every byte was written (renamed over a file that another run
// made meanwhile, except in an append-only directory). Where the file system
// has no unnamed files the output goes into a hidden named file that is
// renamed, or, in an append-only directory, into the file of the
// destination's name from the start (which no failure can then remove).
//
// What this does not do: read, convert or write (the run does), or make the
// new file survive a power cut (no fsync; ext4 and the other common file
// systems order a rename over an existing file after its data).
class Destination {
public:
    Destination() = default;
    ~Destination() { Abandon(); }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    // How opening went.
    enum class Status {
        Ready,     // the run may write to fd()
        IsSource,  // refused: the destination is the source file itself
        Failed,    // refused: `error` says why
    };
    struct Opened {
        Status status = Status::Ready;
        int error = 0;  // the errno when Failed, else 0
    };

    // Opens the destination at `path` for a run from the file `source`;
    // `naming` says whether the source was named by a path too. Nothing is
    // created beside the destination or emptied when this refuses.
    Opened Open(const std::string& path, const struct stat& source, Naming naming);

    // Standard output, or another descriptor the caller opened and closes: it
    // is written in place.
    void Borrow(int fd) { borrowed_ = fd; }

    // Where the run writes its bytes.
    int fd() const { return borrowed_ >= 0 ? borrowed_ : out_.get(); }
    // Whether the output replaces the destination at Commit (else in place).
    bool replaces() const { return replace_; }

    // Every byte was written: the output becomes the destination. Returns the
    // errno when that fails, and the old destination is then still there.
    int Commit();

    // The run failed: the new file goes, and nothing stays beside the
    // destination. A destination written in place keeps what was written.
    void Abandon();

private:
    // How the name was opened: directly, or through a symbolic link.
    enum class Reached { Directly, ThroughLink };
    // What making an unnamed file came to.
    enum class Unnamed {
        Made,
        Unsupported,  // the file system has none
        Failed,       // for the errno given back
    };
    // Whether a new destination's unnamed file took its name at Commit, or
    // is to be renamed over a file another run made meanwhile.
    enum class Linked { Named, RenameOver };

    // The optional ones are empty when another run replaced or made the file
    // between two looks: Open looks again.
    std::optional<Opened> OpenExisting(const std::string& path, UniqueFd existing,
                                       const struct stat& source, Naming naming, Reached reached);
    std::optional<Opened> OpenNew(const std::string& path);
    int OpenDirectory(const std::string& dir, const std::string& base);
    bool MayRenameOver(const struct stat& old);
    int CreateTemporary(mode_t mode);
    Unnamed CreateUnnamed(mode_t mode, int& error);
    int CreateNamedTemporary(mode_t mode);
    std::optional<Opened> CreateUnderFinalName();
    int LinkOutput(const std::string& name);
    int NameTemporary();
    int LinkNew(Linked& linked);
    int ReadAppendOnly();
    void DropTemporary();
    Opened WriteInPlace(UniqueFd existing, const struct stat& status);

    UniqueFd out_;       // what the run writes: the new file, or the destination in place
    UniqueFd existing_;  // the destination being replaced, locked until it is
    UniqueFd dir_;       // the directory the new file is made in
    std::string dirPath_;
    std::string finalName_;  // the name in dir_ that the new file takes
    std::string tempName_;   // the new file's name in dir_ while it has one
    int borrowed_ = -1;
    bool replace_ = false;
    bool appendOnly_ = false;  // dir_ is append-only (read only where it matters)
    bool newUnnamed_ = false;  // a new destination's unnamed file: linked in under its name
};

}  // namespace tempiro
