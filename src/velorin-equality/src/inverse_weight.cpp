/*
 * Computes how readily a force at a link's centre of mass moves it while the joints of its
 * articulation respond: the mean over the three world directions of the diagonal of J·M⁻¹·Jᵀ. The
 * poses come from the initial joint coordinates, so the weights describe that pose alone.
 * body_inverse_weights builds an ArticulationWeights the first time an articulation is needed and
 * reuses it for further links. Its constructor gathers the axes, sums the mass matrix and factors
 * it, in that order, since each step reads the one before.
 */
#include "velorin_equality/inverse_weight.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velorin_equality {

namespace {

using korvane_math::Vec3;
using korvane_math::spatial::PluckerTransform;
using velorin_core::model::LowPhyScene;
using D3 = std::array<double, 3>;

D3 d3(const Vec3& v) { return {v[0], v[1], v[2]}; }
D3 cross(const D3& a, const D3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A dof's world axis: angular part and the velocity it gives the world origin.
struct Axis {
    D3 angular;
    D3 linear;
    // Velocity of a world point per unit speed of the dof: the origin's velocity plus angular ×
    // point.
    D3 at(const D3& point) const {
        const D3 w = cross(angular, point);
        return {linear[0] + w[0], linear[1] + w[1], linear[2] + w[2]};
    }
};

// A link's mass, centre and rotational inertia about the centre, in the world.
struct WorldBody {
    double mass = 0.0;
    D3 com{};
    std::array<D3, 3> inertia{};  // rows
};

WorldBody world_body(const korvane_math::spatial::RigidBodyInertia& body, const PluckerTransform& pose) {
    WorldBody out;
    out.mass = body.mass;
    Vec3 local = Vec3::zero();
    // A massless body has no centre to divide out, so its centre stays at the link origin.
    if (body.mass > 0.0f) local = (1.0f / body.mass) * body.first_moment;
    out.com = d3(pose.transform_point(local));
    // About the centre in the link frame (the record holds it about the origin), then turned.
    const D3 c = d3(local);
    std::array<D3, 3> about_com{};
    for (size_t r = 0; r < 3; ++r) {
        for (size_t k = 0; k < 3; ++k) {
            // Parallel axis theorem, run backwards. With mass 2 and c = (0.5, 0, 0), it takes 0.5
            // off the yy and zz entries and nothing off xx.
            about_com[r][k] = body.inertia(r, k) - out.mass * ((r == k ? dot(c, c) : 0.0) - c[r] * c[k]);
        }
    }
    for (size_t r = 0; r < 3; ++r) {
        for (size_t k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (size_t i = 0; i < 3; ++i) {
                // R·I·Rᵀ, entry by entry, turns the tensor into world axes.
                for (size_t j = 0; j < 3; ++j) sum += pose.rotation(r, i) * about_com[i][j] * pose.rotation(k, j);
            }
            out.inertia[r][k] = sum;
        }
    }
    return out;
}

// In-place lower Cholesky factor of the n x n row-major matrix; false when not positive definite.
bool cholesky(std::vector<double>& m, size_t n) {
    for (size_t j = 0; j < n; ++j) {
        double diagonal = m[j * n + j];
        for (size_t k = 0; k < j; ++k) diagonal -= m[j * n + k] * m[j * n + k];
        // Written as a negation so that a NaN pivot is refused as well as a zero or negative one.
        if (!(diagonal > 0.0)) return false;
        const double root = std::sqrt(diagonal);
        m[j * n + j] = root;
        for (size_t i = j + 1; i < n; ++i) {
            double value = m[i * n + j];
            for (size_t k = 0; k < j; ++k) value -= m[i * n + k] * m[j * n + k];
            // Entries above the diagonal keep their old values; inverse_quadratic reads the lower
            // triangle alone.
            m[i * n + j] = value / root;
        }
    }
    return true;
}

// xᵀ M⁻¹ x = |L⁻¹ x|² for the factor L.
double inverse_quadratic(const std::vector<double>& factor, size_t n, std::vector<double>& x) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double value = x[i];
        for (size_t k = 0; k < i; ++k) value -= factor[i * n + k] * x[k];
        // Forward substitution overwrites x with L⁻¹x, so a caller must refill it before the next
        // call. For M = [4] the factor is [2], and x = [4] becomes [2], giving 4 = 16 / 4.
        x[i] = value / factor[i * n + i];
        sum += x[i] * x[i];
    }
    return sum;
}

