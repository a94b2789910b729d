#include "worker_pool.h"

#include <atomic>
#include <new>  // placement new

namespace tempiro {
namespace {

// The process's pool lives in storage of its own and is never destroyed: at
// exit its parked threads hold no lock and touch nothing, and no destructor
// has to wait for them (a run still going on another thread would keep a
// join from ever returning).
alignas(WorkerPool) unsigned char g_sharedStorage[sizeof(WorkerPool)];
WorkerPool* g_shared = nullptr;
std::atomic<bool> g_sharedTaken{false};
std::atomic<std::chrono::nanoseconds::rep> g_parkedLifetime{
    std::chrono::nanoseconds(WorkerPool::kParkedLifetime).count()};

// A forked child has only the forking thread: the pool it inherited has
// threads that are not there, and may have been held by a run of another
// thread. It starts from nothing.
void ForgetSharedInChild() {
    g_shared = nullptr;
    g_sharedTaken.store(false);
}

}  // namespace

WorkerPool::~WorkerPool() {
    if (lifetime_ == Lifetime::Detached) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    for (std::size_t i = 0; i < size_; ++i) pthread_join(threads_[i], nullptr);
}

void WorkerPool::SetParkedLifetime(std::chrono::nanoseconds lifetime) {
    g_parkedLifetime.store(lifetime.count());
}

std::size_t WorkerPool::Start(std::size_t count) {
    if (count > kMostThreads) count = kMostThreads;
    // Under the lock: a parked thread of the process's pool may be ending
    // right now, and from here until Release none will.
    const std::lock_guard lock(mutex_);
    held_ = true;
    if (size_ >= count) return size_;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return size_;
    pthread_attr_setstacksize(&attributes, kStackSize);
    if (lifetime_ == Lifetime::Detached)
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    while (size_ < count) {
        if (pthread_create(&threads_[size_], &attributes, &WorkerPool::ThreadMain, this) != 0)
            break;
        ++size_;
    }
    pthread_attr_destroy(&attributes);
    return size_;
}

void WorkerPool::Submit(PoolTask& task) {
    {
        const std::lock_guard lock(mutex_);
        task.done_ = false;
        task.next_ = nullptr;
        (first_ == nullptr ? first_ : last_->next_) = &task;
        last_ = &task;
    }
    workReady_.notify_one();
}

void WorkerPool::Recall(PoolTask& task) {
    std::unique_lock lock(mutex_);
    PoolTask* before = nullptr;
    for (PoolTask* queued = first_; queued != nullptr; before = queued, queued = queued->next_) {
        if (queued != &task) continue;
        (before == nullptr ? first_ : before->next_) = task.next_;
        if (last_ == &task) last_ = before;
        task.next_ = nullptr;
        task.done_ = true;
        return;
    }
    taskDone_.wait(lock, [&] { return task.done_; });
}

void* WorkerPool::ThreadMain(void* pool) {
    static_cast<WorkerPool*>(pool)->Loop();
    return nullptr;
}

void WorkerPool::Release() {
    {
        const std::lock_guard lock(mutex_);
        held_ = false;
    }
    workReady_.notify_all();  // the parked threads start counting their time
}

bool WorkerPool::WaitForTask(std::unique_lock<std::mutex>& lock) {
    while (first_ == nullptr) {
        if (stopping_) return false;
        if (lifetime_ == Lifetime::Joined || held_) {
            workReady_.wait(lock);
            continue;
        }
        const std::chrono::nanoseconds lifetime(g_parkedLifetime.load());
        if (workReady_.wait_for(lock, lifetime) == std::cv_status::timeout && first_ == nullptr &&
            !held_) {
            --size_;
            return false;
        }
    }
    return true;
}

void WorkerPool::Loop() {
    for (;;) {
        PoolTask* task = nullptr;
        {
            std::unique_lock lock(mutex_);
            if (!WaitForTask(lock)) return;
            task = first_;
            first_ = task->next_;
        }
        task->Perform();
        {
            const std::lock_guard lock(mutex_);
            task->done_ = true;
        }
        taskDone_.notify_all();
    }
}

PoolLease::~PoolLease() {
    if (!shared_) return;
    g_shared->Release();
    g_sharedTaken.store(false, std::memory_order_release);
}

WorkerPool& PoolLease::pool() {
    if (pool_ != nullptr) return *pool_;
    if (!g_sharedTaken.exchange(true, std::memory_order_acquire)) {
        // Held by this run alone from here on, so made without a lock.
        if (g_shared == nullptr) {
            static const bool forgetsInChild =
                (pthread_atfork(nullptr, nullptr, ForgetSharedInChild), true);
            (void)forgetsInChild;
            g_shared = new (g_sharedStorage) WorkerPool(WorkerPool::Lifetime::Detached);
        }
        shared_ = true;
        pool_ = g_shared;
    } else {
        pool_ = &own_.emplace();
    }
    return *pool_;
}

}  // namespace tempiro
