#include "signal_cleanup.h"

#include <fcntl.h>   // unlinkat
#include <limits.h>  // NAME_MAX
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tempiro {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Read by the handler: only lock-free atomics and plain data written before
// the flag is raised.
std::atomic<bool> g_armed{false};
int g_dirFd = -1;
char g_name[NAME_MAX + 1];
struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount];

void RemoveAndEnd(int signal) {
    if (g_armed.exchange(false)) unlinkat(g_dirFd, g_name, 0);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);  // delivered, with the default action, as soon as this returns
}

sigset_t HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

namespace pending_temp {

void Register(int dirFd, const char* name) {
    static_assert(std::atomic<bool>::is_always_lock_free);
    const std::size_t length = std::strlen(name);
    if (length > NAME_MAX) return;  // no such name can have been made
    std::memcpy(g_name, name, length + 1);
    g_dirFd = dirFd;
    g_armed.store(true);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        g_installed[i] = false;
        if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction ours {};
        ours.sa_handler = RemoveAndEnd;
        sigfillset(&ours.sa_mask);
        g_installed[i] = sigaction(kSignals[i], &ours, &g_previous[i]) == 0;
    }
}

void Clear() {
    g_armed.store(false);
    for (int i = 0; i < kSignalCount; ++i) {
        if (g_installed[i]) sigaction(kSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
}

}  // namespace pending_temp

SignalsHeld::SignalsHeld() {
    const sigset_t held = HeldSignals();
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace tempiro
