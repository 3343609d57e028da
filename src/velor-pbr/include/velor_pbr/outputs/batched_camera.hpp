#pragma once
// The tiles of one batch target: columns x rows tiles of equal size, row
// after row, tile k showing world k. A tile is the target's size divided by
// the grid, rounded down; the remainder at the right and bottom stays unused.

#include <cstdint>
#include <string_view>

#include "velor_utils/result.hpp"

namespace velor_pbr::outputs {

inline constexpr std::string_view kBadBatchGrid =
    "a batch grid of {} x {} tiles over {}x{} pixels has an empty tile or too many tiles";

struct Tile {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

class BatchedCamera {
public:
    // Refuses zero rows or columns, a target too small for one pixel a tile
    // and more tiles than 32-bit indices reach.
    static velor_utils::Result<BatchedCamera> create(uint32_t columns, uint32_t rows, uint32_t width,
                                                     uint32_t height);

    uint32_t rows() const { return rows_; }
    uint32_t columns() const { return columns_; }
    uint32_t tile_count() const { return rows_ * columns_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    Tile tile(uint32_t k) const;

private:
    BatchedCamera(uint32_t columns, uint32_t rows, uint32_t width, uint32_t height)
        : columns_(columns), rows_(rows), width_(width), height_(height) {}

    uint32_t columns_;
    uint32_t rows_;
    uint32_t width_;
    uint32_t height_;
};

}  // namespace velor_pbr::outputs
