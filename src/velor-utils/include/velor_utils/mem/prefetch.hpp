#pragma once
// Asking the caches early for the lines of a list that a later stage of the same step reads or
// writes again: in a large batch a world comes from memory, and the work between covers the
// wait. A hint only; it changes no value.

#include <cstddef>
#include <vector>

namespace velor_utils {

enum class PrefetchFor { Read = 0, Write = 1 };

// Every line of the list's elements (none for an empty list).
template <PrefetchFor kFor, class T>
void prefetch_lines(const std::vector<T>& list) {
    constexpr size_t kLine = 64;
    const size_t bytes = list.size() * sizeof(T);
    if (bytes == 0) return;
    const char* first = reinterpret_cast<const char*>(list.data());
    for (size_t at = 0; at < bytes; at += kLine) __builtin_prefetch(first + at, static_cast<int>(kFor));
    // The last line, when the elements do not start at a line's start.
    __builtin_prefetch(first + bytes - 1, static_cast<int>(kFor));
}

// Every line of one object.
template <PrefetchFor kFor, class T>
void prefetch_object(const T& object) {
    constexpr size_t kLine = 64;
    const char* first = reinterpret_cast<const char*>(&object);
    for (size_t at = 0; at < sizeof(T); at += kLine) __builtin_prefetch(first + at, static_cast<int>(kFor));
    __builtin_prefetch(first + sizeof(T) - 1, static_cast<int>(kFor));
}

}  // namespace velor_utils
