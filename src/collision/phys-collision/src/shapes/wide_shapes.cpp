#include "phys_collision/shapes/wide_shapes.hpp"

namespace phys_collision {

SupportPoints TriangleVertices::support_point_local(const Vec3x4& direction) const {
    const F32x4 da = korvane_math::dot(a, direction);
    const F32x4 db = korvane_math::dot(b, direction);
    const F32x4 dc = korvane_math::dot(c, direction);
    // A later vertex wins only when strictly farther, or when the best so far is NaN and it is not.
    const Mask4 take_b = (db > da) | (korvane_math::is_nan(da) & ~korvane_math::is_nan(db));
    const F32x4 best_ab = korvane_math::select(take_b, db, da);
    const Vec3x4 point_ab = korvane_math::select(take_b, b, a);
    const Mask4 take_c = (dc > best_ab) | (korvane_math::is_nan(best_ab) & ~korvane_math::is_nan(dc));
    return SupportPoints{korvane_math::select(take_c, c, point_ab), U32x4{0, 0, 0, 0}};
}

}  // namespace phys_collision
