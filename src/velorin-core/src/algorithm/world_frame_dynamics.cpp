#include "velorin_core/algorithm/world_frame_dynamics.hpp"

#include "velor_utils/fatal.hpp"

namespace velorin_core::algorithm::world_frame {

namespace {

using korvane_math::Vec3;
using korvane_math::spatial::ForceVector;
using korvane_math::spatial::MotionVector;
using korvane_math::spatial::PluckerTransform;
using korvane_math::spatial::RigidBodyInertia;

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

// The link's pose with its position taken from the origin: the same frame about another point.
PluckerTransform about(const PluckerTransform& pose, const Vec3& origin) {
    PluckerTransform shifted = pose;
    shifted.position = pose.position - origin;
    return shifted;
}

}  // namespace

void articulation_origins(const model::LowPhyScene& scene, std::span<const PluckerTransform> world_transforms,
                          std::vector<Vec3>& origins) {
    const size_t n_links = scene.links.size();
    if (world_transforms.size() < n_links) velor_utils::fatal(kInputShorterThanScene);
    origins.assign(n_links, Vec3::zero());
    for (const model::Articulation& articulation : scene.articulations) {
        const uint64_t start = articulation.link_start;
        const uint64_t end = start + articulation.link_count;
        if (end > n_links) velor_utils::fatal(kInputShorterThanScene);
        if (start == end) continue;
        const Vec3 root = world_transforms[start].position;
        for (uint64_t i = start; i < end; ++i) origins[i] = root;
    }
}

void world_inertias(const model::LowPhyScene& scene, const model::LinkInertias& link_inertias,
                    std::span<const PluckerTransform> world_transforms, std::span<const Vec3> origins,
                    std::vector<RigidBodyInertia>& out) {
    const size_t n_links = scene.links.size();
    if (link_inertias.values.size() < n_links || world_transforms.size() < n_links || origins.size() < n_links) {
        velor_utils::fatal(kInputShorterThanScene);
    }
    out.resize(n_links);
    if (n_links > 0) out[0] = RigidBodyInertia::zero();
    for (size_t i = 1; i < n_links; ++i) {
        out[i] = scene.links[i].is_virtual
                     ? RigidBodyInertia::zero()
                     : about(world_transforms[i], origins[i]).transform_rigid_to_parent(link_inertias.values[i]);
    }
}

void axes_about_origins(const model::LowPhyScene& scene, std::span<const float> world_axes,
                        std::span<const Vec3> origins, std::vector<float>& out) {
    if (world_axes.size() < 6 * scene.num_dof_vel || origins.size() < scene.links.size()) {
        velor_utils::fatal(kInputShorterThanScene);
    }
    out.resize(6 * scene.num_dof_vel);
    // An articulation's dofs are one run and share its origin.
    for (const model::Articulation& articulation : scene.articulations) {
        const uint64_t end = articulation.dof_start + articulation.dof_count;
        if (end > scene.num_dof_vel) velor_utils::fatal(kInputShorterThanScene);
        const Vec3 o = articulation.link_count == 0 ? Vec3::zero() : origins[articulation.link_start];
        for (uint64_t d = articulation.dof_start; d < end; ++d) {
            const float* a = world_axes.data() + 6 * d;
            float* shifted = out.data() + 6 * d;
            const Vec3 turn = korvane_math::cross(Vec3{{a[0], a[1], a[2]}}, o);
            for (size_t r = 0; r < 3; ++r) {
                shifted[r] = a[r];
                shifted[3 + r] = a[3 + r] + turn[r];
            }
        }
    }
}

void mass_matrix(const model::LowPhyScene& scene, std::span<const RigidBodyInertia> inertias,
                 std::span<const float> axes_about_origin, std::span<float> inertia_matrix,
                 velor_utils::mem::ObjectPools& pools) {
    const size_t n_links = scene.links.size();
    if (inertias.size() < n_links || axes_about_origin.size() < 6 * scene.num_dof_vel) {
        velor_utils::fatal(kInputShorterThanScene);
    }
    velor_utils::mem::Guard<std::vector<RigidBodyInertia>> composite_guard =
        pools.take<std::vector<RigidBodyInertia>>();
    std::vector<RigidBodyInertia>& composite = *composite_guard;
    composite.assign(inertias.begin(), inertias.begin() + static_cast<std::ptrdiff_t>(n_links));
    const float* axes = axes_about_origin.data();

    for (const model::Articulation& articulation : scene.articulations) {
        const uint64_t n = articulation.dof_count;
        const uint64_t d0 = articulation.dof_start;
        const uint64_t start = articulation.link_start;
        const uint64_t end = start + articulation.link_count;
        if (articulation.mass_matrix_offset + n * n > inertia_matrix.size() || articulation.dof_parents.size() < n ||
            end > n_links) {
            velor_utils::fatal(kInputShorterThanScene);
        }
        float* block = inertia_matrix.data() + articulation.mass_matrix_offset;
        const int64_t* dof_parents = articulation.dof_parents.data();
        const float* articulation_axes = axes + 6 * d0;

        for (uint64_t i = end; i-- > start;) {
            const model::Joint& joint = scene.joints[scene.links[i].joint];
            const uint64_t k = joint.dof_count();
            const uint64_t l = joint.dof_vel_index - d0;
            // The composite of the subtree below i is complete: its children come later in the table.
            if (k == 1) {
                // Hinges and slides, most joints: one column.
                const ForceVector f = composite[i] * axis_at(articulation_axes, l);
                block[l * n + l] = dot_axis(articulation_axes, l, f);
                for (int64_t j = dof_parents[l]; j >= 0; j = dof_parents[j]) {
                    const auto ancestor = static_cast<uint64_t>(j);
                    const float value = dot_axis(articulation_axes, ancestor, f);
                    block[ancestor * n + l] = value;
                    block[l * n + ancestor] = value;
                }
            } else {
                ForceVector f[6];
                for (uint64_t b = 0; b < k; ++b) f[b] = composite[i] * axis_at(articulation_axes, l + b);
                for (uint64_t a = 0; a < k; ++a) {
                    for (uint64_t b = 0; b < k; ++b)
                        block[(l + a) * n + l + b] = dot_axis(articulation_axes, l + a, f[b]);
                }
                for (int64_t j = dof_parents[l]; j >= 0; j = dof_parents[j]) {
                    const auto ancestor = static_cast<uint64_t>(j);
                    for (uint64_t b = 0; b < k; ++b) {
                        const float value = dot_axis(articulation_axes, ancestor, f[b]);
                        block[ancestor * n + l + b] = value;
                        block[(l + b) * n + ancestor] = value;
                    }
                }
            }
            const uint64_t parent = scene.parent_of(i);
            if (parent != 0) composite[parent] += composite[i];
        }
    }
}

void bias_forces(const model::LowPhyScene& scene, const BiasForceInput& input, std::vector<float>& joint_forces,
                 velor_utils::mem::ObjectPools& pools) {
    const size_t n_links = scene.links.size();
    if (input.inertias.size() < n_links || input.axes.size() < 6 * scene.num_dof_vel ||
        input.dof_velocities.size() < scene.num_dof_vel || input.world_transforms.size() < n_links ||
        input.external_forces.size() < n_links || input.origins.size() < n_links) {
        velor_utils::fatal(kInputShorterThanScene);
    }
    joint_forces.resize(scene.num_dof_vel);
    if (n_links == 0) return;
    velor_utils::mem::Guard<std::vector<MotionVector>> velocity_guard = pools.take<std::vector<MotionVector>>();
    velor_utils::mem::Guard<std::vector<MotionVector>> acceleration_guard = pools.take<std::vector<MotionVector>>();
    velor_utils::mem::Guard<std::vector<ForceVector>> force_guard = pools.take<std::vector<ForceVector>>();
    std::vector<MotionVector>& velocity = *velocity_guard;
    std::vector<MotionVector>& acceleration = *acceleration_guard;
    std::vector<ForceVector>& force = *force_guard;
    velocity.resize(n_links);
    acceleration.resize(n_links);
    force.resize(n_links);
    const float* axes = input.axes.data();
    const float* qd = input.dof_velocities.data();

    // The world link rests; accelerating it upwards by g stands for gravity (the same
    // spatial acceleration about any point, so about every articulation's origin).
    velocity[0] = MotionVector::zero();
    acceleration[0] = MotionVector{Vec3::zero(), -input.gravity};
    for (size_t i = 1; i < n_links; ++i) {
        const model::Link& link = scene.links[i];
        const model::Joint& joint = scene.joints[link.joint];
        const uint64_t parent = scene.parent_of(i);
        // Every joint has a first dof; most have no other.
        const uint64_t first = joint.dof_vel_index;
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
        const MotionVector v = velocity[parent] + joint_velocity;
        const MotionVector a = acceleration[parent] + korvane_math::spatial::cross_motion(v, joint_velocity);
        velocity[i] = v;
        acceleration[i] = a;
        if (link.is_virtual) {
            force[i] = ForceVector::zero();
            continue;
        }
        const RigidBodyInertia& inertia = input.inertias[i];
        ForceVector f = inertia * a + korvane_math::spatial::cross_force(v, inertia * v);
        const ForceVector& external = input.external_forces[i];
        if (!is_zero(external))
            f = f - about(input.world_transforms[i], input.origins[i]).apply_force_transpose(external);
        force[i] = f;
    }
    float* tau = joint_forces.data();
    for (size_t i = n_links; i-- > 1;) {
        const model::Joint& joint = scene.joints[scene.links[i].joint];
        const ForceVector& f = force[i];
        const uint64_t first = joint.dof_vel_index;
        tau[first] = dot_axis(axes, first, f);
        for (uint64_t d = first + 1; d < first + joint.dof_count(); ++d) tau[d] = dot_axis(axes, d, f);
        const uint64_t parent = scene.parent_of(i);
        if (parent != 0) force[parent] += f;
    }
}

}  // namespace velorin_core::algorithm::world_frame
