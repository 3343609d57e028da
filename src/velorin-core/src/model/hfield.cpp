/*
 * Walks a height field grid cell by cell along each row and yields one vertex index per call, six
 * per cell for two triangles.
 */
#include "velorin_core/model/hfield.hpp"

#include "velor_utils/fatal.hpp"

namespace velorin_core::model::hfield {

std::optional<uint64_t> TrianglesIter::next() {
    // A grid needs two vertices each way to have a cell; the last row starts none.
    if (ncol_ < 2 || nrow_ < 2 || row_ + 1 >= nrow_) return std::nullopt;
    const uint64_t i = column_;
    const uint64_t j = row_;
    // Vertices are numbered row by row. With 3 columns, the first cell yields 0, 1, 3 and then 1,
    // 4, 3.
    auto v = [this](uint64_t column, uint64_t row) { return row * ncol_ + column; };
    uint64_t out = 0;
    switch (position_) {
        case 0:
            out = v(i, j);
            break;
        case 1:
            out = v(i + 1, j);
            break;
        case 2:
            out = v(i, j + 1);
            break;
        case 3:
            out = v(i + 1, j);
            break;
        case 4:
            out = v(i + 1, j + 1);
            break;
        case 5:
            out = v(i, j + 1);
            break;
        default:
            velor_utils::fatal(kUnreachable);
    }
    if (++position_ == 6) {
        position_ = 0;
        if (++column_ + 1 >= ncol_) {
            column_ = 0;
            ++row_;
        }
    }
    return out;
}

}  // namespace velorin_core::model::hfield