// One articulation at the initial coordinates: its dofs' world axes, the dofs
// on each link's path, and the factor of its mass matrix.
class ArticulationWeights {
public:
    // The scene, the articulation and the poses are held by reference, so they must outlive this
    // object; the bodies and armatures are read during construction only.
    ArticulationWeights(const LowPhyScene& scene, const velorin_core::model::Articulation& articulation,
                        std::span<const PluckerTransform> poses,
                        std::span<const korvane_math::spatial::RigidBodyInertia> bodies,
                        std::span<const float> armatures)
        : scene_(scene), articulation_(articulation), poses_(poses), n_(articulation.dof_count) {
        axes_.resize(n_);
        for (uint64_t link = first(); link < end(); ++link) {
            const auto& joint = scene.joints[scene.links[link].joint];
            for (uint64_t d = joint.dof_vel_index; d < joint.dof_vel_index + joint.dof_count(); ++d) {
                const auto axis = velorin_core::algorithm::forward_kinematics::world_axis(
                    poses[link], joint.type, scene.subspace_axes.data() + 6 * d);
                // Scene tables use global dof numbers, whereas axes_ and the matrix count from the
                // articulation's first dof. With dof_start = 6, global dof 7 is stored at 1.
                axes_[d - articulation.dof_start] = {d3(axis.angular), d3(axis.linear)};
            }
        }
        factor_.assign(n_ * n_, 0.0);
        std::vector<uint64_t> path;
        for (uint64_t link = first(); link < end(); ++link) {
            if (link >= bodies.size()) continue;
            const WorldBody body = world_body(bodies[link], poses[link]);
            path_dofs(link, path);
            // A link adds to M just for pairs of dofs that both move it: mass times the dot
            // product of the two centre velocities, plus the angular part through the inertia.
            // Both orders of a pair are visited, which fills the matrix symmetrically.
            for (uint64_t i : path) {
                const D3 vi = axes_[i].at(body.com);
                const D3& wi = axes_[i].angular;
                for (uint64_t j : path) {
                    const D3 vj = axes_[j].at(body.com);
                    const D3& wj = axes_[j].angular;
                    const D3 iwj{dot(body.inertia[0], wj), dot(body.inertia[1], wj), dot(body.inertia[2], wj)};
                    factor_[i * n_ + j] += body.mass * dot(vi, vj) + dot(wi, iwj);
                }
            }
        }
        for (uint64_t link = first(); link < end(); ++link) {
            const uint64_t j = scene.links[link].joint;
            const float armature = j < armatures.size() ? armatures[j] : 0.0f;
            const auto& joint = scene.joints[j];
            for (uint64_t d = joint.dof_vel_index; d < joint.dof_vel_index + joint.dof_count(); ++d) {
                // A stride of n_ + 1 steps along the diagonal: with n_ = 3, local dof 1 lands on
                // index 4, row 1 and column 1. Armature must be added before the factorization
                // below, which works in place.
                factor_[(d - articulation.dof_start) * (n_ + 1)] += armature;
            }
        }
        factored_ = cholesky(factor_, n_);
    }

    // For a single free body of mass 2 without armature, each direction gives 1/2 and so does the
    // mean. The result is 0 when the mass matrix could not be factored or the link has no inertia
    // record.
    float weight(uint64_t link, std::span<const korvane_math::spatial::RigidBodyInertia> bodies) const {
        if (!factored_ || link >= bodies.size()) return 0.0f;
        const D3 com = world_body(bodies[link], poses_[link]).com;
        std::vector<uint64_t> path;
        path_dofs(link, path);
        std::vector<double> row(n_);
        double sum = 0.0;
        for (size_t r = 0; r < 3; ++r) {
            // The previous direction's solve has overwritten the row, and dofs off the path must
            // be zero.
            std::fill(row.begin(), row.end(), 0.0);
            for (uint64_t d : path) row[d] = axes_[d].at(com)[r];
            sum += inverse_quadratic(factor_, n_, row);
        }
        return static_cast<float>(sum / 3.0);
    }

private:
    uint64_t first() const { return articulation_.link_start; }
    uint64_t end() const { return articulation_.link_start + articulation_.link_count; }

    // The articulation's dofs (counted from its first) that move the link.
    void path_dofs(uint64_t link, std::vector<uint64_t>& out) const {
        out.clear();
        // Walks from the link up to the articulation's first link, so the dofs come out grouped by
        // joint, nearest joint first, not in ascending order.
        for (uint64_t at = link; at >= first() && at < end(); at = scene_.parent_of(at)) {
            const auto& joint = scene_.joints[scene_.links[at].joint];
            for (uint64_t d = 0; d < joint.dof_count(); ++d) {
                out.push_back(joint.dof_vel_index + d - articulation_.dof_start);
            }
            // Stops before asking for the parent of the articulation's first link.
            if (at == first()) break;
        }
    }

    const LowPhyScene& scene_;
    const velorin_core::model::Articulation& articulation_;
    std::span<const PluckerTransform> poses_;
    uint64_t n_;
    std::vector<Axis> axes_;
    std::vector<double> factor_;
    // Stays false when the mass matrix is not positive definite, which makes weight() return 0.
    bool factored_ = false;
};

}  // namespace

// The result lines up with `links`, duplicates included. An entry stays 0 for link 0 and for a
// link without an articulation in the table, and weighted() leaves a law unchanged for such a
// weight.
std::vector<float> body_inverse_weights(const velorin_core::model::Model& model, std::span<const uint64_t> links) {
    std::vector<float> out(links.size(), 0.0f);
    const auto& scene = model.get<LowPhyScene>();
    const auto& bodies = model.get<velorin_core::model::LinkInertias>().values;
    const auto* armatures = model.try_get<velorin_core::model::JointArmatures>();
    // Without the armature component the span is empty, and the constructor then takes each
    // armature as 0.
    const std::span<const float> armature_values =
        armatures != nullptr ? std::span<const float>(armatures->values) : std::span<const float>();
    const std::vector<float> initial = velorin_hl::data::compute_init_dof_pos(model);
    const auto poses = velorin_core::algorithm::forward_kinematics::get_link_transforms_from_dofpos(
        scene, initial, velor_utils::mem::mem_pool());
    const auto& owners = scene.articulations.link_to_articulation;
    // One slot per articulation, filled on demand, so links that share one also share its
    // factorization. Declared after `poses`, the slots are destroyed before the transforms they
    // point into.
    std::vector<std::optional<ArticulationWeights>> built(scene.articulations.size());
    for (size_t i = 0; i < links.size(); ++i) {
        const uint64_t link = links[i];
        if (link == 0 || link >= owners.size() || owners[link] >= built.size()) continue;
        std::optional<ArticulationWeights>& articulation = built[owners[link]];
        if (!articulation) {
            articulation.emplace(scene, scene.articulations[owners[link]], *poses, bodies, armature_values);
        }
        out[i] = articulation->weight(link, bodies);
    }
    return out;
}

}  // namespace velorin_equality
