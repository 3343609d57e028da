#include "velorin_hl/model/inverse_weight.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_hl::model {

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

using V6 = std::array<double, 6>;   // motion (angular; linear) or force (moment about the origin; force)
using M6 = std::array<double, 36>;  // row-major

// A link's spatial inertia about the world origin from its mass properties and world pose.
M6 world_inertia(const korvane_math::spatial::RigidBodyInertia& body, const PluckerTransform& pose, D3& com) {
    const double m = body.mass;
    Vec3 local = Vec3::zero();
    if (body.mass > 0.0f) local = (1.0f / body.mass) * body.first_moment;
    com = d3(pose.transform_point(local));
    // About the centre in the link frame (the record holds it about the origin), then turned.
    const D3 l = d3(local);
    double about_com[3][3];
    for (size_t r = 0; r < 3; ++r) {
        for (size_t k = 0; k < 3; ++k)
            about_com[r][k] = body.inertia(r, k) - m * ((r == k ? dot(l, l) : 0.0) - l[r] * l[k]);
    }
    M6 out{};
    const D3& c = com;
    for (size_t r = 0; r < 3; ++r) {
        for (size_t k = 0; k < 3; ++k) {
            double turned = 0.0;
            for (size_t i = 0; i < 3; ++i) {
                for (size_t j = 0; j < 3; ++j) turned += pose.rotation(r, i) * about_com[i][j] * pose.rotation(k, j);
            }
            out[r * 6 + k] = turned + m * ((r == k ? dot(c, c) : 0.0) - c[r] * c[k]);
        }
    }
    // m [c]× above the diagonal, its transpose below, m on the linear diagonal.
    const double cx[3][3] = {{0.0, -c[2], c[1]}, {c[2], 0.0, -c[0]}, {-c[1], c[0], 0.0}};
    for (size_t r = 0; r < 3; ++r) {
        for (size_t k = 0; k < 3; ++k) {
            out[r * 6 + 3 + k] = m * cx[r][k];
            out[(3 + r) * 6 + k] = m * cx[k][r];
        }
        out[(3 + r) * 6 + 3 + r] = m;
    }
    return out;
}

// In-place inverse of the k x k row-major matrix by Gauss-Jordan elimination with partial
// pivoting; false when it is singular.
bool invert(std::vector<double>& a, size_t k) {
    std::vector<double> inverse(k * k, 0.0);
    for (size_t i = 0; i < k; ++i) inverse[i * k + i] = 1.0;
    for (size_t col = 0; col < k; ++col) {
        size_t pivot = col;
        for (size_t r = col + 1; r < k; ++r)
            if (std::abs(a[r * k + col]) > std::abs(a[pivot * k + col])) pivot = r;
        if (!(std::abs(a[pivot * k + col]) > 0.0)) return false;
        for (size_t c = 0; c < k; ++c) {
            std::swap(a[col * k + c], a[pivot * k + c]);
            std::swap(inverse[col * k + c], inverse[pivot * k + c]);
        }
        const double scale = 1.0 / a[col * k + col];
        for (size_t c = 0; c < k; ++c) {
            a[col * k + c] *= scale;
            inverse[col * k + c] *= scale;
        }
        for (size_t r = 0; r < k; ++r) {
            if (r == col) continue;
            const double factor = a[r * k + col];
            for (size_t c = 0; c < k; ++c) {
                a[r * k + c] -= factor * a[col * k + c];
                inverse[r * k + c] -= factor * inverse[col * k + c];
            }
        }
    }
    a = std::move(inverse);
    return true;
}

// What a dof's entry of the mass matrix is measured against: for a turning dof, half the
// trace of the subtree's rotational inertia about the point of the axis (no entry exceeds it),
// for a sliding one the subtree's mass. `composite` is the subtree's inertia about the world
// origin.
double dof_scale(const M6& composite, const V6& axis, const D3& point) {
    const double m = composite[21];
    if (axis[0] == 0.0 && axis[1] == 0.0 && axis[2] == 0.0) return m;
    const D3 first_moment{composite[16], composite[5], composite[9]};  // m c, from the m [c]x block
    const double about_origin = composite[0] + composite[7] + composite[14];
    return 0.5 * (about_origin - 4.0 * dot(first_moment, point) + 2.0 * m * dot(point, point));
}

