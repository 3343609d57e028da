/*
 * Turns the world-frame force, torque and lever sums kept for each link into one link-frame force,
 * which joins the link's external forces.
 */
#include "velorin_core/pipeline/forward/resolve_world_forces.hpp"

namespace velorin_core::pipeline::forward {

using korvane_math::Vec3;

void resolve_world_forces(data::DynamicsData& dynamics, const data::GlobalTransforms& transforms) {
    if (!dynamics.has_world_force) return;
    for (size_t link = 0; link < dynamics.world_forces.size(); ++link) {
        auto& entry = dynamics.world_forces[link];
        if (entry.force == Vec3::zero() && entry.torque == Vec3::zero() && entry.lever == korvane_math::Mat3::zero()) {
            continue;
        }
        const korvane_math::Mat3& r = model::checked(transforms.transforms, link).rotation;
        // Σₖ (Σ fₖ P) × Rᵀeₖ, where Rᵀeₖ is row k of R.
        Vec3 moment = korvane_math::transpose_mul(r, entry.torque);
        // With R the identity, a force of 2 along x at P = (0, 1, 0) gives lever column 0 = (0, 2,
        // 0), crossed with (1, 0, 0): moment (0, 0, -2).
        for (size_t k = 0; k < 3; ++k) {
            const Vec3 lever{{entry.lever(0, k), entry.lever(1, k), entry.lever(2, k)}};
            moment = moment + korvane_math::cross(lever, Vec3{{r(k, 0), r(k, 1), r(k, 2)}});
        }
        dynamics.add_external_force(link, {moment, korvane_math::transpose_mul(r, entry.force)});
        // Left in place, the entry would be added again once another force raises the flag.
        entry = {};
    }
    dynamics.has_world_force = false;
}

}  // namespace velorin_core::pipeline::forward
