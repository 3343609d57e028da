/*
 * Solves a linear system for one articulation in place, in time linear in its links: x enters as
 * one generalized force per dof and leaves as the joint accelerations. The matrix is the
 * joint-space mass matrix with armature and the caller's extra terms on its diagonal, and it is
 * never formed. A first pass sets each link's inertia, a pass from the leaves to the root folds
 * children into parents and keeps U and D⁻¹ per dof, and a pass from the root to the leaves turns
 * these into accelerations. The passes share pooled workspace and must run in that order. On
 * false, x may already be partly overwritten.
 */
#include "velorin_core/algorithm/articulated_body.hpp"

#include <cmath>

#include "velor_utils/fatal.hpp"

namespace velorin_core::algorithm::articulated_body {

namespace {

using korvane_math::Vec3;
using korvane_math::spatial::ArticulatedBodyInertia;
using korvane_math::spatial::ForceVector;
using korvane_math::spatial::MotionVector;

// A joint has at most three dofs.
constexpr uint64_t kMaxJointDofs = 3;

// Six consecutive floats are one dof's axis, angular part first.
MotionVector axis_at(const float* s) { return {Vec3{{s[0], s[1], s[2]}}, Vec3{{s[3], s[4], s[5]}}}; }

// The inverse of a symmetric k × k pivot block (k ≤ 3, row-major in and out);
// false unless the block is positive definite.
bool invert_pivot(uint64_t k, const float* d, float* inverse) {
    if (k == 1) {
        // Written as a negated comparison so that a NaN pivot is refused too; d[0] <= 0 would let
        // it through.
        if (!(d[0] > 0.0f)) return false;
        inverse[0] = 1.0f / d[0];
        return true;
    }
    if (k == 2) {
        // Symmetry lets d[1] stand for both off-diagonal entries. For {4, 2, 2, 3} the determinant
        // is 8 and the inverse {0.375, -0.25, -0.25, 0.5}.
        const float det = d[0] * d[3] - d[1] * d[1];
        if (!(d[0] > 0.0f) || !(det > 0.0f)) return false;
        const float r = 1.0f / det;
        inverse[0] = d[3] * r;
        inverse[1] = inverse[2] = -d[1] * r;
        inverse[3] = d[0] * r;
        return true;
    }
    // Cofactors of the first row: they give the determinant and, by symmetry, the first row and
    // column of the inverse.
    const float c00 = d[4] * d[8] - d[5] * d[7];
    const float c01 = d[5] * d[6] - d[3] * d[8];
    const float c02 = d[3] * d[7] - d[4] * d[6];
    const float det = d[0] * c00 + d[1] * c01 + d[2] * c02;
    const float minor = d[0] * d[4] - d[1] * d[3];
    // Positive definite exactly when all three leading minors are positive; a positive determinant
    // alone would admit a block with two negative eigenvalues.
    if (!(d[0] > 0.0f) || !(minor > 0.0f) || !(det > 0.0f)) return false;
    const float r = 1.0f / det;
    inverse[0] = c00 * r;
    inverse[1] = inverse[3] = c01 * r;
    inverse[2] = inverse[6] = c02 * r;
    inverse[4] = (d[0] * d[8] - d[2] * d[6]) * r;
    inverse[5] = inverse[7] = (d[2] * d[3] - d[0] * d[5]) * r;
    inverse[8] = minor * r;
    return true;
}

// ia −= Σₐ Uₐ Wₐᵀ, with W = D⁻¹ U: what the joint's dofs release of the inertia.
void subtract_released(ArticulatedBodyInertia& ia, uint64_t k, const ForceVector* u, const ForceVector* w) {
    // Packed upper triangle: entry 4 is row 1, column 2. Six entries suffice because D⁻¹ is
    // symmetric, which makes the sum over the dofs symmetric even where a single term is not.
    constexpr uint64_t kRow[6] = {0, 0, 0, 1, 1, 2};
    constexpr uint64_t kCol[6] = {0, 1, 2, 1, 2, 2};
    for (uint64_t a = 0; a < k; ++a) {
        const Vec3& un = u[a].angular;
        const Vec3& uf = u[a].linear;
        const Vec3& wn = w[a].angular;
        const Vec3& wf = w[a].linear;
        for (uint64_t e = 0; e < 6; ++e) {
            ia.angular.data[e] -= un[kRow[e]] * wn[kCol[e]];
            ia.linear.data[e] -= uf[kRow[e]] * wf[kCol[e]];
        }
        // H(r, c) multiplies the linear velocity into the torque: coupling[3c + r].
        for (uint64_t c = 0; c < 3; ++c) {
            for (uint64_t r = 0; r < 3; ++r) ia.coupling[3 * c + r] -= un[r] * wf[c];
        }
    }
}

}  // namespace

bool solve_articulation(const TreeInput& input, const model::Articulation& articulation, std::span<const float> extra,
                        std::span<float> x, velor_utils::mem::ObjectPools& pools) {
    const model::LowPhyScene& scene = *input.scene;
    const uint64_t start = articulation.link_start;
    const uint64_t end = start + articulation.link_count;
    const uint64_t d0 = articulation.dof_start;
    const uint64_t n = articulation.dof_count;
    // Links, joints and axes are indexed across the scene, x and extra from the articulation's
    // first dof. With d0 = 4 and n = 3 the axes must hold 42 floats.
    if (end > scene.links.size() || end > input.local_transforms.size() || end > input.inertias.size() ||
        x.size() < n || extra.size() < n || 6 * (d0 + n) > scene.subspace_axes.size() ||
        articulation.joint_start + articulation.joint_count > input.armatures.size()) {
        velor_utils::fatal(kInputShorterThanArticulation);
    }
    const uint64_t links = articulation.link_count;
    // Every entry is written before it is read: zeroing them would be a second pass over memory
    // as large as the chain's.
    auto inertia_guard = pools.take_unzeroed<ArticulatedBodyInertia>(links);
    auto force_guard = pools.take_unzeroed<ForceVector>(links);        // bias force pᴬ, then link acceleration
    auto released_guard = pools.take_unzeroed<ForceVector>(n);         // U = Iᴬ S per dof
    // The stride is three floats per dof whatever the joint's dof count, so a one-dof joint uses
    // just the first of its row.
    auto pivot_guard = pools.take_unzeroed<float>(kMaxJointDofs * n);  // rows of D⁻¹ per dof
    std::vector<ArticulatedBodyInertia>& ia = *inertia_guard;
    std::vector<ForceVector>& bias = *force_guard;
    std::vector<ForceVector>& u = *released_guard;
    std::vector<float>& d_inverse = *pivot_guard;
    const float* axes = scene.subspace_axes.data() + 6 * d0;

    for (uint64_t i = start; i < end; ++i) {
        // A virtual link contributes no inertia of its own, only what its children pass up.
        if (scene.links[i].is_virtual) {
            ia[i - start] = ArticulatedBodyInertia::zero();
        } else {
            ia[i - start].assign_rigid(input.inertias[i]);
        }
        // Zero bias means no velocity or external force terms: the result depends linearly on x.
        bias[i - start] = ForceVector::zero();
    }

    // Leaves to root: each link's joint releases its dofs from the articulated
    // inertia, and what is left passes to the parent (children follow parents in the table).
    for (uint64_t i = end; i-- > start;) {
        const uint64_t l = i - start;
        const model::Joint& joint = scene.joints[scene.links[i].joint];
        const uint64_t k = joint.dof_count();
        const uint64_t first = joint.dof_vel_index - d0;
        if (first + k > n) velor_utils::fatal(kInputShorterThanArticulation);
        const float armature = input.armatures[scene.links[i].joint];
        float d[kMaxJointDofs * kMaxJointDofs];
        // All of the joint's U come first, since each row of D = Sᵀ U needs every one of them.
        for (uint64_t a = 0; a < k; ++a) u[first + a] = ia[l] * axis_at(axes + 6 * (first + a));
        for (uint64_t a = 0; a < k; ++a) {
            const MotionVector s = axis_at(axes + 6 * (first + a));
            for (uint64_t b = 0; b < k; ++b) d[a * k + b] = korvane_math::spatial::dot(s, u[first + b]);
            // Armature and extra act on the diagonal alone. An inertia of 2 about a hinge with
            // armature 0.5 and extra 0 gives a pivot of 2.5, so a lone link with x = 5 accelerates
            // by 2.
            d[a * k + a] += armature + extra[first + a];
            // From here until the last pass x holds the force left for the joint after its
            // descendants' bias.
            x[first + a] -= korvane_math::spatial::dot(s, bias[l]);
        }
        float inverse[kMaxJointDofs * kMaxJointDofs];
        if (!invert_pivot(k, d, inverse)) return false;
        for (uint64_t a = 0; a < k; ++a) {
            for (uint64_t b = 0; b < k; ++b) d_inverse[kMaxJointDofs * (first + a) + b] = inverse[a * k + b];
        }
        const uint64_t parent = scene.parent_of(i);
        // Link 0 is the world, which takes up no inertia or force; the pivot rows are already
        // stored for the last pass.
        if (parent == 0) continue;
        if (parent < start) velor_utils::fatal(kInputShorterThanArticulation);
        ForceVector w[kMaxJointDofs];
        ForceVector passed = bias[l];
        for (uint64_t a = 0; a < k; ++a) {
            w[a] = ForceVector::zero();
            float y = 0.0f;
            for (uint64_t b = 0; b < k; ++b) {
                w[a] += inverse[a * k + b] * u[first + b];
                y += inverse[a * k + b] * x[first + b];
            }
            // The parent feels the bias plus U D⁻¹ x, the reaction to the joint's own force.
            passed += y * u[first + a];
        }
        ArticulatedBodyInertia released = ia[l];
        subtract_released(released, k, &u[first], w);
        const korvane_math::spatial::PluckerTransform& local = input.local_transforms[i];
        // Added, not assigned, because siblings share a parent; descending order makes the sum
        // complete before the parent is visited.
        ia[parent - start] += local.transform_articulated_to_parent(released);
        bias[parent - start] += local.apply_force_transpose(passed);
    }

    // Root to leaves: each joint's accelerations from its parent's link acceleration.
    std::vector<ForceVector>& acceleration = bias;  // reused: 6 floats a link either way
    for (uint64_t i = start; i < end; ++i) {
        const uint64_t l = i - start;
        const model::Joint& joint = scene.joints[scene.links[i].joint];
        const uint64_t k = joint.dof_count();
        const uint64_t first = joint.dof_vel_index - d0;
        const uint64_t parent = scene.parent_of(i);
        // A link on the world starts from zero acceleration, so gravity does not enter here.
        MotionVector a = MotionVector::zero();
        if (parent != 0) {
            // The vector holds an acceleration under a force type; the parent's entry was replaced
            // earlier in this pass.
            const ForceVector& up = acceleration[parent - start];
            a = input.local_transforms[i].apply_motion(MotionVector{up.angular, up.linear});
        }
        float rhs[kMaxJointDofs];
        // The parent's motion already loads the joint by Uᵀ a; D⁻¹ applied to the remainder gives
        // its accelerations.
        for (uint64_t b = 0; b < k; ++b) rhs[b] = x[first + b] - korvane_math::spatial::dot(a, u[first + b]);
        float solved[kMaxJointDofs];
        for (uint64_t c = 0; c < k; ++c) {
            float value = 0.0f;
            for (uint64_t b = 0; b < k; ++b) value += d_inverse[kMaxJointDofs * (first + c) + b] * rhs[b];
            solved[c] = value;
        }
        for (uint64_t c = 0; c < k; ++c) {
            x[first + c] = solved[c];
            // Adding the joint's own motion makes this the link's full acceleration, which its
            // children read.
            a += solved[c] * axis_at(axes + 6 * (first + c));
        }
        acceleration[l] = ForceVector{a.angular, a.linear};
    }
    // The pivot tests never look at x, so a NaN or infinity in the right-hand side is caught only
    // here.
    for (uint64_t d = 0; d < n; ++d) {
        if (!std::isfinite(x[d])) return false;
    }
    return true;
}

}  // namespace velorin_core::algorithm::articulated_body
