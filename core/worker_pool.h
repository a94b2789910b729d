#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace tempiro {

// A piece of work for the pool; `done` is the pool's to set.
struct PoolTask {
    bool done = true;
};

// A few threads that run tasks in the order they are handed in and say when
// each is done. The threads have small stacks: the work is a loop over a
// buffer, and a thread that costs little address space still starts where
// memory is short (a thread that cannot be had is simply not there). No
// thread outlives the pool.
class WorkerPool {
public:
    // `run` is called on a worker thread with each task; it must not throw.
    using Run = void (*)(void* context, PoolTask& task);
    WorkerPool(Run run, void* context) : run_(run), context_(context) {}
    ~WorkerPool() { Stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts up to `count` threads in all; returns how many there are.
    std::size_t Start(std::size_t count);
    std::size_t size() const { return threads_.size(); }

    // Queues `task` for the next free thread; there must be one.
    void Submit(PoolTask& task);
    // Whether `task` is done, after waiting for it when `wait`.
    bool Done(PoolTask& task, bool wait);
    // Ends and joins every thread.
    void Stop();

    // A worker's stack: far more than a run's loop over its blocks takes.
    static constexpr std::size_t kStackSize = std::size_t{256} << 10;

private:
    static void* ThreadMain(void* pool);
    void Loop();

    Run run_;
    void* context_;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable taskDone_;
    std::deque<PoolTask*> queue_;
    bool stopping_ = false;
    std::vector<pthread_t> threads_;
};

}  // namespace tempiro
