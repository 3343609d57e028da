#include "morton_octree/builder.hpp"

namespace morton_octree {

bool is_face_neighbor(const GridBox& a, const GridBox& b, size_t axis, bool positive) {
    const bool touching = positive ? a.max[axis] == b.min[axis] : a.min[axis] == b.max[axis];
    if (!touching) return false;
    for (size_t other = 0; other < 3; ++other) {
        if (other == axis) continue;
        if (!(b.min[other] < a.max[other] && a.min[other] < b.max[other])) return false;
    }
    return true;
}

}  // namespace morton_octree
