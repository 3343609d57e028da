#include "velor_pbr/outputs/batched_camera.hpp"

#include <fmt/format.h>

namespace velor_pbr::outputs {

velor_utils::Result<BatchedCamera> BatchedCamera::create(uint32_t columns, uint32_t rows, uint32_t width,
                                                         uint32_t height) {
    if (rows == 0 || columns == 0 || width / columns == 0 || height / rows == 0) {
        return velor_utils::error(fmt::format(fmt::runtime(kBadBatchGrid), columns, rows, width, height));
    }
    return BatchedCamera(columns, rows, width, height);
}

Tile BatchedCamera::tile(uint32_t k) const {
    const uint32_t w = width_ / columns_;
    const uint32_t h = height_ / rows_;
    return {(k % columns_) * w, (k / columns_) * h, w, h};
}

}  // namespace velor_pbr::outputs
