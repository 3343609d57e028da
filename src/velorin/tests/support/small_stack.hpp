#pragma once
// Runs a piece of a test on a thread with a 2 MB stack, the size a worker
// thread or an embedding application commonly gives: anything that recurses
// once per tree level overflows it long before a 100,000-link chain ends.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace velorin_test {

inline constexpr std::size_t kSmallStack = std::size_t{2} << 20;

inline void run_on_small_stack(std::function<void()> job) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kSmallStack);
    pthread_t thread;
    auto entry = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    const int started = pthread_create(&thread, &attributes, entry, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0) throw std::runtime_error("cannot start a thread with a 2 MB stack");
    pthread_join(thread, nullptr);
}

}  // namespace velorin_test
