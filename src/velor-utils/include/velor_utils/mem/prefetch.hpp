#pragma once
// Asking the caches early for the lines of a list that a later stage of the same step reads or
// writes again: in a large batch a world comes from memory, and the work between covers the
// wait. A hint only; it changes no value. The loads below bring lines in for certain.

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

// Every line of the list's storage: its elements and the room kept beyond them, which a list
// cleared and filled again in a step writes.
template <PrefetchFor kFor, class T>
void prefetch_lines(const std::vector<T>& list) {
    prefetch_bytes<kFor>(list.data(), list.capacity() * sizeof(T));
}

// Reads a byte of every line of `bytes` bytes from `first` (none for no bytes): loads, not
// hints. A burst of a few hundred prefetches brings in little more than the core's queue of
// misses holds, while loads wait for room in it, so a world's few hundred lines arrive whole
// and together.
inline void load_bytes(const void* first, size_t bytes) {
    constexpr size_t kLine = 64;
    if (bytes == 0) return;
    // As unsigned char: a list's room beyond its elements holds no value yet.
    const unsigned char* at = static_cast<const unsigned char*>(first);
    for (size_t offset = 0; offset < bytes; offset += kLine) {
        const unsigned char byte = at[offset];
        asm volatile("" : : "r"(byte));  // kept, though nothing reads it
    }
    const unsigned char last = at[bytes - 1];
    asm volatile("" : : "r"(last));
}

// Every line of each list's storage, as prefetch_lines.
template <class... Lists>
void load_lists(const Lists&... lists) {
    (load_bytes(lists.data(), lists.capacity() * sizeof(*lists.data())), ...);
}

// Every line of one object.
template <PrefetchFor kFor, class T>
void prefetch_object(const T& object) {
    prefetch_bytes<kFor>(&object, sizeof(T));
}

}  // namespace velor_utils
