#pragma once
// Ranges of the shared arrays of a set (of CSR matrices or sparse vectors) that a run of
// its records covers. Records keep their positions in the whole set, so a view of a range
// of records takes positions relative to its own first record.

#include <cstdint>

namespace algebra_sparse {

struct RecordRange {
    uint64_t begin = 0;
    uint64_t end = 0;

    uint64_t size() const { return end - begin; }
};

// From the start of the first record of the view (`base`) to the end of the run's last record.
inline RecordRange record_range(uint64_t base_start, uint64_t first_start, uint64_t last_start, uint64_t last_count) {
    return {first_start - base_start, last_start + last_count - base_start};
}

}  // namespace algebra_sparse
