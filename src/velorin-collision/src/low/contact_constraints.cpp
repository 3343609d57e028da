#include "velorin_collision/low/contact_constraints.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "korvane_math/lane3.hpp"
#include "korvane_math/wide.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_broadphase/pair_filter.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/surface_vel.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/math/orthogonal.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/buffer.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/jacobi.hpp"
#include "velorin_core/pipeline/constraints/ranged_force.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"
#include "velorin_core/pipeline/union/union_context.hpp"
#include "velorin_hl/model/inverse_weight.hpp"

namespace velorin_collision::low {

namespace {

namespace constraints = velorin_core::pipeline::constraints;
namespace solver = velorin_core::algorithm::impulse_method::solver::constraint;
using korvane_math::Vec3;
using velorin_core::model::LowPhyScene;

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Friction rows are slightly soft: this is added to their inverse effective mass.
constexpr float kFrictionSoftness = 0.001f;

// A hard contact keeps this much depth without being pushed out. Pushed out to zero depth it
// rested where every rounding took it out of contact and back: each return was an impact, and
// the erp's push-out stayed in the stack as velocity, so stacks chattered and crept.
constexpr float kHardRestingDepth = 1e-4f;

// A hard contact's rows yield by this fraction of its bodies' inverse weights. Rigid, the four
// corners of a box rested anywhere within their resting depth, so a box tilted freely inside
// it until one edge left contact and it dropped onto the other: at long steps each drop was an
// impact the stack could not absorb (12 boxes fell at 10 ms). Yielding, every loaded corner
// settles to the resting depth and the box levels; a stack of 12 sinks 0.5 mm a contact at
// 10 ms, 0.1 mm at 2 ms.
constexpr float kHardCompliance = 0.025f;

bool is_hard(const velorin_core::model::ForceDesc& force) {
    return force.force_type == static_cast<int32_t>(velorin_core::model::ForceType::Hard);
}

// The distance a contact's force law corrects: a hard contact's penetration less its resting
// depth (a gap, and a not-a-number, as they are).
float pushed_out_distance(const velorin_core::model::ForceDesc& force, float distance) {
    if (!is_hard(force) || distance > 0.0f) return distance;
    const float beyond = distance + kHardRestingDepth;
    return beyond > 0.0f ? 0.0f : beyond;
}

// The force law of a contact's normal row (and of its pyramid's edges) at its distance and
// approach speed, measured against its bodies' inverse weights.
solver::UnilateralForceParams contact_force_law(const velorin_core::model::ForceDesc& force, bool damping_clamp,
                                                float distance, float approach, float dt, float inv_mass_reference) {
    solver::UnilateralForceParams params =
        constraints::ranged_force(force, constraints::ImpulseBounds{0.0f, kInfinity}, damping_clamp,
                                  pushed_out_distance(force, distance), approach, dt);
    if (is_hard(force)) params.force.inv_eff_mass_scale += kHardCompliance;
    params.inv_mass_reference = inv_mass_reference;
    return params;
}

bool ascending(std::span<const uint64_t> dofs) { return std::is_sorted(dofs.begin(), dofs.end()); }

bool strictly_ascending(std::span<const uint64_t> dofs) {
    return std::adjacent_find(dofs.begin(), dofs.end(), std::greater_equal<>()) == dofs.end();
}

// How a path's dofs are ordered: fixed by the model, as the path is.
struct PathOrder {
    bool ascends = true;
    bool ascends_strictly = true;