// The share of its scale that each pivot of the k x k block d keeps in its Cholesky factor;
// the smallest such share, 0 when a pivot is not positive.
double smallest_pivot_share(const std::vector<double>& d, size_t k, std::span<const double> scales) {
    std::array<double, 36> factor{};
    double smallest = 1.0;
    for (size_t a = 0; a < k; ++a) {
        for (size_t b = 0; b <= a; ++b) {
            double sum = d[a * k + b];
            for (size_t c = 0; c < b; ++c) sum -= factor[a * 6 + c] * factor[b * 6 + c];
            if (b < a) {
                factor[a * 6 + b] = sum / factor[b * 6 + b];
                continue;
            }
            if (!(sum > 0.0) || !(scales[a] > 0.0)) return 0.0;
            smallest = std::min(smallest, sum / scales[a]);
            factor[a * 6 + a] = std::sqrt(sum);
        }
    }
    return smallest;
}

// Links [first, first + count) at the initial coordinates, at rest and without gravity,
// through the articulated-body recursion in world coordinates: a unit force at a link's
// centre of mass gives the centre's acceleration, a column of J M⁻¹ Jᵀ, in time linear in
// the link's depth. The recursion's pivots are those of a block factor of the mass matrix,
// so they also tell where the matrix is singular.
class ArticulationWeights {
public:
    // `floors`, when given, holds per velocity dof a least entry its pivot is measured against.
    // With `keep_scales` every dof's entry is kept (a table of the scene's dofs): only for
    // the whole tree, as one built per articulation would make a table per free body.
    ArticulationWeights(const LowPhyScene& scene, uint64_t first, uint64_t count,
                        std::span<const PluckerTransform> poses,
                        std::span<const korvane_math::spatial::RigidBodyInertia> bodies,
                        std::span<const float> armatures, std::span<const double> floors = {},
                        bool keep_scales = false)
        : scene_(scene), first_(first), links_(count), scales_(keep_scales ? scene.num_dof_vel : 0, 0.0) {
        std::vector<M6> articulated(links_);
        for (uint64_t l = 0; l < links_; ++l) {
            D3 com{};
            if (first_ + l < bodies.size()) articulated[l] = world_inertia(bodies[first_ + l], poses[first_ + l], com);
            coms_.push_back(com);
        }
        std::vector<M6> composite = articulated;
        joints_.resize(links_);
        for (uint64_t l = links_; l-- > 0;) {
            const uint64_t link = first_ + l;
            const uint64_t j = scene.links[link].joint;
            const auto& joint = scene.joints[j];
            Joint& out = joints_[l];
            out.k = joint.dof_count();
            const size_t k = out.k;
            // A joint moves its link by at most six dofs.
            if (k > 6) {
                valid_ = false;
                return;
            }
            out.s.resize(k);
            for (size_t d = 0; d < k; ++d) {
                const auto axis = velorin_core::algorithm::forward_kinematics::world_axis(
                    poses[link], joint.type, scene.subspace_axes.data() + 6 * (joint.dof_vel_index + d));
                out.s[d] = {axis.angular[0], axis.angular[1], axis.angular[2],
                            axis.linear[0],  axis.linear[1],  axis.linear[2]};
            }
            const M6& ia = articulated[l];
            out.u.assign(k, V6{});
            for (size_t d = 0; d < k; ++d) {
                for (size_t r = 0; r < 6; ++r) {
                    for (size_t c = 0; c < 6; ++c) out.u[d][r] += ia[r * 6 + c] * out.s[d][c];
                }
            }
            out.d_inverse.assign(k * k, 0.0);
            const double armature = j < armatures.size() ? armatures[j] : 0.0;
            std::array<double, 6> scales{};
            for (size_t a = 0; a < k; ++a) {
                for (size_t b = 0; b < k; ++b) out.d_inverse[a * k + b] = dot6(out.s[a], out.u[b]);
                out.d_inverse[a * k + a] += armature;
                scales[a] = dof_scale(composite[l], out.s[a], d3(poses[link].position)) + armature;
                const uint64_t dof = joint.dof_vel_index + a;
                if (dof < scales_.size()) scales_[dof] = scales[a];
                if (dof < floors.size()) scales[a] = std::max(scales[a], floors[dof]);
            }
            if (smallest_pivot_share(out.d_inverse, k, std::span(scales).first(k)) < kPivotShare) {
                degenerate_.push_back(link);
            }
            if (!invert(out.d_inverse, k)) valid_ = false;
            const uint64_t parent = scene.parent_of(link);
            if (parent < first_) continue;
            for (size_t i = 0; i < 36; ++i) composite[parent - first_][i] += composite[l][i];
            if (!valid_) continue;
            // The parent takes the link's inertia less what its joint lets through: Iᴬ − U D⁻¹ Uᵀ.
            M6 passed = ia;
            for (size_t a = 0; a < k; ++a) {
                for (size_t b = 0; b < k; ++b) {
                    const double dab = out.d_inverse[a * k + b];
                    for (size_t r = 0; r < 6; ++r) {
                        for (size_t c = 0; c < 6; ++c) passed[r * 6 + c] -= out.u[a][r] * dab * out.u[b][c];
                    }
                }
            }
            M6& into = articulated[parent - first_];
            for (size_t i = 0; i < 36; ++i) into[i] += passed[i];
        }
    }

