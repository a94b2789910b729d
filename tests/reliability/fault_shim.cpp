// A fault injector loaded with LD_PRELOAD in front of the C library. It acts
// only on descriptors of one file (TEMPIRO_FAULT_FILE, compared by device and
// inode at each call, so it also catches a file the run creates; "@written"
// stands for every regular file the program has open for writing above the
// standard descriptors, which is how the new file that replaces the
// destination is reached) and passes every other call straight through:
//   TEMPIRO_FAULT_READ_EIO=N       the Nth read of the file fails with EIO
//   TEMPIRO_FAULT_READ_PIECE=N     each read of the file returns at most N bytes
//   TEMPIRO_FAULT_EINTR=N          the first N reads and writes fail with EINTR
//   TEMPIRO_FAULT_WRITE_HALF=1     each write (or writev) takes only half of what
//                                  it is given
//   TEMPIRO_FAULT_CLOSE_EIO=1      close closes the file, then reports EIO
//   TEMPIRO_FAULT_FTRUNCATE_EIO=1  ftruncate of the file fails with EIO
//   TEMPIRO_FAULT_NO_TMPFILE=1     the file system has no unnamed files: any
//                                  open with O_TMPFILE fails with EOPNOTSUPP
//   TEMPIRO_FAULT_NEW_OVER=N       memory runs out: operator new (and the C
//                                  aligned allocators) fail above N bytes
// Every fault it injects is noted as one line in TEMPIRO_FAULT_LOG, so a test
// can tell a run that met the fault from one that never reached it.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>  // writev
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

