#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "unique_fd.h"

namespace tempiro {

// How the program opens, locks and compares the files of a run. The one place
// for it: the conversion run, and through it the dialog and the command line,
// use nothing else.
//
// Every open adds O_CLOEXEC (no descriptor leaks into a program started
// meanwhile) and O_NOCTTY (a terminal named as a file never becomes the
// controlling terminal), and is retried after EINTR. Calls that fail return
// the errno, 0 otherwise.

// open(2) the policy's way: -1 with errno set on failure.
int OpenFile(const char* path, int flags, mode_t mode = 0);

// What fstat says of `fd`, and the attributes only statx reports
// (STATX_ATTR_MOUNT_ROOT, STATX_ATTR_APPEND, ...), in one call; the attributes
// the system does not report are 0. Works on an O_PATH descriptor too.
int StatusOf(int fd, struct stat& status, std::uint64_t& attributes);

// The descriptor of this process that `path` names through /dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N; -1 for any other
// path. Such a name is the descriptor itself, where it stands and with the
// flags it was opened with, not a new open of the file behind it.
int DescriptorNamed(const std::string& path);

// An exclusive advisory lock, taken without waiting, for the whole run. Only
// regular files are locked: a device such as /dev/null is shared by every
// process, and a lock someone else holds on it says nothing about our files.
// Only another holder is a refusal (EWOULDBLOCK); a file system that cannot
// lock does not stop the run.
int LockExclusively(int fd, const struct stat& status);

// Whether `path` still names the file `status` describes. A lock is taken
// after the open, so another run may have replaced the file in between: what
// was locked is then an old file that no longer has the name, and reading or
// replacing it would not be what either run was asked to do.
bool StillNamed(const std::string& path, const struct stat& status);

// The source named by a path: opened for reading, never a directory, locked,
// and still the file of that name once locked.
int OpenSource(const std::string& path, UniqueFd& fd, struct stat& status);

// A source descriptor the caller opened (standard input): it must be open for
// reading and not be a directory, and it is locked like a named source. EBADF
// for a descriptor that is closed or open for writing only.
int CheckSourceDescriptor(int fd, struct stat& status);

// A destination descriptor the caller opened (standard output): it must be
// open for writing and not be a directory. It is written where it is; the
// caller locks it (LockExclusively) once it is known not to be the source.
// A lock taken on a descriptor the caller opened stays with that descriptor.
int CheckDestDescriptor(int fd, struct stat& status);

// How the two files of a run were given.
enum class Naming {
    BothByPath,       // the source and the destination were named by paths
    DescriptorGiven,  // one of them (or both) is a descriptor the caller opened
};

// Whether writing the destination would overwrite the source: the same file
// seen through another name. Two views of one pipe or terminal passed in as
// descriptors are no conflict; a device named twice as a path is refused.
bool IsSameFile(const struct stat& source, const struct stat& dest, Naming naming);

}  // namespace tempiro
