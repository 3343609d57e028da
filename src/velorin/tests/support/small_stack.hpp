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

// For walks that recurse by design to a fixed depth (the MJCF reader's
// element nesting limit): the address sanitizer's frames are several times
// larger, so its builds give such a walk a proportionally larger stack.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kBoundedRecursionStack = 4 * kSmallStack;
#else
inline constexpr std::size_t kBoundedRecursionStack = kSmallStack;
#endif

inline void run_on_small_stack(std::function<void()> job, std::size_t stack = kSmallStack) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack);
    pthread_t thread;
    auto entry = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    const int started = pthread_create(&thread, &attributes, entry, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0) throw std::runtime_error("cannot start a thread with a small stack");
    pthread_join(thread, nullptr);
}

}  // namespace velorin_test
