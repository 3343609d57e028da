#include "velor_utils/mem/heap.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer replaces malloc, so glibc's arenas hold nothing; its own
// allocator counts what the program holds.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace velor_utils::mem {

std::uint64_t heap_bytes_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<std::uint64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::uint64_t>(info.uordblks) + static_cast<std::uint64_t>(info.hblkhd);
#endif
}

std::uint64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace velor_utils::mem
