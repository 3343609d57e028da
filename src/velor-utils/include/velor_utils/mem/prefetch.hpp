#pragma once
// Asking the caches early for the lines of a list that a later stage of the same step reads or
// writes again: in a large batch a world comes from memory, and the work between covers the
// wait. A hint only; it changes no value.

#include <cstddef>
#include <vector>

namespace velor_utils {

enum class PrefetchFor { Read = 0, Write = 1 };

// Every line of `bytes` bytes from `first` (none for no bytes), the last one also when they do
// not start at a line's start.
template <PrefetchFor kFor>
void prefetch_bytes(const void* first, size_t bytes) {
    constexpr size_t kLine = 64;
    if (bytes == 0) return;
    const char* at = static_cast<const char*>(first);
    for (size_t offset = 0; offset < bytes; offset += kLine) __builtin_prefetch(at + offset, static_cast<int>(kFor));
    __builtin_prefetch(at + bytes - 1, static_cast<int>(kFor));
}

// Every line of the list's elements.
template <PrefetchFor kFor, class T>
void prefetch_lines(const std::vector<T>& list) {
    prefetch_bytes<kFor>(list.data(), list.size() * sizeof(T));
}

// Every line of one object.
template <PrefetchFor kFor, class T>
void prefetch_object(const T& object) {
    prefetch_bytes<kFor>(&object, sizeof(T));
}

}  // namespace velor_utils
