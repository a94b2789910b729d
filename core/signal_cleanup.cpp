#include "signal_cleanup.h"

#include <fcntl.h>   // unlinkat
#include <limits.h>  // NAME_MAX
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace tempiro {
namespace {

constexpr int kCleanupSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM,
                                   SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// The hold, for every thread at once, in one word that the handler and the
// holders change only by compare-and-swap:
//   bits 0-6  a signal that came while held, to act on when the hold ends
//   bit 7     a signal is ending the process: the registered file is being
//             removed, and no hold may start (nor change the registration)
//   bits 8-   how many holds are open
constexpr unsigned kSignalBits = 0x7f;
constexpr unsigned kEnding = 0x80;
constexpr unsigned kHeldOne = 0x100;

// Read by the handler: only lock-free atomics, and plain data written before
// the flag is raised and changed only under the hold.
std::atomic<unsigned> g_state{0};
std::atomic<bool> g_armed{false};
std::atomic<int> g_runs{0};
int g_dirFd = -1;
char g_name[NAME_MAX + 1];

static_assert(std::atomic<unsigned>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Every signal handled here fits into the word's signal bits.
constexpr bool FitsTheWord() {
    for (const int signal : kCleanupSignals)
        if (signal > static_cast<int>(kSignalBits)) return false;
    return SIGXFSZ <= static_cast<int>(kSignalBits);
}
static_assert(FitsTheWord());

// The signal's default action, now, in this thread: for every signal handled
// here that is the end of the process (with a core dump for QUIT, XCPU and
// XFSZ, as the system's settings say).
void EndAsDefault(int signal) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

// Call with kEnding set: nothing changes the registration any more.
void RemoveAndEnd(int signal) {
    if (g_armed.load()) unlinkat(g_dirFd, g_name, 0);
    EndAsDefault(signal);
}

void OnSignal(int signal) {
    const int savedErrno = errno;
    if (signal == SIGXFSZ && g_runs.load() > 0) {
        errno = savedErrno;  // the write that went beyond the limit fails with EFBIG
        return;
    }
    unsigned state = g_state.load();
    for (;;) {
        if ((state & kEnding) != 0) break;  // another thread is ending the process
        if (state >= kHeldOne) {
            // Held: the hold's end acts on it; a second signal adds nothing.
            if ((state & kSignalBits) != 0 ||
                g_state.compare_exchange_weak(state, state | static_cast<unsigned>(signal)))
                break;
            continue;
        }
        if (g_state.compare_exchange_weak(state, kEnding)) {
            RemoveAndEnd(signal);
            break;
        }
    }
    errno = savedErrno;
}

// A child forked by the program has only the forking thread, and the file
// registered is its parent's.
void ForgetInChild() {
    g_state.store(0);
    g_armed.store(false);
}

void InstallHandlers() {
    pthread_atfork(nullptr, nullptr, ForgetInChild);
    const auto install = [](int signal) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0) return;
        // Ignored (nohup) or the program's own: left as it is.
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
        struct sigaction ours {};
        ours.sa_handler = OnSignal;
        sigfillset(&ours.sa_mask);
        ours.sa_flags = SA_RESTART;  // a held signal returns into the interrupted call
        sigaction(signal, &ours, nullptr);
    };
    for (const int signal : kCleanupSignals) install(signal);
    install(SIGXFSZ);
}

}  // namespace

RunSignals::RunSignals() {
    static const bool installed = (InstallHandlers(), true);
    (void)installed;
    g_runs.fetch_add(1);
}

RunSignals::~RunSignals() { g_runs.fetch_sub(1); }

namespace pending_temp {

void Register(int dirFd, const char* name) {
    const std::size_t length = std::strlen(name);
    if (length > NAME_MAX) return;  // no such name can have been made
    std::memcpy(g_name, name, length + 1);
    g_dirFd = dirFd;
    g_armed.store(true);
}

void Clear() { g_armed.store(false); }

}  // namespace pending_temp

SignalsHeld::SignalsHeld() {
    if ((g_state.fetch_add(kHeldOne) & kEnding) != 0) {
        // A signal is ending the process in another thread, on the file as
        // registered now: wait for the end rather than change it.
        for (;;) pause();
    }
}

SignalsHeld::~SignalsHeld() {
    unsigned state = g_state.load();
    for (;;) {
        const int pending = static_cast<int>(state & kSignalBits);
        const bool last = state - kHeldOne < kHeldOne;
        const unsigned next = last && pending != 0 ? kEnding : state - kHeldOne;
        if (g_state.compare_exchange_weak(state, next)) {
            if (next == kEnding) RemoveAndEnd(pending);
            return;
        }
    }
}

}  // namespace tempiro
