/*
 * Splits an image into a grid of equal tiles, numbered row by row; create() refuses grids whose
 * tiles would be empty, so tile() can divide freely.
 */
#include "velor_pbr/outputs/batched_camera.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace velor_pbr::outputs {

velor_utils::Result<BatchedCamera> BatchedCamera::create(uint32_t columns, uint32_t rows, uint32_t width,
                                                         uint32_t height) {
    // Tile indices are 32-bit: a grid of more tiles cannot be addressed.
    if (rows == 0 || columns == 0 || width / columns == 0 || height / rows == 0 ||
        uint64_t{rows} * columns > UINT32_MAX) {
        return velor_utils::error(fmt::format(fmt::runtime(kBadBatchGrid), columns, rows, width, height));
    }
    return BatchedCamera(columns, rows, width, height);
}

// With 4 columns and 2 rows on 640x480, tile 5 is at (160, 240), sized 160x240. Division rounds
// down, so leftover pixels belong to no tile.
Tile BatchedCamera::tile(uint32_t k) const {
    const uint32_t w = width_ / columns_;
    const uint32_t h = height_ / rows_;
    return {(k % columns_) * w, (k / columns_) * h, w, h};
}

}  // namespace velor_pbr::outputs
