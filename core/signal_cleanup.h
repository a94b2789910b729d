#pragma once

#include <signal.h>  // sigset_t

namespace tempiro {

// The one file a run has made under a name of its own: the hidden file beside
// the destination that is about to take the destination's name, or, where the
// file system has no unnamed files, the named temporary the output goes into.
// While one is registered, SIGINT, SIGTERM and SIGHUP remove it and then end
// the process the way they would have (default action, signal raised again),
// so Ctrl-C leaves nothing beside the destination. A signal the process
// ignores or handles itself is left alone. SIGKILL cannot be caught: that is
// why the output goes into an unnamed file wherever the system has them.
//
// One run at a time per process, which is how both programs run.
namespace pending_temp {

// Registers `name` in the directory `dirFd` (both must stay valid until
// Clear). Call with the signals held (SignalsHeld) from before the file is
// made, so that no signal can come between making and registering it.
void Register(int dirFd, const char* name);

// Forgets the file (it was renamed or removed); hold the signals here too.
void Clear();

}  // namespace pending_temp

// Holds SIGINT, SIGTERM and SIGHUP back in this thread while it lives; they
// are delivered when it goes away.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace tempiro