long EnvNumber(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

struct Settings {
    const char* file = std::getenv("TEMPIRO_FAULT_FILE");
    const char* log = std::getenv("TEMPIRO_FAULT_LOG");
    long readEioAt = EnvNumber("TEMPIRO_FAULT_READ_EIO");
    long readPiece = EnvNumber("TEMPIRO_FAULT_READ_PIECE");
    long interruptions = EnvNumber("TEMPIRO_FAULT_EINTR");
    bool writeHalf = EnvNumber("TEMPIRO_FAULT_WRITE_HALF") != 0;
    bool closeEio = EnvNumber("TEMPIRO_FAULT_CLOSE_EIO") != 0;
    bool ftruncateEio = EnvNumber("TEMPIRO_FAULT_FTRUNCATE_EIO") != 0;
    bool noTmpfile = EnvNumber("TEMPIRO_FAULT_NO_TMPFILE") != 0;
    long newOver = EnvNumber("TEMPIRO_FAULT_NEW_OVER");
    bool anyWritten = file != nullptr && std::strcmp(file, "@written") == 0;
    long reads = 0;
    long interrupted = 0;
};

Settings& Current() {
    static Settings settings;
    return settings;
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using CloseFn = int (*)(int);
using TruncateFn = int (*)(int, off_t);

bool IsTarget(int fd) {
    const char* file = Current().file;
    if (file == nullptr) return false;
    if (Current().anyWritten) {
        struct stat opened {};
        const int flags = fcntl(fd, F_GETFL);
        return fd > 2 && flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(fd, &opened) == 0 &&
               S_ISREG(opened.st_mode);
    }
    struct stat opened {
    }, named{};
    return fstat(fd, &opened) == 0 && stat(file, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

void Note(const char* what) {
    const char* log = Current().log;
    if (log == nullptr) return;
    static const WriteFn realWrite = Next<WriteFn>("write");
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    realWrite(fd, what, std::strlen(what));
    realWrite(fd, "\n", 1);
    static const CloseFn realClose = Next<CloseFn>("close");
    realClose(fd);
}

bool Interrupt() {
    Settings& s = Current();
    if (s.interrupted >= s.interruptions) return false;
    ++s.interrupted;
    Note("eintr");
    errno = EINTR;
    return true;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
    static const ReadFn real = Next<ReadFn>("read");
    if (IsTarget(fd)) {
        Settings& s = Current();
        if (Interrupt()) return -1;
        if (++s.reads == s.readEioAt) {
            Note("read-eio");
            errno = EIO;
            return -1;
        }
        if (s.readPiece > 0 && count > static_cast<size_t>(s.readPiece)) {
            count = static_cast<size_t>(s.readPiece);
            Note("short-read");
        }
    }
    return real(fd, buf, count);
}

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
    static const WriteFn real = Next<WriteFn>("write");
    if (IsTarget(fd)) {
        if (Interrupt()) return -1;
        if (Current().writeHalf && count > 1) {
            count /= 2;
            Note("short-write");
        }
    }
    return real(fd, buf, count);
}

// The writer hands two pieces at once to writev; the same faults apply to
// their sum as to a write.
extern "C" ssize_t writev(int fd, const struct iovec* pieces, int count) {
    using WritevFn = ssize_t (*)(int, const struct iovec*, int);
    static const WritevFn real = Next<WritevFn>("writev");
    if (IsTarget(fd)) {
        if (Interrupt()) return -1;
        std::size_t total = 0;
        for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
        if (Current().writeHalf && total > 1) {
            Note("short-write");
            // The first half of the bytes, as a write of half would take.
            constexpr int kMost = 16;
            struct iovec half[kMost];
            std::size_t left = total / 2;
            int used = 0;
            for (int i = 0; i < count && i < kMost && left > 0; ++i, ++used) {
                half[i] = pieces[i];
                if (half[i].iov_len > left) half[i].iov_len = left;
                left -= half[i].iov_len;
            }
            return real(fd, half, used);
        }
    }
    return real(fd, pieces, count);
}

extern "C" int close(int fd) {
    static const CloseFn real = Next<CloseFn>("close");
    if (Current().closeEio && IsTarget(fd)) {
        // Linux releases the descriptor even when close reports an error.
        real(fd);
        Note("close-eio");
        errno = EIO;
        return -1;
    }
    return real(fd);
}

extern "C" int ftruncate(int fd, off_t length) {
    static const TruncateFn real = Next<TruncateFn>("ftruncate");
    if (Current().ftruncateEio && IsTarget(fd)) {
        Note("ftruncate-eio");
        errno = EIO;
        return -1;
    }
    return real(fd, length);
}

extern "C" int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

namespace {

using OpenatFn = int (*)(int, const char*, int, ...);

int OpenatWithFaults(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    if (Current().noTmpfile && (flags & O_TMPFILE) == O_TMPFILE) {
        Note("no-tmpfile");
        errno = EOPNOTSUPP;
        return -1;
    }
    static const OpenatFn real = Next<OpenatFn>(name);
    return real(dirfd, path, flags, mode);
}

mode_t ModeArgument(int flags, va_list arguments) {
    const bool hasMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return hasMode ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

bool OutOfMemory(std::size_t size) {
    const long over = Current().newOver;
    if (over <= 0 || size <= static_cast<std::size_t>(over)) return false;
    Note("new-fails");
    return true;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return OpenatWithFaults("openat", AT_FDCWD, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return OpenatWithFaults("openat64", AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return OpenatWithFaults("openat", dirfd, path, flags, mode);
}

extern "C" int openat64(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return OpenatWithFaults("openat64", dirfd, path, flags, mode);
}

void* operator new(std::size_t size) {
    using NewFn = void* (*)(std::size_t);
    static const NewFn real = Next<NewFn>("_Znwm");
    if (OutOfMemory(size)) throw std::bad_alloc();
    return real(size);
}

void* operator new[](std::size_t size) {
    using NewFn = void* (*)(std::size_t);
    static const NewFn real = Next<NewFn>("_Znam");
    if (OutOfMemory(size)) throw std::bad_alloc();
    return real(size);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    using NewFn = void* (*)(std::size_t, std::align_val_t);
    static const NewFn real = Next<NewFn>("_ZnwmSt11align_val_t");
    if (OutOfMemory(size)) throw std::bad_alloc();
    return real(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    using NewFn = void* (*)(std::size_t, std::align_val_t);
    static const NewFn real = Next<NewFn>("_ZnamSt11align_val_t");
    if (OutOfMemory(size)) throw std::bad_alloc();
    return real(size, alignment);
}

extern "C" int posix_memalign(void** out, size_t alignment, size_t size) {
    using AlignFn = int (*)(void**, size_t, size_t);
    static const AlignFn real = Next<AlignFn>("posix_memalign");
    if (OutOfMemory(size)) return ENOMEM;
    return real(out, alignment, size);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size) {
    using AlignFn = void* (*)(size_t, size_t);
    static const AlignFn real = Next<AlignFn>("aligned_alloc");
    if (OutOfMemory(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return real(alignment, size);
}
