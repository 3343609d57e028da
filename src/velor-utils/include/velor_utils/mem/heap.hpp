#pragma once
// What the process and the machine hold: the bytes the C++ heap has handed
// out, and the machine's physical memory. Large requests (a batch of many
// worlds) are weighed against these before they are made, so that one too
// large is refused with its figure instead of failing half made.

#include <cstdint>

namespace velor_utils::mem {

// The bytes of every allocation the heap holds for the process now, all
// threads together (small blocks and mapped ones). The difference over a
// piece of single-threaded work is what that work keeps.
std::uint64_t heap_bytes_in_use();

// The machine's physical memory; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

}  // namespace velor_utils::mem