    static PathOrder of(std::span<const uint64_t> dofs) { return {ascending(dofs), strictly_ascending(dofs)}; }
};

// A link path's dofs from the root side down (dof k's six world axis values, ω then v, at
// axes[6k]) and their order.
struct PathDofs {
    std::span<const uint64_t> dofs;
    PathOrder order;
};

// The dofs of every link's path, found once per model: a link's path is fixed by the model,
// and contacts touch the same links step after step. A path of more than kMaxKeptPathDofs
// dofs is walked at every ask instead of being kept.
class PathDofMemo {
public:
    // The paths of two links, every dof checked against the axes. A kept path is read where
    // the memo keeps it, a walked one from `walked_a` or `walked_b`: valid until the next call.
    std::pair<PathDofs, PathDofs> gather(const LowPhyScene& scene, uint64_t model_uid, uint64_t link_a, uint64_t link_b,
                                         std::span<const float> axes, velorin_core::model::LinkTraversalPath& path,
                                         std::vector<uint64_t>& walked_a, std::vector<uint64_t>& walked_b) {
        if (scene_ != &scene || model_uid_ != model_uid || kept_.size() != scene.links.size()) {
            scene_ = &scene;
            model_uid_ = model_uid;
            kept_.assign(scene.links.size(), KeptPath{});
            dofs_.clear();
        }
        // Both found before either is viewed: keeping b's path may move a's.
        const Found a = find(scene, link_a, axes, path, walked_a);
        const Found b = find(scene, link_b, axes, path, walked_b);
        return {view(a, walked_a), view(b, walked_b)};
    }

private:
    static constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();
    static constexpr uint64_t kWalked = kUnknown - 1;
    static constexpr size_t kMaxKeptPathDofs = 64;

    // Per link: its first dof in dofs_ (kUnknown or kWalked), their number, the largest of
    // them and their order.
    struct KeptPath {
        uint64_t first = kUnknown;
        uint64_t last_dof = 0;
        uint32_t count = 0;
        PathOrder order;
    };

    // A path's dofs: dofs_[first, first + count), or the walked list.
    struct Found {
        bool walked;
        uint64_t first;
        uint32_t count;
        PathOrder order;
    };

    Found find(const LowPhyScene& scene, uint64_t link, std::span<const float> axes,
               velorin_core::model::LinkTraversalPath& path, std::vector<uint64_t>& walked) {
        if (link >= kept_.size() || kept_[link].first == kWalked) {
            walk(scene, link, axes, path, walked);
            return {true, 0, 0, PathOrder::of(walked)};
        }
        KeptPath& kept = kept_[link];
        if (kept.first == kUnknown) {
            walk(scene, link, axes, path, walked);
            const PathOrder order = PathOrder::of(walked);
            if (walked.size() > kMaxKeptPathDofs) {
                kept.first = kWalked;
                return {true, 0, 0, order};
            }
            kept.first = dofs_.size();
            kept.count = static_cast<uint32_t>(walked.size());
            kept.order = order;
            for (const uint64_t dof : walked) {
                dofs_.push_back(dof);
                kept.last_dof = std::max(kept.last_dof, dof);
            }
        } else if (kept.count > 0 && 6 * kept.last_dof + 6 > axes.size()) {
            // The walk checked every dof against the axes; the largest stands for them all.
            velor_utils::fatal(constraints::jacobi::kDofBeyondAxes);
        }
        return {false, kept.first, kept.count, kept.order};
    }

    PathDofs view(const Found& found, const std::vector<uint64_t>& walked) const {
        if (found.walked) return {walked, found.order};
        return {std::span<const uint64_t>(dofs_.data() + found.first, found.count), found.order};
    }

    static void walk(const LowPhyScene& scene, uint64_t link, std::span<const float> axes,
                     velorin_core::model::LinkTraversalPath& path, std::vector<uint64_t>& out) {
        out.clear();
        path.rebuild_from(scene, link, false);
        constraints::jacobi::DofPath{scene, path, axes}.for_each(
            [&](uint64_t dof, std::span<const float, 6>) { out.push_back(dof); });
    }

    const LowPhyScene* scene_ = nullptr;
    uint64_t model_uid_ = 0;
    std::vector<KeptPath> kept_;
    std::vector<uint64_t> dofs_;
};

// Every link's inverse weight at its centre of mass (1/m for a free body, 0 for the world and
// for a link nothing moves), found once per model: the reference each contact's regulariser is
// measured against, so that a contact sinks by its own load rather than by its lever arm to
// the centre, and a row its dofs can hardly move does not become an almost infinitely stiff
// spring.
class LinkWeightMemo {
public:
    static constexpr float kLeastWeightShare = 0.1f;

