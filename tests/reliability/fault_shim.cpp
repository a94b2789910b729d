// A fault injector loaded with LD_PRELOAD in front of the C library. It acts
// only on descriptors of one file (TEMPIRO_FAULT_FILE, compared by device and
// inode at each call, so it also catches a file the run creates) and passes
// every other call straight through:
//   TEMPIRO_FAULT_READ_EIO=N       the Nth read of the file fails with EIO
//   TEMPIRO_FAULT_READ_PIECE=N     each read of the file returns at most N bytes
//   TEMPIRO_FAULT_EINTR=N          the first N reads and writes fail with EINTR
//   TEMPIRO_FAULT_WRITE_HALF=1     each write takes only half of what it is given
//   TEMPIRO_FAULT_CLOSE_EIO=1      close closes the file, then reports EIO
//   TEMPIRO_FAULT_FTRUNCATE_EIO=1  ftruncate of the file fails with EIO
// Every fault it injects is noted as one line in TEMPIRO_FAULT_LOG, so a test
// can tell a run that met the fault from one that never reached it.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
    struct stat opened {}, named {};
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
