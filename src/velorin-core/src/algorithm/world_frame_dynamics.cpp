#include "velorin_core/algorithm/world_frame_dynamics.hpp"

#include <optional>
#include <vector>

#include "korvane_math/rotate_symmetric.hpp"
#include "velor_utils/fatal.hpp"

namespace velorin_core::algorithm::world_frame {

namespace {

using korvane_math::cross;
using korvane_math::dot;
using korvane_math::SymMat3;
using korvane_math::Vec3;
using korvane_math::spatial::ForceVector;
using korvane_math::spatial::MotionVector;
using korvane_math::spatial::PluckerTransform;
using korvane_math::spatial::RigidBodyInertia;

// A link during the pass, in its articulation's frame.
struct LinkTerms {
    RigidBodyInertia composite;  // the link's inertia about the origin, then its subtree's
    MotionVector velocity;
    MotionVector acceleration;  // at zero joint acceleration, gravity included
    ForceVector force;          // the link's, then its subtree's
};

// A body's mass, centre of mass and rotational inertia about it, in world axes.
struct BodyInWorld {
    float mass;
    Vec3 com;  // from the articulation's origin
    SymMat3 about_com;
};

// The centre-of-mass terms of a link-frame inertia (c = h / m, Ī_c = Ī − m(|c|²·1 − c cᵀ))
// moved by the link's pose: the rotation turns Ī_c once, and no shift of it is needed.
BodyInWorld body_in_world(const RigidBodyInertia& body, const PluckerTransform& pose, const Vec3& origin) {
    const float m = body.mass;
    const Vec3& h = body.first_moment;
    Vec3 c = Vec3::zero();
    SymMat3 ic = body.inertia;
    if (m != 0.0f) {
        c = (1.0f / m) * h;
        const float hc = dot(h, c);
        ic.data[0] += h[0] * c[0] - hc;
        ic.data[1] += h[0] * c[1];
        ic.data[2] += h[0] * c[2];
        ic.data[3] += h[1] * c[1] - hc;
        ic.data[4] += h[1] * c[2];
        ic.data[5] += h[2] * c[2] - hc;
    }
    const Vec3 from_origin = pose.position - origin;
    return {m, pose.rotation * c + from_origin, korvane_math::rotate_symmetric(pose.rotation, ic)};
}

// The body's spatial inertia about the origin: Ī = Ī_c + m(|c|²·1 − c cᵀ), h = m c.
RigidBodyInertia about_origin(const BodyInWorld& body) {
    const Vec3& c = body.com;
    const Vec3 h = body.mass * c;
    const float hc = dot(h, c);
    const float* ic = body.about_com.data;
    return {SymMat3{{ic[0] + hc - h[0] * c[0], ic[1] - h[0] * c[1], ic[2] - h[0] * c[2], ic[3] + hc - h[1] * c[1],
                     ic[4] - h[1] * c[2], ic[5] + hc - h[2] * c[2]}},
            body.mass, h};
}

// The force that moves the body with velocity v and acceleration a (about the
// origin): m times the acceleration of the centre of mass, and the rate of the
// angular momentum about it (Ī_c α + ω × Ī_c ω) moved to the origin.
ForceVector momentum_rate(const BodyInWorld& body, const MotionVector& v, const MotionVector& a) {
    const Vec3& w = v.angular;
    const Vec3 com_velocity = v.linear + cross(w, body.com);
    const Vec3 com_acceleration = a.linear + cross(a.angular, body.com) + cross(w, com_velocity);
    const Vec3 f = body.mass * com_acceleration;
    const Vec3 n = body.about_com * a.angular + cross(w, body.about_com * w) + cross(body.com, f);
    return {n, f};
}

MotionVector axis_at(const float* axes, uint64_t dof) {
    const float* a = axes + 6 * dof;
    return {Vec3{{a[0], a[1], a[2]}}, Vec3{{a[3], a[4], a[5]}}};
}

float dot_axis(const float* axes, uint64_t dof, const ForceVector& f) {
    const float* a = axes + 6 * dof;
    const Vec3& n = f.angular;
    const Vec3& l = f.linear;
    return (a[0] * n[0] + a[1] * n[1] + a[2] * n[2]) + (a[3] * l[0] + a[4] * l[1] + a[5] * l[2]);
}

bool is_zero(const ForceVector& f) {
    const Vec3& n = f.angular;
    const Vec3& l = f.linear;
    return (n[0] == 0.0f) & (n[1] == 0.0f) & (n[2] == 0.0f) & (l[0] == 0.0f) & (l[1] == 0.0f) & (l[2] == 0.0f);
}

// The world axes of an articulation's dofs about its origin: (ω; v + ω × o).
void shift_axes(const float* world_axes, uint64_t dof_count, const Vec3& o, float* out) {
    for (uint64_t d = 0; d < dof_count; ++d) {
        const float* a = world_axes + 6 * d;
        float* shifted = out + 6 * d;
        const Vec3 turn = cross(Vec3{{a[0], a[1], a[2]}}, o);
        for (size_t r = 0; r < 3; ++r) {
            shifted[r] = a[r];
            shifted[3 + r] = a[3 + r] + turn[r];
        }
    }
}

// Link velocities, accelerations, inertias and forces from the root down.
void forward_pass(const model::LowPhyScene& scene, const model::Articulation& articulation,
                  const SmoothDynamicsInput& input, const float* axes, const Vec3& origin, LinkTerms* terms) {
    const uint64_t d0 = articulation.dof_start;
    const float* qd = input.dof_velocities.data() + d0;
    const uint64_t end = articulation.link_start + articulation.link_count;
    for (uint64_t i = articulation.link_start; i < end; ++i) {
        const model::Link& link = scene.links[i];
        const model::Joint& joint = scene.joints[link.joint];
        const LinkTerms& up = terms[scene.parent_of(i)];
        LinkTerms& t = terms[i];
        // Every joint has a first dof; most have no other.
        const uint64_t first = joint.dof_vel_index - d0;
        const float* s0 = axes + 6 * first;
        const float rate0 = qd[first];
        MotionVector joint_velocity{Vec3{{s0[0] * rate0, s0[1] * rate0, s0[2] * rate0}},
                                    Vec3{{s0[3] * rate0, s0[4] * rate0, s0[5] * rate0}}};
        for (uint64_t d = first + 1; d < first + joint.dof_count(); ++d) {
            const float* s = axes + 6 * d;
            const float rate = qd[d];
            for (size_t r = 0; r < 3; ++r) {
                joint_velocity.angular[r] += s[r] * rate;
                joint_velocity.linear[r] += s[3 + r] * rate;
            }
        }
        // The axes turn with the link: d/dt (S q̇) = v × S q̇ at zero joint acceleration.
        t.velocity = up.velocity + joint_velocity;
        t.acceleration = up.acceleration + korvane_math::spatial::cross_motion(t.velocity, joint_velocity);
        if (link.is_virtual) {
            t.composite = RigidBodyInertia::zero();
            t.force = ForceVector::zero();
            continue;
        }
        const PluckerTransform& pose = input.world_transforms[i];
        const BodyInWorld body = body_in_world(input.link_inertias[i], pose, origin);
        t.composite = about_origin(body);
        t.force = momentum_rate(body, t.velocity, t.acceleration);
        const ForceVector& external = input.external_forces[i];
        if (!is_zero(external)) {
            // Xᵀ·f with the pose taken about the origin.
            const Vec3 force = pose.rotation * external.linear;
            t.force.angular -= pose.rotation * external.angular + cross(pose.position - origin, force);
            t.force.linear -= force;
        }
    }
}

// Composite inertias and forces from the leaves up: the mass-matrix block and the bias forces.
void backward_pass(const model::LowPhyScene& scene, const model::Articulation& articulation, const float* axes,
                   LinkTerms* terms, float* block, float* tau) {
    const uint64_t n = articulation.dof_count;
    const uint64_t d0 = articulation.dof_start;
    const int64_t* dof_parents = articulation.dof_parents.data();
    const uint64_t start = articulation.link_start;
    for (uint64_t i = start + articulation.link_count; i-- > start;) {
        const model::Joint& joint = scene.joints[scene.links[i].joint];
        const uint64_t k = joint.dof_count();
        const uint64_t l = joint.dof_vel_index - d0;
        // The subtree below i is complete: its links come later in the table.
        LinkTerms& t = terms[i];
        const RigidBodyInertia& composite = t.composite;
        if (k == 1) {
            // Hinges and slides, most joints: one column.
            tau[l] = dot_axis(axes, l, t.force);
            const ForceVector f = composite * axis_at(axes, l);
            block[l * n + l] = dot_axis(axes, l, f);
            for (int64_t j = dof_parents[l]; j >= 0; j = dof_parents[j]) {
                const auto ancestor = static_cast<uint64_t>(j);
                const float value = dot_axis(axes, ancestor, f);
                block[ancestor * n + l] = value;
                block[l * n + ancestor] = value;
            }
        } else {
            ForceVector f[6];
            for (uint64_t b = 0; b < k; ++b) {
                tau[l + b] = dot_axis(axes, l + b, t.force);
                f[b] = composite * axis_at(axes, l + b);
            }
            for (uint64_t a = 0; a < k; ++a) {
                for (uint64_t b = 0; b < k; ++b) block[(l + a) * n + l + b] = dot_axis(axes, l + a, f[b]);
            }
            for (int64_t j = dof_parents[l]; j >= 0; j = dof_parents[j]) {
                const auto ancestor = static_cast<uint64_t>(j);
                for (uint64_t b = 0; b < k; ++b) {
                    const float value = dot_axis(axes, ancestor, f[b]);
                    block[ancestor * n + l + b] = value;
                    block[(l + b) * n + ancestor] = value;
                }
            }
        }
        const uint64_t parent = scene.parent_of(i);
        if (parent != 0) {
            terms[parent].composite += composite;
            terms[parent].force += t.force;
        }
    }
}

}  // namespace

void smooth_dynamics(const model::LowPhyScene& scene, const SmoothDynamicsInput& input,
                     const SmoothDynamicsOutput& output, velor_utils::mem::ObjectPools& pools) {
    const size_t n_links = scene.links.size();
    const uint64_t n_dofs = scene.num_dof_vel;
    if (input.link_inertias.size() < n_links || input.world_transforms.size() < n_links ||
        input.external_forces.size() < n_links || input.world_axes.size() < 6 * n_dofs ||
        input.dof_velocities.size() < n_dofs || output.bias_force.size() < n_dofs) {
        velor_utils::fatal(kInputShorterThanScene);
    }
    if (n_links <= 1) return;
    velor_utils::mem::Guard<std::vector<LinkTerms>> terms_guard = pools.take<std::vector<LinkTerms>>();
    std::vector<LinkTerms>& terms = *terms_guard;
    terms.resize(n_links);
    // The world link rests; accelerating it upwards by g stands for gravity (the same
    // spatial acceleration about any point, so about every articulation's origin).
    terms[0].velocity = MotionVector::zero();
    terms[0].acceleration = MotionVector{Vec3::zero(), -input.gravity};
    std::optional<velor_utils::mem::Guard<std::vector<float>>> shifted;

    for (const model::Articulation& articulation : scene.articulations) {
        const uint64_t n = articulation.dof_count;
        const uint64_t d0 = articulation.dof_start;
        if (articulation.link_count == 0) continue;
        if (articulation.mass_matrix_offset + n * n > output.inertia_matrix.size() ||
            articulation.dof_parents.size() < n || d0 + n > n_dofs ||
            articulation.link_start + articulation.link_count > n_links) {
            velor_utils::fatal(kInputShorterThanScene);
        }
        // Articulations rooted at the world origin (fixed arms, most often) use the world axes as they are.
        const Vec3 origin = input.world_transforms[articulation.link_start].position;
        const float* axes = input.world_axes.data() + 6 * d0;
        if ((origin[0] != 0.0f) | (origin[1] != 0.0f) | (origin[2] != 0.0f)) {
            if (!shifted) shifted.emplace(pools.take<std::vector<float>>());
            std::vector<float>& out = **shifted;
            out.resize(6 * n_dofs);
            shift_axes(axes, n, origin, out.data() + 6 * d0);
            axes = out.data() + 6 * d0;
        }
        forward_pass(scene, articulation, input, axes, origin, terms.data());
        backward_pass(scene, articulation, axes, terms.data(),
                      output.inertia_matrix.data() + articulation.mass_matrix_offset, output.bias_force.data() + d0);
    }
}

}  // namespace velorin_core::algorithm::world_frame