    std::span<const float> of(const velorin_core::model::Model& model, const LowPhyScene& scene, uint64_t model_uid) {
        if (scene_ != &scene || model_uid_ != model_uid || weights_.size() != scene.links.size()) {
            scene_ = &scene;
            model_uid_ = model_uid;
            std::vector<uint64_t> links(scene.links.size());
            for (uint64_t link = 0; link < links.size(); ++link) links[link] = link;
            weights_ = velorin_hl::model::body_inverse_weights(model, links);
            // A link whose centre its joints can hardly move (a hip link turning about an axis
            // through its centre) weighs almost nothing: its contacts would be almost infinitely
            // stiff springs. Such a link weighs at least a tenth of a free body of its mass.
            const auto& inertias = model.get<velorin_core::model::LinkInertias>().values;
            for (uint64_t link = 0; link < weights_.size() && link < inertias.size(); ++link) {
                const float mass = inertias[link].mass;
                if (weights_[link] > 0.0f && mass > 0.0f) {
                    weights_[link] = std::max(weights_[link], kLeastWeightShare / mass);
                }
            }
        }
        return weights_;
    }

private:
    const LowPhyScene* scene_ = nullptr;
    uint64_t model_uid_ = 0;
    std::vector<float> weights_;
};

struct Scratch {
    velorin_core::model::LinkTraversalPath path;
    PathDofMemo path_dofs;
    LinkWeightMemo link_weights;
    // The dofs of each path, found once per link pair for all of its contacts' rows, and the
    // lists of paths walked at every ask.
    std::span<const uint64_t> dofs_a;
    std::span<const uint64_t> dofs_b;
    std::vector<uint64_t> walked_a;
    std::vector<uint64_t> walked_b;
    std::vector<std::pair<uint64_t, float>> entries;
    std::vector<std::pair<uint64_t, float>> merged;
    // A pyramid contact's normal row, and one of its edges.
    std::vector<std::pair<uint64_t, float>> normal_entries;
    std::vector<std::pair<uint64_t, float>> edge_entries;
    // A contact whose rows need no merge: their columns, once, and one row's values.
    std::vector<uint64_t> columns;
    std::vector<float> values;
    // What follows from the two paths alone, for the link pair they belong to.
    bool paths_apart = false;
    bool b_first = false;
    bool runs_ascend = false;
    bool one_run_in_order = false;
    // The pair's inverse mass reference for its normal rows' regulariser.
    float inv_mass_reference = 0.0f;
};

// The pair's reference: the two links' weights summed.
float inv_mass_reference(std::span<const float> weights, uint64_t link_a, uint64_t link_b) {
    float reference = 0.0f;
    for (const uint64_t link : {link_a, link_b}) {
        if (link < weights.size()) reference += weights[link];
    }
    return reference;
}

// Whether the two paths' dofs are one run, or two that do not interleave, each strictly
// ascending: every row of the contact then has the runs' columns side by side, the lower
// run first, with nothing to merge or sum.
bool runs_apart(const PathDofs& a, const PathDofs& b) {
    if (!a.order.ascends_strictly || !b.order.ascends_strictly) return false;
    return a.dofs.empty() || b.dofs.empty() || a.dofs.back() < b.dofs.front() || b.dofs.back() < a.dofs.front();
}

// Rows of one contact computed side by side, one a lane: coefficient k of every lane's row.
constexpr uint32_t kRowLanes = 4;
using LaneCoefficients = std::array<korvane_math::F32x4, 6>;

// For four rows at once, lane l's value k = ⟨axis k, lane l's coefficients⟩ for every dof k
// of a path, each summed from 0 in coefficient order as extend sums it, written to
// out[k · 4 + l]: the lanes of a dof side by side. With kApproach, lane 0's value times the
// dof's velocity is added to `approach` dof after dof, as a sum over the row's columns in their
// order takes them.
template <bool kApproach>
void dot_axes_in_lanes(std::span<const uint64_t> dofs, const float* axes, const LaneCoefficients& coefficients,
                       float* out, const float* velocity, float& approach) {
    for (size_t i = 0; i < dofs.size(); ++i) {
        const uint64_t dof = dofs[i];
        const float* axis = axes + 6 * dof;
        korvane_math::F32x4 value{};
        for (size_t k = 0; k < 6; ++k) value += korvane_math::splat(axis[k]) * coefficients[k];
        korvane_math::lane3::store4(out + i * kRowLanes, value);
        if constexpr (kApproach) approach += value[0] * velocity[dof];
    }
}

// An axis of an active contact as its rows take it: its direction, whether it turns (torsional,
// rolling) and its friction coefficient (none for the normal), numbered as axis_of numbers them.
// (No member initializers: a contact's table of them is filled only as far as its axes go.)
struct ContactAxis {
    const Vec3* direction;
    bool angular;
    float mu;
};

// The axes of four rows side by side, one a lane: their directions' components and which
// turn. A lane past the contact's rows is absent (zero direction, not turning).
struct AxisLanes {
    std::array<korvane_math::F32x4, 3> direction;
    korvane_math::Mask4 angular;
    korvane_math::Mask4 present;
};

// The lanes are put together in registers: written to memory one float at a time and read
// back whole, they waited for the stores to reach the cache.
AxisLanes axis_lanes(const ContactAxis* axes, uint32_t lanes) {
    static constexpr Vec3 kAbsent = Vec3::zero();
    const Vec3* d[kRowLanes];
    int32_t angular[kRowLanes];
    for (uint32_t lane = 0; lane < kRowLanes; ++lane) {
        d[lane] = lane < lanes ? axes[lane].direction : &kAbsent;
        angular[lane] = lane < lanes && axes[lane].angular ? -1 : 0;
    }
    AxisLanes out;
    for (size_t k = 0; k < 3; ++k)
        out.direction[k] = korvane_math::F32x4{(*d[0])[k], (*d[1])[k], (*d[2])[k], (*d[3])[k]};
    out.angular = korvane_math::Mask4{angular[0], angular[1], angular[2], angular[3]};
    out.present = korvane_math::lanes_below(lanes);
    return out;
}

// One side's coefficients of those rows, lane by lane as write takes them: a linear axis d at
// `point` is (point × d; d), an angular one w is (w; 0), both negated for side a; an absent
// lane holds zeros.
[[gnu::always_inline]] inline void side_coefficients(const AxisLanes& axes, const Vec3& point, bool negated,
                                                     LaneCoefficients& along) {
    using korvane_math::F32x4;
    using korvane_math::splat;
    const std::array<F32x4, 3>& d = axes.direction;
    const F32x4 px = splat(point[0]);
    const F32x4 py = splat(point[1]);
    const F32x4 pz = splat(point[2]);
    // cross(point, d), the same three products and differences in every lane.
    const std::array<F32x4, 3> moment = {py * d[2] - pz * d[1], pz * d[0] - px * d[2], px * d[1] - py * d[0]};
    const F32x4 zero{};
    for (size_t k = 0; k < 3; ++k) {
        F32x4 turn = korvane_math::select(axes.angular, d[k], moment[k]);
        F32x4 linear = korvane_math::select(axes.angular, zero, d[k]);
        if (negated) {
            turn = -turn;
            linear = -linear;
        }
        along[k] = korvane_math::select(axes.present, turn, zero);
        along[3 + k] = korvane_math::select(axes.present, linear, zero);
    }
}

// Appends (dof, ⟨axis, coefficients⟩) for every dof of a path.
void extend(std::span<const uint64_t> dofs, const float* axes, const std::array<float, 6>& coefficients,
            std::vector<std::pair<uint64_t, float>>& out) {
    for (const uint64_t dof : dofs) {
        const float* axis = axes + 6 * dof;
        float value = 0.0f;
        for (size_t k = 0; k < 6; ++k) value += axis[k] * coefficients[k];
        out.emplace_back(dof, value);
    }
}

Scratch& scratch() {
    thread_local Scratch instance;
    return instance;
}

// entries_a + scale · entries_b, both in ascending column order, into `out`.
void add_scaled(std::span<const std::pair<uint64_t, float>> a, std::span<const std::pair<uint64_t, float>> b,
                float scale, std::vector<std::pair<uint64_t, float>>& out) {
    out.clear();
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
            out.push_back(a[i++]);
        } else if (i == a.size() || b[j].first < a[i].first) {
            out.emplace_back(b[j].first, scale * b[j].second);
            ++j;
        } else {
            out.emplace_back(a[i].first, a[i].second + scale * b[j].second);
            ++i;
            ++j;
        }
    }
}

}  // namespace

