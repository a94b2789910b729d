#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tempiro {

// Turns taken strictly in the order of their tickets (0, 1, 2, ...): the
// holder of ticket n goes once every ticket before it has passed its turn.
// The turns order the threads of a run that write their own blocks: whatever
// one does in its turn happens after everything the tickets before it did in
// theirs. Stop ends the turns for good and wakes every thread waiting for one.
class OrderedTurns {
public:
    // Waits for the turn of `ticket`; false when the turns were stopped.
    bool WaitFor(std::uint64_t ticket) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || next_ == ticket; });
        return !stopped_;
    }
    // The current turn is over; the next ticket's begins.
    void Pass() {
        {
            const std::lock_guard lock(mutex_);
            ++next_;
        }
        changed_.notify_all();
    }
    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t next_ = 0;
    bool stopped_ = false;
};

}  // namespace tempiro
