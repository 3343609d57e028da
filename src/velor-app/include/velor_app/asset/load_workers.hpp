#pragma once
// A few threads of its own that run the asset server's loads, so that a
// scene asking for hundreds of files never starts hundreds of threads. Loads
// block on reading, so they stay off the shared worker pool.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velor_app::asset {

class LoadWorkers {
public:
    explicit LoadWorkers(unsigned threads) : threads_(threads) {}
    LoadWorkers(const LoadWorkers&) = delete;
    LoadWorkers& operator=(const LoadWorkers&) = delete;
    ~LoadWorkers();

    // Runs `job` on a worker; the workers start with the first job.
    void submit(std::function<void()> job);

private:
    void work();

    unsigned threads_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

}  // namespace velor_app::asset
