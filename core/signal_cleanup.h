#pragma once

namespace tempiro {

// What signals do to a run, for the whole process and every thread in it.
//
// The one file a run has made under a name of its own is registered here: the
// hidden file beside the destination that is about to take the destination's
// name, or, where the file system has no unnamed files, the named temporary
// the output goes into. The signals that end a process by default and that a
// user or the system sends a working program (INT, TERM, HUP, QUIT, PIPE,
// ALRM, USR1, USR2, XCPU, VTALRM, PROF) remove it and then end the process the
// way they would have (default action, signal raised again), so Ctrl-C leaves
// nothing beside the destination. A signal the process ignores or handles
// itself when its first run starts is left alone for good. SIGKILL cannot be
// caught: that is why the output goes into an unnamed file wherever the
// system has them.
//
// SIGXFSZ does nothing while a run goes on, so a write beyond the file size
// limit fails with EFBIG and is reported like any other failed write; outside
// a run it ends the process as it would by default.
//
// The handlers are installed once, when the first run starts, and stay; each
// run after that costs no system call here. A forked child forgets the
// parent's file: its own runs register their own.
//
// One run at a time per process, which is how both programs run.
class RunSignals {
public:
    RunSignals();
    ~RunSignals();
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;
};

namespace pending_temp {

// Registers `name` in the directory `dirFd` (both must stay valid until
// Clear). Call with the signals held (SignalsHeld) from before the file is
// made, so that no signal can come between making and registering it.
void Register(int dirFd, const char* name);

// Forgets the file (it was renamed or removed); hold the signals here too.
void Clear();

}  // namespace pending_temp

// Holds the signals above back in every thread of the process while it lives:
// one that comes meanwhile, in whichever thread, is acted on when it goes
// away, on the file registered by then. Costs no system call; nothing is held
// once it is gone, so Ctrl-C ends the rest of a run at once.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

}  // namespace tempiro