    // The links whose joint's pivot keeps less than kPivotShare of its dof's entry, deepest first.
    const std::vector<uint64_t>& degenerate() const { return degenerate_; }
    // Per velocity dof, the entry its pivot was measured against (floors aside); empty
    // unless kept.
    const std::vector<double>& scales() const { return scales_; }

    float weight(uint64_t link) const {
        if (!valid_ || link < first_ || link - first_ >= links_) return 0.0f;
        std::vector<uint64_t> path;  // the link, then its ancestors in the articulation
        for (uint64_t at = link; at >= first_; at = scene_.parent_of(at)) {
            path.push_back(at - first_);
            if (at == first_) break;
        }
        const D3& c = coms_[link - first_];
        double sum = 0.0;
        std::vector<std::array<double, 6>> drive(path.size());
        for (size_t axis = 0; axis < 3; ++axis) {
            // A unit force along the axis at the centre: (c × e, e).
            D3 e{};
            e[axis] = 1.0;
            const D3 moment = cross(c, e);
            V6 bias{-moment[0], -moment[1], -moment[2], -e[0], -e[1], -e[2]};
            for (size_t i = 0; i < path.size(); ++i) {
                const Joint& joint = joints_[path[i]];
                V6 passed = bias;
                for (size_t a = 0; a < joint.k; ++a) {
                    drive[i][a] = -dot6(joint.s[a], bias);
                }
                for (size_t a = 0; a < joint.k; ++a) {
                    double scaled = 0.0;
                    for (size_t b = 0; b < joint.k; ++b) scaled += joint.d_inverse[a * joint.k + b] * drive[i][b];
                    for (size_t r = 0; r < 6; ++r) passed[r] += joint.u[a][r] * scaled;
                }
                bias = passed;
            }
            V6 acceleration{};
            for (size_t i = path.size(); i-- > 0;) {
                const Joint& joint = joints_[path[i]];
                std::array<double, 6> rhs{};
                for (size_t a = 0; a < joint.k; ++a) rhs[a] = drive[i][a] - dot6(joint.u[a], acceleration);
                for (size_t a = 0; a < joint.k; ++a) {
                    double qdd = 0.0;
                    for (size_t b = 0; b < joint.k; ++b) qdd += joint.d_inverse[a * joint.k + b] * rhs[b];
                    for (size_t r = 0; r < 6; ++r) acceleration[r] += joint.s[a][r] * qdd;
                }
            }
            const D3 turn{acceleration[0], acceleration[1], acceleration[2]};
            const D3 at_centre = cross(turn, c);
            sum += acceleration[3 + axis] + at_centre[axis];
        }
        return static_cast<float>(sum / 3.0);
    }

private:
    struct Joint {
        size_t k = 0;
        std::vector<V6> s;              // the dofs' world axes
        std::vector<V6> u;              // Iᴬ S
        std::vector<double> d_inverse;  // (Sᵀ Iᴬ S + armature)⁻¹
    };

