#pragma once

#include <pthread.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace tempiro {

// A piece of work for a pool thread. Perform must not throw: nothing may
// leave a thread's entry, so a task that can fail catches at its own top.
class PoolTask {
public:
    virtual void Perform() noexcept = 0;

protected:
    PoolTask() = default;
    PoolTask(const PoolTask&) = default;
    PoolTask& operator=(const PoolTask&) = default;
    ~PoolTask() = default;

private:
    friend class WorkerPool;
    PoolTask* next_ = nullptr;  // the next task in the queue
    bool done_ = true;
};

// A few threads that run tasks in the order they are handed in and say when
// each is done. A thread has a small stack (the work is a loop over a
// buffer), so it still starts where memory is short; one that cannot be had
// is simply not there. Between tasks a thread waits on a condition variable.
// A thread starts with the signal mask of the thread that started it, as any
// thread does (signal_cleanup.h acts on its signals in whichever thread they
// land).
//
// A pool of its own is stopped and joined when it goes. The process's pool
// (which PoolLease hands out) is never destroyed: its threads are detached,
// so they cost nothing at exit. While runs follow each other they go on the
// same threads; a thread that has been parked for the parked lifetime while
// no run holds the pool ends, and the next run starts threads anew. A thread
// woken after a long sleep is often put on a busy core and waits there,
// holding up every block after its own, while a new thread is placed on an
// idle one: after a pause, a run on new threads takes about half the time
// (docs/benchmarks.md).
class WorkerPool {
public:
    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts threads until there are `count` (at most kMostThreads); returns
    // how many there are. From then on until its lease goes, none of the
    // process's pool's threads ends.
    std::size_t Start(std::size_t count);

    // Hands `task` to the next free thread; there must be one for it.
    void Submit(PoolTask& task);
    // Takes `task` back when no thread has taken it yet: then it never runs.
    // Otherwise waits until it is done (at once when it was never
    // submitted). For a task that has nothing left to do once its submitter
    // is past a point: the submitter then never waits for a thread that has
    // not been given a core yet.
    void Recall(PoolTask& task);

    // How long a thread of the process's pool stays parked while no run holds
    // the pool before it ends; kParkedLifetime unless set. Tests that need
    // the threads kept, or gone at once, set it; it holds for every thread.
    static void SetParkedLifetime(std::chrono::nanoseconds lifetime);
    // Measured on 8 cores: runs 10 ms apart were as fast or faster on the
    // same threads, runs 30 ms apart faster on new ones.
    static constexpr std::chrono::milliseconds kParkedLifetime{20};

    // A thread's stack: far more than a run's loop over its blocks takes.
    static constexpr std::size_t kStackSize = std::size_t{256} << 10;
    static constexpr std::size_t kMostThreads = 64;

private:
    friend class PoolLease;
    enum class Lifetime { Joined, Detached };
    explicit WorkerPool(Lifetime lifetime) : lifetime_(lifetime) {}

    static void* ThreadMain(void* pool);
    void Loop();
    // Waits for a task; false when the thread is to end instead.
    bool WaitForTask(std::unique_lock<std::mutex>& lock);
    // The lease of the process's pool is given back: its threads may end.
    void Release();

    Lifetime lifetime_ = Lifetime::Joined;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable taskDone_;
    PoolTask* first_ = nullptr;  // the queue
    PoolTask* last_ = nullptr;
    bool stopping_ = false;
    bool held_ = false;  // a run holds the process's pool: none of its threads ends
    std::size_t size_ = 0;
    std::array<pthread_t, kMostThreads> threads_{};  // Joined only
};

// The threads of one run: the process's pool, whose threads stay parked
// between runs that follow each other, when no other run holds it; otherwise (two runs at once on
// different threads) a pool of the run's own that goes with the lease. The
// pool is had at the first call of pool(), so a run that needs no threads
// touches none.
class PoolLease {
public:
    PoolLease() = default;
    ~PoolLease();
    PoolLease(const PoolLease&) = delete;
    PoolLease& operator=(const PoolLease&) = delete;

    WorkerPool& pool();

private:
    WorkerPool* pool_ = nullptr;
    bool shared_ = false;
    std::optional<WorkerPool> own_;
};

}  // namespace tempiro
