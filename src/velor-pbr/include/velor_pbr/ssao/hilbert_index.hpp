#pragma once
// The Hilbert index lookup that seeds the ambient-occlusion sampling noise:
// 64 x 64 texels, row after row, a permutation of 0..4095.

#include <array>
#include <cstdint>

namespace velor_pbr::ssao {

inline constexpr uint32_t kHilbertSize = 64;

// Index of the texel in `row`, `column` (both below 64) along the curve.
uint16_t hilbert_index(uint32_t row, uint32_t column);

// The whole table as the r16uint texture holds it.
std::array<uint16_t, kHilbertSize * kHilbertSize> hilbert_index_table();

}  // namespace velor_pbr::ssao