    static double dot6(const V6& a, const V6& b) {
        double sum = 0.0;
        for (size_t i = 0; i < 6; ++i) sum += a[i] * b[i];
        return sum;
    }

    const LowPhyScene& scene_;
    uint64_t first_;
    uint64_t links_;
    std::vector<D3> coms_;
    std::vector<Joint> joints_;
    bool valid_ = true;
    std::vector<uint64_t> degenerate_;
    std::vector<double> scales_;
};

}  // namespace

std::vector<float> body_inverse_weights(const velorin_core::model::Model& model, std::span<const uint64_t> links) {
    std::vector<float> out(links.size(), 0.0f);
    const auto& scene = model.get<LowPhyScene>();
    const auto& bodies = model.get<velorin_core::model::LinkInertias>().values;
    const auto* armatures = model.try_get<velorin_core::model::JointArmatures>();
    const std::span<const float> armature_values =
        armatures != nullptr ? std::span<const float>(armatures->values) : std::span<const float>();
    // A model assembled without the compiler has no authored poses: its joints' own initial coordinates.
    const std::vector<float> initial = model.try_get<apparent::ApparentModel>() != nullptr
                                           ? velorin_hl::data::compute_init_dof_pos(model)
                                           : velorin_core::data::DofKinematics::get_init_dof_pos(scene.joints);
    const auto poses = velorin_core::algorithm::forward_kinematics::get_link_transforms_from_dofpos(
        scene, initial, velor_utils::mem::mem_pool());
    const auto& owners = scene.articulations.link_to_articulation;
    std::vector<std::optional<ArticulationWeights>> built(scene.articulations.size());
    for (size_t i = 0; i < links.size(); ++i) {
        const uint64_t link = links[i];
        if (link == 0 || link >= owners.size() || owners[link] >= built.size()) continue;
        std::optional<ArticulationWeights>& articulation = built[owners[link]];
        if (!articulation) {
            const auto& owner = scene.articulations[owners[link]];
            articulation.emplace(scene, owner.link_start, owner.link_count, *poses, bodies, armature_values);
        }
        out[i] = articulation->weight(link);
    }
    return out;
}

namespace {

ArticulationWeights initial_weights(const LowPhyScene& scene,
                                    std::span<const korvane_math::spatial::RigidBodyInertia> bodies,
                                    std::span<const float> armatures, std::span<const double> floors,
                                    bool keep_scales) {
    const std::vector<float> initial = velorin_core::data::DofKinematics::get_init_dof_pos(scene.joints);
    const auto poses = velorin_core::algorithm::forward_kinematics::get_link_transforms_from_dofpos(
        scene, initial, velor_utils::mem::mem_pool());
    return ArticulationWeights(scene, 1, scene.links.size() - 1, *poses, bodies, armatures, floors, keep_scales);
}

}  // namespace

std::vector<uint64_t> degenerate_links(const LowPhyScene& scene,
                                       std::span<const korvane_math::spatial::RigidBodyInertia> bodies,
                                       std::span<const float> armatures, std::span<const double> floors) {
    if (scene.links.size() < 2) return {};
    return initial_weights(scene, bodies, armatures, floors, false).degenerate();
}

std::vector<double> dof_entry_scales(const LowPhyScene& scene,
                                     std::span<const korvane_math::spatial::RigidBodyInertia> bodies,
                                     std::span<const float> armatures) {
    if (scene.links.size() < 2) return std::vector<double>(scene.num_dof_vel, 0.0);
    return initial_weights(scene, bodies, armatures, {}, true).scales();
}

}  // namespace velorin_hl::model