bool ContactConstraints::is_active(const velorin_core::model::Model& model) const {
    const auto* scene = model.try_get<LowPhyScene>();
    return scene != nullptr && scene->colliders.size() > 1;
}

void ContactConstraints::build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const {
    const auto* set = context.data.try_get_mut<ContactSet>();
    if (set == nullptr) return;
    // Every stored contact joins its bodies, also one that gets no rows this step. A pair's
    // contacts follow one another, and joining the same two again changes nothing.
    std::optional<std::pair<uint32_t, uint32_t>> joined;
    for (const Contact& contact : set->contacts) {
        if (joined == std::pair{contact.collider_a, contact.collider_b}) continue;
        joined = std::pair{contact.collider_a, contact.collider_b};
        context.unite_two_link_constraint(velorin_broadphase::owner_link(context.scene.colliders[contact.collider_a]),
                                          velorin_broadphase::owner_link(context.scene.colliders[contact.collider_b]));
    }
}

void ContactConstraints::build_constraints(constraints::plugin::ConstraintBuildContext& context) const {
    auto* set = context.data.try_get_mut<ContactSet>();
    if (set == nullptr || set->active.empty()) return;
    const auto& scene = context.model.get<LowPhyScene>();
    const auto& options = context.model.get<velorin_core::model::Options>();
    const auto& axes = context.data.get<velorin_core::pipeline::forward::DofWorldAxes>().axes;
    const uint64_t model_uid = context.model.uid();
    const auto& velocity = context.data.get<velorin_core::data::DofKinematics>().vel;
    constraints::UnilateralBuffer& rows = context.unilateral;
    // Written for this step after the collision stage, consumed here.
    SurfaceVels* surfaces = context.pipeline.try_get_mut<SurfaceVels>();
    if (surfaces != nullptr && surfaces->ranges.empty()) surfaces = nullptr;

    Scratch& s = scratch();
    const std::span<const float> link_weights = s.link_weights.of(context.model, scene, model_uid);
    // Rows are asked in the order the last step stored them.
    ContactSet::WarmCursor warm_cursor;
    // The link pair whose paths the scratch holds: a pair's contacts follow one another.
    std::optional<std::pair<uint64_t, uint64_t>> paths_of;
    // Every active contact comes from compute_active_contacts, which the collision stage runs
    // before each build: its axes start without rows and with zero impulses, so only pushed
    // rows are written here.
    for (ActiveContact& active : set->active) {
        const Contact& contact = set->contacts[active.contact_index];
        const velorin_core::model::Collider& ca = scene.colliders[contact.collider_a];
        const velorin_core::model::Collider& cb = scene.colliders[contact.collider_b];

        const uint64_t link_a = velorin_broadphase::owner_link(ca);
        const uint64_t link_b = velorin_broadphase::owner_link(cb);
        const bool surface_terms = surfaces != nullptr && (surfaces->find(link_a, active.contact_index) != nullptr ||
                                                           surfaces->find(link_b, active.contact_index) != nullptr);
        // A surface velocity belongs to one contact: such a contact takes its paths alone.
        if (surface_terms || paths_of != std::pair{link_a, link_b}) {
            const auto [path_a, path_b] =
                s.path_dofs.gather(scene, model_uid, link_a, link_b, axes, s.path, s.walked_a, s.walked_b);
            const PathOrder order_a = path_a.order;
            const PathOrder order_b = path_b.order;
            s.dofs_a = path_a.dofs;
            s.dofs_b = path_b.dofs;
            s.paths_apart = runs_apart(path_a, path_b);
            // b's run first unless a's lies below it (also when b has none).
            s.b_first = s.dofs_a.empty() || (!s.dofs_b.empty() && s.dofs_b.back() < s.dofs_a.front());
            s.columns.clear();
            if (s.paths_apart) {
                for (const std::span<const uint64_t> run :
                     {s.b_first ? s.dofs_b : s.dofs_a, s.b_first ? s.dofs_a : s.dofs_b}) {
                    s.columns.insert(s.columns.end(), run.begin(), run.end());
                }
            }
            s.values.resize(s.columns.size());
            s.runs_ascend = order_a.ascends && order_b.ascends;
            s.one_run_in_order =
                (s.dofs_a.empty() || s.dofs_b.empty()) && order_a.ascends_strictly && order_b.ascends_strictly;
            s.inv_mass_reference = inv_mass_reference(link_weights, link_a, link_b);
            paths_of = surface_terms ? std::nullopt : std::optional{std::pair{link_a, link_b}};
        }
        // The direct rows' columns are the two runs, the lower first: they ascend strictly.
        const bool direct = !surface_terms && s.paths_apart;
        const bool b_first = s.b_first;
        // Otherwise: paths run from the root, so their dofs usually ascend and two runs merge;
        // one path alone (a body against the world) with distinct dofs in order gives rows with
        // nothing to merge or sum.
        const bool runs_ascend = !direct && s.runs_ascend;
        const bool one_run_in_order = !direct && s.one_run_in_order;
        // The relative velocity of b against a along an axis, as (dof,
        // coefficient) pairs of the two link paths: b's dofs with the axis's
        // spatial direction at the world origin, a's with its negative, in
        // ascending dof order with shared dofs summed. A linear axis d at a
        // point x is (x × d; d), an angular one w is (w; 0); a's point is the
        // contact position p, b's the point p + distance · normal on b's side.
        // A sliding axis also takes the columns of the dofs that drive either
        // surface (a conveyor): w · d per surface-velocity entry (dof, w).
        const Vec3 point_b = contact.position + contact.distance * contact.normal;
        auto key = [&](uint32_t axis) {
            return FeatureKey{contact.collider_a, contact.collider_b, contact.feature_id, axis};
        };
        auto write = [&](const Vec3& direction, bool angular, bool sliding) {
            s.entries.clear();
            const Vec3 moment_a = angular ? direction : korvane_math::cross(contact.position, direction);
            const Vec3 moment_b = angular ? direction : korvane_math::cross(point_b, direction);
            const Vec3 linear = angular ? Vec3::zero() : direction;
            const std::array<float, 6> along_b = {moment_b[0], moment_b[1], moment_b[2],
                                                  linear[0],   linear[1],   linear[2]};
            const std::array<float, 6> along_a = {-moment_a[0], -moment_a[1], -moment_a[2],
                                                  -linear[0],   -linear[1],   -linear[2]};
            extend(s.dofs_b, axes.data(), along_b, s.entries);
            extend(s.dofs_a, axes.data(), along_a, s.entries);
            const size_t run_b = s.dofs_b.size();
            if (surfaces != nullptr && sliding) {
                for (const uint64_t link : {link_a, link_b}) {
                    const SurfaceVels::Range* range = surfaces->find(link, active.contact_index);
                    if (range == nullptr) continue;
                    for (uint64_t e = range->first; e < range->first + range->count; ++e) {
                        const SurfaceVels::Entry& entry = surfaces->entries[e];
                        s.entries.emplace_back(entry.dof, korvane_math::dot(entry.velocity, direction));
                    }
                }
            }
            const auto by_dof = [](const auto& x, const auto& y) { return x.first < y.first; };
            if (one_run_in_order && s.entries.size() == run_b + s.dofs_a.size()) {
                return constraints::buffer::ColumnValuePairs{s.entries};
            }
            if (runs_ascend && s.entries.size() == run_b + s.dofs_a.size()) {
                // A dof shared by the paths sits once in each run: its two values sum alike in either order.
                s.merged.clear();
                std::merge(s.entries.begin(), s.entries.begin() + static_cast<std::ptrdiff_t>(run_b),
                           s.entries.begin() + static_cast<std::ptrdiff_t>(run_b), s.entries.end(),
                           std::back_inserter(s.merged), by_dof);
                s.entries.swap(s.merged);
            } else {
                std::sort(s.entries.begin(), s.entries.end(), by_dof);
            }
            size_t kept = 0;
            for (size_t i = 0; i < s.entries.size(); ++i) {
                if (kept > 0 && s.entries[kept - 1].first == s.entries[i].first) {
                    s.entries[kept - 1].second += s.entries[i].second;
                } else {
                    s.entries[kept++] = s.entries[i];
                }
            }
            s.entries.resize(kept);
            return constraints::buffer::ColumnValuePairs{s.entries};
        };

        const uint32_t count = active.row_axes();
        std::array<ContactAxis, kMaxContactAxes> contact_axes;
        set->for_each_axis(active, [&](uint32_t axis, const Vec3& direction, bool angular, float mu) {
            if (axis < count) contact_axes[axis] = {&direction, angular, mu};
        });

        // The same values as write's, every row of the contact at once, four rows side by side:
        // group g holds rows 4g to 4g + 3, a dof's four values together (a lane past the
        // contact's rows holds zeros). A side without dofs takes no moment. The normal row's
        // approach speed is summed on the way, over its columns in order.
        const size_t n = s.columns.size();
        auto write_direct = [&](float& approach) {
            s.values.resize(size_t{(count + kRowLanes - 1) / kRowLanes} * kRowLanes * n);
            for (uint32_t first = 0; first < count; first += kRowLanes) {
                const uint32_t lanes = std::min<uint32_t>(kRowLanes, count - first);
                const AxisLanes row_axes = axis_lanes(contact_axes.data() + first, lanes);
                auto side = [&](std::span<const uint64_t> dofs, const Vec3& point, bool negated, size_t offset) {
                    if (dofs.empty()) return;
                    LaneCoefficients along;
                    side_coefficients(row_axes, point, negated, along);
                    float* out = s.values.data() + (first * n + offset * kRowLanes);
                    if (first == 0) {
                        dot_axes_in_lanes<true>(dofs, axes.data(), along, out, velocity.data(), approach);
                    } else {
                        dot_axes_in_lanes<false>(dofs, axes.data(), along, out, velocity.data(), approach);
                    }
                };
                if (b_first) {
                    side(s.dofs_b, point_b, false, 0);
                    side(s.dofs_a, contact.position, true, s.dofs_b.size());
                } else {
                    side(s.dofs_a, contact.position, true, 0);
                    side(s.dofs_b, point_b, false, s.dofs_a.size());
                }
            }
        };
        // Row k's first value; its next ones lie kRowLanes apart.
        auto row_values = [&](uint32_t axis) {
            return s.values.data() + (axis / kRowLanes * kRowLanes * n + axis % kRowLanes);
        };
        auto push_row = [&](uint32_t axis, const solver::UnilateralForceParams& params) {
            const float warm = set->warm_start(key(axis), warm_cursor);
            if (direct) return rows.push_ascending_entries(s.columns, row_values(axis), kRowLanes, params, warm);
            const ContactAxis& contact_axis = contact_axes[axis];
            return rows.push(write(*contact_axis.direction, contact_axis.angular, !contact_axis.angular), params, warm);
        };

        if (active.edges) {
            // The pyramid's edges: per friction axis u two rows n ± mu u over both bodies, each
            // with the normal's force law and an impulse of at least zero. Pushing along
            // n - mu u while the bodies slip along u, an edge at rest along itself would lift
            // them at mu times their slip: every edge is measured against the contact's largest
            // friction-weighted slip at entry, so that the one the slip presses holds the normal
            // where the normal row would and carries mu times its push against the slip.
            write(contact.normal, false, false);
            s.normal_entries.assign(s.entries.begin(), s.entries.end());
            float approach = 0.0f;
            for (const auto& [dof, value] : s.normal_entries) approach += value * velocity[dof];
            const auto entry_velocity = [&] {
                float v = 0.0f;
                for (const auto& [dof, value] : s.entries) v += value * velocity[dof];
                return v;
            };
            // The squared slips of the sliding and rolling directions (which span the plane
            // M / 2 times over) and the torsional one.
            float sliding_slip = 0.0f;
            float rolling_slip = 0.0f;
            float torsional_slip = 0.0f;
            float sliding_mu = 0.0f;
            float rolling_mu = 0.0f;
            float torsional_mu = 0.0f;
            set->for_each_axis(active, [&](uint32_t axis, const Vec3& direction, bool angular, float mu) {
                if (axis == 0) return;
                write(direction, angular, !angular);
                const float v = entry_velocity();
                if (!angular) {
                    sliding_slip += v * v;
                    sliding_mu = mu;
                } else if (active.torsional && axis == active.sliding.count + 1) {
                    torsional_slip = v * v;
                    torsional_mu = mu;
                } else {
                    rolling_slip += v * v;
                    rolling_mu = mu;
                }
            });
            const auto spread = [](float squares, uint32_t count) {
                return count > 0 ? std::sqrt(2.0f * squares / static_cast<float>(count)) : 0.0f;
            };
            const float slip = std::max({sliding_mu * spread(sliding_slip, active.sliding.count),
                                         rolling_mu * spread(rolling_slip, active.rolling.count),
                                         torsional_mu * std::sqrt(torsional_slip)});
            auto edge_params = contact_force_law(active.force, options.safty_damping_clamp, contact.distance,
                                                 approach, context.dt, s.inv_mass_reference);
            // The bounce of the normal's approach, not of the edge's own velocity.
            edge_params.force.position_error += edge_params.bounciness * approach + slip;
            edge_params.bounciness = 0.0f;
            uint64_t* const axis_rows = set->axis_rows.data() + active.first_axis;
            set->for_each_axis(active, [&](uint32_t axis, const Vec3& direction, bool angular, float mu) {
                if (axis == 0) return;
                write(direction, angular, !angular);
                for (const float sign : {1.0f, -1.0f}) {
                    const uint32_t edge = 2 * axis - (sign > 0.0f ? 1u : 0u);
                    add_scaled(s.normal_entries, s.entries, sign * mu, s.edge_entries);
                    const auto pushed = rows.push(constraints::buffer::ColumnValuePairs{s.edge_entries}, edge_params,
                                                  set->warm_start(key(edge), warm_cursor));
                    if (pushed.pushed) axis_rows[edge] = pushed.constraint_index;
                }
            });
            continue;
        }

        float approach = 0.0f;
        if (direct) {
            write_direct(approach);
        } else {
            write(contact.normal, false, false);
            for (const auto& [dof, value] : s.entries) approach += value * velocity[dof];
        }
        const auto normal_params = contact_force_law(active.force, options.safty_damping_clamp, contact.distance,
                                                     approach, context.dt, s.inv_mass_reference);
        const float normal_warm = set->warm_start(key(0), warm_cursor);
        const constraints::buffer::PushResult normal =
            direct ? rows.push_ascending_entries(s.columns, row_values(0), kRowLanes, normal_params, normal_warm)
                   : rows.push(constraints::buffer::ColumnValuePairs{s.entries}, normal_params, normal_warm);
        // A refused normal row takes its friction rows with it.
        if (!normal.pushed) continue;
        uint64_t* const axis_rows = set->axis_rows.data() + active.first_axis;
        axis_rows[0] = normal.constraint_index;

        // The friction rows differ only in their coefficient.
        solver::UnilateralForceParams friction;
        friction.friction = solver::TangentFriction{normal.constraint_index, 0.0f};
        friction.force.inv_eff_mass_add = kFrictionSoftness;
        friction.lambda_lower_bound = -kInfinity;
        friction.lambda_upper_bound = kInfinity;
        for (uint32_t axis = 1; axis < count; ++axis) {
            // A direction no dof can move along is dropped; the other axes keep their rows.
            const auto pushed = push_row(axis, friction);
            if (!pushed.pushed) continue;
            axis_rows[axis] = pushed.constraint_index;
            // The coefficient is set on the stored row: set on `friction` just before the push,
            // the record's copy read it back in one wide load that the store could not forward.
            rows.params.back().friction->friction = contact_axes[axis].mu;
        }
    }

    if (surfaces != nullptr) surfaces->clear();

    // The primal Newton solver takes a bounded number of friction rows per contact.
    using velorin_core::algorithm::impulse_method::solver::common::SolverType;
    if (options.solver_type != static_cast<uint8_t>(SolverType::Newton)) return;
    if (auto valid = solver::validate_unilateral_rows(std::span<const solver::UnilateralForceParams>(rows.params));
        !valid) {
        velor_utils::fatal(fmt::format(kInvalidContactRows, valid.error().display()));
    }
}

void ContactConstraints::post_constraint_solved(constraints::plugin::ConstraintSolvedContext& context) const {
    auto* set = context.data.try_get_mut<ContactSet>();
    if (set == nullptr) return;
    // The rows of this plug-in that the placement mapped: [first, last); kNoRow lies past them.
    const uint64_t first = context.unilateral_rows.first;
    const uint64_t last = std::min<uint64_t>(context.unilateral_rows.second, context.unilateral_row_map.size());
    const uint64_t* row_map = context.unilateral_row_map.data();
    const std::span<const float> lambdas = context.unilateral_lambdas;
    // Every active contact's axes, one after another in contact order.
    const uint64_t* const rows = set->axis_rows.data();
    float* const impulses = set->axis_impulses.data();
    const size_t axes = std::min(set->axis_rows.size(), set->axis_impulses.size());
    for (size_t axis = 0; axis < axes; ++axis) {
        const uint64_t row = rows[axis];
        if (row < first || row >= last) continue;
        const uint64_t position = row_map[row];
        if (position < lambdas.size()) impulses[axis] = lambdas[position];
    }
}

}  // namespace velorin_collision::low
