/*
 * Reports a range whose end lies past the length through fatal.
 */
#include "velor_utils/slice.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace velor_utils::slice {

void range_end_out_of_range(uint64_t offset, uint64_t count, uint64_t length) {
    // Widened before adding: a 64-bit sum could wrap.
    const unsigned __int128 end = static_cast<unsigned __int128>(offset) + count;
    fatal(fmt::format(kRangeEndOutOfRange, end, length));
}

}  // namespace velor_utils::slice
