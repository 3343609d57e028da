/*
 * Gives each texel of a square its position along a Hilbert curve, one quadrant per level from
 * coarse to fine, and tabulates the result row by row.
 */
#include "velor_pbr/ssao/hilbert_index.hpp"

#include <utility>

namespace velor_pbr::ssao {

uint16_t hilbert_index(uint32_t row, uint32_t column) {
    uint32_t a = row;
    uint32_t b = column;
    uint32_t index = 0;
    for (uint32_t level = kHilbertSize / 2; level > 0; level /= 2) {
        const uint32_t ra = (a & level) != 0 ? 1 : 0;
        const uint32_t rb = (b & level) != 0 ? 1 : 0;
        index += level * level * ((3 * ra) ^ rb);
        if (rb == 0) {
            if (ra == 1) {
                // Flipping against the full size also changes higher bits, but those were already
                // consumed. In a 4 x 4 square, row 3, column 0 adds 12, then 3: index 15.
                a = kHilbertSize - 1 - a;
                b = kHilbertSize - 1 - b;
            }
            std::swap(a, b);
        }
    }
    return static_cast<uint16_t>(index);
}

std::array<uint16_t, kHilbertSize * kHilbertSize> hilbert_index_table() {
    std::array<uint16_t, kHilbertSize * kHilbertSize> table{};
    for (uint32_t row = 0; row < kHilbertSize; ++row)
        for (uint32_t column = 0; column < kHilbertSize; ++column)
            table[row * kHilbertSize + column] = hilbert_index(row, column);
    return table;
}

}  // namespace velor_pbr::ssao
