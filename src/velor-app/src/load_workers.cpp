/*
 * Starts submitted jobs in order of arrival on threads created as needed, up to threads_; mutex_
 * guards the queue, the stop flag and the creation of threads.
 */
#include "velor_app/asset/load_workers.hpp"

namespace velor_app::asset {

LoadWorkers::~LoadWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();  // queued jobs run first
}

void LoadWorkers::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Grows only when waiting jobs outnumber threads: two queued with one worker adds a
        // second.
        if (workers_.size() < threads_ && workers_.size() < jobs_.size()) workers_.emplace_back([this] { work(); });
    }
    ready_.notify_one();
}

void LoadWorkers::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs with the lock released, so other workers can take jobs meanwhile.
        job();
    }
}

}  // namespace velor_app::asset
