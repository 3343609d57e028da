/*
 * Advances joint positions by one explicit Euler step, pos += dt * vel, writing the result back
 * into the caller's span. When the joint set has a Euclidean run and the links match it one to one
 * beyond link 0, the whole step is a single lane-wise pass; otherwise a loop over the links picks
 * the update by joint type. Ball joints go through a quaternion step that renormalizes its result.
 */
#include "velorin_core/pipeline/constraints/integrate.hpp"
#include "velorin_core/model/checked.hpp"

#include <cmath>

#include "fmt/format.h"
#include "korvane_math/lane_arrays.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/slice.hpp"

namespace velorin_core::pipeline::constraints {

namespace {

// The derivative is half of q * (w, 0), with w multiplied on the right, so w is read in the
// rotated body's own frame. From q = (0, 0, 0, 1) with w = (0, 0, 2) and dt = 0.1, dz is 1, the
// sum is (0, 0, 0.1, 1), and dividing by about 1.005 gives z near 0.0995.
void integrate_ball(std::span<float, 4> q, std::span<const float, 3> w, float dt) {
    // Copied first because q is overwritten below while the sums still need the old components.
    const float x = q[0], y = q[1], z = q[2], s = q[3];
    const float dx = (s * w[0] - z * w[1] + y * w[2]) / 2.0f;
    const float dy = (z * w[0] + s * w[1] - x * w[2]) / 2.0f;
    const float dz = (-y * w[0] + x * w[1] + s * w[2]) / 2.0f;
    const float ds = -(x * w[0] + y * w[1] + z * w[2]) / 2.0f;
    q[0] = x + dt * dx;
    q[1] = y + dt * dy;
    q[2] = z + dt * dz;
    q[3] = s + dt * ds;
    const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // A zero-length result cannot come from a unit quaternion and a finite
    // step; it is left as it is rather than turned into NaN.
    if (norm > 0.0f) {
        for (float& component : q) component /= norm;
    }
}

}  // namespace

void integrate_position(std::span<const model::Link> links, const model::JointSet& joints, std::span<const float> vel,
                        std::span<float> pos, float dt) {
    if (links.empty()) velor_utils::fatal(kNoLinks);
    if (const uint64_t run = joints.euclidean_run; run > 0 && links.size() == joints.size() + 1) {
        // Hinges, slides and translations only, each coordinate its dof's: one run.
        velor_utils::slice::check(0, run, pos.size());
        velor_utils::slice::check(0, run, vel.size());
        korvane_math::lane_arrays::set_entries(
            pos.first(run), [dt](korvane_math::F32x4 p, korvane_math::F32x4 v) { return p + dt * v; }, pos, vel);
        return;
    }
    // Link 0 is skipped, so its joint is never advanced here.
    for (size_t l = 1; l < links.size(); ++l) {
        const model::Joint& joint = model::checked(joints.joints, links[l].joint);
        const uint64_t p = joint.dof_pos_index;
        const uint64_t v = joint.dof_vel_index;
        switch (joint.type) {
            case model::JointType::Hinge:
            case model::JointType::Slide:
                // One dof: the general loop below costs several times this in set-up.
                velor_utils::slice::check(p, 1, pos.size());
                velor_utils::slice::check(v, 1, vel.size());
                pos[p] += dt * vel[v];
                break;
            case model::JointType::T3:
                velor_utils::slice::check(p, 3, pos.size());
                velor_utils::slice::check(v, 3, vel.size());
                for (uint64_t k = 0; k < 3; ++k) pos[p + k] += dt * vel[v + k];
                break;
            // A ball takes four position entries but three velocity entries, so p and v drift
            // apart after it: a hinge following a ball at 0 could have p = 4 and v = 3.
            case model::JointType::R3:
                velor_utils::slice::check(p, 4, pos.size());
                velor_utils::slice::check(v, 3, vel.size());
                integrate_ball(pos.subspan(p).first<4>(), vel.subspan(v).first<3>(), dt);
                break;
        }
    }
}

}  // namespace velorin_core::pipeline::constraints
