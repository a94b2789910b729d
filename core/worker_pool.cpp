#include "worker_pool.h"

namespace tempiro {

std::size_t WorkerPool::Start(std::size_t count) {
    if (threads_.capacity() < count) threads_.reserve(count);  // may throw; nothing started yet
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return threads_.size();
    pthread_attr_setstacksize(&attributes, kStackSize);
    while (threads_.size() < count) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, &WorkerPool::ThreadMain, this) != 0) break;
        threads_.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    return threads_.size();
}

void WorkerPool::Submit(PoolTask& task) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(&task);  // may throw: then nothing changed
        task.done = false;
    }
    workReady_.notify_one();
}

bool WorkerPool::Done(PoolTask& task, bool wait) {
    std::unique_lock lock(mutex_);
    if (wait) taskDone_.wait(lock, [&] { return task.done; });
    return task.done;
}

void WorkerPool::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
    threads_.clear();
}

void* WorkerPool::ThreadMain(void* pool) {
    static_cast<WorkerPool*>(pool)->Loop();
    return nullptr;
}

void WorkerPool::Loop() {
    for (;;) {
        PoolTask* task = nullptr;
        {
            std::unique_lock lock(mutex_);
            workReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = queue_.front();
            queue_.pop_front();
        }
        run_(context_, *task);
        {
            const std::lock_guard lock(mutex_);
            task->done = true;
        }
        taskDone_.notify_all();
    }
}

}  // namespace tempiro
