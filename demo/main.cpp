// Prints the build's configuration and runs a small job on the shared worker pool.
#include <atomic>
#include <cstdio>

#include "velor_utils/thread_pool/native.hpp"

int main() {
    using namespace velor_utils::thread_pool::native;
    std::printf("velorin demo\n");
#ifdef NDEBUG
    std::printf("  build: optimised\n");
#else
    std::printf("  build: debug\n");
#endif
    ThreadPool& pool = thread_pool();
    std::printf("  worker pool: %zu workers, %s\n", pool.num_threads(), pool.pin_list() ? "pinned" : "unpinned");
    std::atomic<long> sum{0};
    pool.install([&] {
        pool.join([&] { for (long i = 0; i < 500000; ++i) sum += i % 7; },
                  [&] { for (long i = 500000; i < 1000000; ++i) sum += i % 7; });
    });
    std::printf("  pooled job result: %ld\n", sum.load());
    return 0;
}
