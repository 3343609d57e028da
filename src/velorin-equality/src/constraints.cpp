#include "velorin_equality/constraints.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "velor_utils/fatal.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/buffer.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/jacobi.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"
#include "velorin_core/pipeline/union/union_context.hpp"
#include "velorin_equality/force_params.hpp"
#include "velorin_equality/model.hpp"

namespace velorin_equality {

namespace {

namespace buffer = velorin_core::pipeline::constraints::buffer;
namespace jacobi = velorin_core::pipeline::constraints::jacobi;
using korvane_math::Mat3;
using korvane_math::spatial::MotionVector;
using velorin_core::data::GlobalTransforms;
using velorin_core::data::LinkKinematics;
using velorin_core::model::LinkTraversalPath;
using velorin_core::model::LowPhyScene;

constexpr float kEntryThreshold = buffer::kPushThreshold;

Quat conjugate(const Quat& q) { return Quat{-q.x, -q.y, -q.z, q.w}; }

Vec3 vec(const Quat& q) { return Vec3{{q.x, q.y, q.z}}; }

// An entity's world pose, velocity about the world origin and link path.
struct EntityState {
    const korvane_math::spatial::PluckerTransform* transform;
    MotionVector velocity;
};

class Frames {
public:
    Frames(const LowPhyScene& scene, const velorin_core::data::InstanceState& data)
        : scene_(scene), transforms_(data.get<GlobalTransforms>()), kinematics_(data.get<LinkKinematics>()) {}

    // Mocap bodies and the world contribute no Jacobian and no velocity.
    EntityState state(const EntityRef& entity, LinkTraversalPath& path) const {
        path.clear();
        if (entity.kind == EntityRef::Kind::Mocap) {
            return {&transforms_.transforms.at(scene_.links.size() + entity.index), MotionVector{}};
        }
        if (entity.index == 0) return {&transforms_.transforms.at(0), MotionVector{}};
        path.rebuild_from(scene_, entity.index, false);
        return {&transforms_.transforms.at(entity.index),
                LinkKinematics::get_link_velocity_base(kinematics_.velocities, entity.index, transforms_)};
    }

private:
    const LowPhyScene& scene_;
    const GlobalTransforms& transforms_;
    const LinkKinematics& kinematics_;
};

Vec3 point_velocity(const MotionVector& v, const Vec3& p) { return v.linear + korvane_math::cross(v.angular, p); }

// The dofs that move either entity, ascending, with a constraint's three rows over them
// side by side: row k's entry at dof columns[j] is values[3·j + k].
struct ConstraintColumns {
    std::span<uint64_t> columns;
    std::span<float> values;
    uint64_t count = 0;
};

struct RowContext {
    const LowPhyScene& scene;
    std::span<const float> axes;
    std::span<uint64_t> dofs;  // three lists of n_dof: a's dofs, b's dofs, the columns
    std::span<float> values;   // 3·n_dof
    velorin_core::pipeline::constraints::EqualityBuffer& equality;
    float dt;
};

// A path's dofs in the order DofPath visits them (root side first), into `out`.
std::span<const uint64_t> path_dofs(const RowContext& rc, const LinkTraversalPath& path, std::span<uint64_t> out) {
    uint64_t count = 0;
    jacobi::DofPath{rc.scene, path, rc.axes}.for_each([&](uint64_t dof, std::span<const float, 6>) {
        if (count >= out.size()) velor_utils::fatal(jacobi::kDofBeyondRow);
        out[count++] = dof;
    });
    return out.first(count);
}

// The three rows of a constraint over the dofs of both paths: at each dof, the column
// `column(axis)` of b's path less that of a's (`column` gives a dof's three entries from
// its world axis, for the side `b` or not). A dof on both paths gets both.
template <class Column>
ConstraintColumns three_rows(const RowContext& rc, const LinkTraversalPath& path_a, const LinkTraversalPath& path_b,
                             Column column) {
    const uint64_t n = rc.dofs.size() / 3;
    const std::span<const uint64_t> a = path_dofs(rc, path_a, rc.dofs.first(n));
    const std::span<const uint64_t> b = path_dofs(rc, path_b, rc.dofs.subspan(n, n));
    ConstraintColumns out{rc.dofs.subspan(2 * n, n), rc.values};
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        const uint64_t dof = j == b.size() || (i < a.size() && a[i] < b[j]) ? a[i] : b[j];
        if (dof >= n || out.count >= n) velor_utils::fatal(jacobi::kDofBeyondRow);
        const std::span<const float, 6> axis(rc.axes.data() + 6 * dof, 6);
        Vec3 entries = Vec3::zero();
        if (i < a.size() && a[i] == dof) {
            entries = entries - column(axis, false);
            ++i;
        }
        if (j < b.size() && b[j] == dof) {
            entries = entries + column(axis, true);
            ++j;
        }
        out.columns[out.count] = dof;
        for (size_t k = 0; k < 3; ++k) out.values[3 * out.count + k] = entries[k];
        ++out.count;
    }
    return out;
}

// Pushes the three rows; `weight`: the bodies' inverse weight their softness is measured
// against, so that it does not grow with the lever arm from the held point to the centres of
// mass. A row whose entries are all at most the push threshold is dropped.
void push_rows(RowContext& rc, const ConstraintColumns& rows, const RowLaw& law, float weight, const Vec3& error,
               const Vec3& velocity, std::span<RowLambda> lambdas) {
    const std::span<const uint64_t> columns(rows.columns.data(), rows.count);
    for (size_t k = 0; k < 3; ++k) {
        const ForceParams params = weighted(law.at(error[k], velocity[k]), weight);
        lambdas[k].active =
            rc.equality.push_entries(columns, rows.values.data() + k, 3, params, lambdas[k].lambda).pushed;
    }
}

// Where point b is against point a, and how fast it moves away.
struct PointGap {
    Vec3 pa, pb;
    Vec3 error;     // pb − pa
    Vec3 velocity;  // of pb less that of pa
};

PointGap point_gap(const EntityState& a, const EntityState& b, const Vec3& anchor_a, const Vec3& anchor_b) {
    PointGap gap;
    gap.pa = a.transform->transform_point(anchor_a);
    gap.pb = b.transform->transform_point(anchor_b);
    gap.error = gap.pb - gap.pa;
    gap.velocity = point_velocity(b.velocity, gap.pb) - point_velocity(a.velocity, gap.pa);
    return gap;
}

// How far the relative orientation is from the weld's, conj(q_b)·q_a·relative against the
// identity, and how fast it turns: the quaternion terms of the rows and their vector parts,
// scaled by the torque scale.
struct TurnGap {
    Quat q1, q2;    // q_a·relative and conj(q_b)
    Vec3 error;     // s·vec(q2·q1)
    Vec3 velocity;  // s·vec(q2·½(ω_a − ω_b)·q1)
};

TurnGap turn_gap(const EntityState& a, const EntityState& b, const EqualityWeld& weld) {
    TurnGap gap;
    gap.q1 = korvane_math::quat_from_rotation(a.transform->rotation) * weld.relative_rotation;
    gap.q2 = conjugate(korvane_math::quat_from_rotation(b.transform->rotation));
    const Vec3 w = 0.5f * (a.velocity.angular - b.velocity.angular);
    const float s = weld.torque_scale;
    gap.error = s * vec(gap.q2 * gap.q1);
    gap.velocity = s * vec((gap.q2 * Quat{w[0], w[1], w[2], 0.0f}) * gap.q1);
    return gap;
}

// The three rows holding point b on point a: a dof moves a world point x with v + ω × x.
void translation_rows(RowContext& rc, const LinkTraversalPath& path_a, const LinkTraversalPath& path_b,
                      const PointGap& gap, const RowLaw& law, float weight, std::span<RowLambda> lambdas) {
    const ConstraintColumns rows = three_rows(rc, path_a, path_b, [&](std::span<const float, 6> axis, bool on_b) {
        const Vec3 angular{{axis[0], axis[1], axis[2]}};
        const Vec3 linear{{axis[3], axis[4], axis[5]}};
        return linear + korvane_math::cross(angular, on_b ? gap.pb : gap.pa);
    });
    push_rows(rc, rows, law, weight, gap.error, gap.velocity, lambdas);
}

// The three rows holding the relative orientation, conj(q_b)·q_a·relative = identity: a dof
// turning about world axis ω moves the error by s·vec(½ q2 ⊗ (ω, 0) ⊗ q1) on a's side, by
// its opposite on b's (the column is that opposite, which three_rows takes from a's side).
void rotation_rows(RowContext& rc, const LinkTraversalPath& path_a, const LinkTraversalPath& path_b,
                   const TurnGap& gap, const RowLaw& law, const EqualityWeld& weld, std::span<RowLambda> lambdas) {
    const Quat half_q2{0.5f * gap.q2.x, 0.5f * gap.q2.y, 0.5f * gap.q2.z, 0.5f * gap.q2.w};
    const float s = weld.torque_scale;
    const ConstraintColumns rows = three_rows(rc, path_a, path_b, [&](std::span<const float, 6> axis, bool) {
        const Quat e = (half_q2 * Quat{axis[0], axis[1], axis[2], 0.0f}) * gap.q1;
        return -s * vec(e);
    });
    // Rows scaled by s are softened against s times the bodies' weight, as the peer's are.
    push_rows(rc, rows, law, s * weld.inverse_weight, gap.error, gap.velocity, lambdas);
}

const velorin_core::model::Joint& joint_at(const LowPhyScene& scene, uint64_t joint) {
    if (joint >= scene.joints.size()) velor_utils::fatal(kJointOutOfTable);
    return scene.joints[joint];
}

void joint_row(const LowPhyScene& scene, const velorin_core::data::DofKinematics& kinematics,
               velorin_core::pipeline::constraints::EqualityBuffer& equality, float dt, const EqualityJoint& coupling,
               RowLambda& lambda) {
    const auto& a = joint_at(scene, coupling.joint_a);
    const auto& c = coupling.polycoeff;
    const float ea = kinematics.pos.at(a.dof_pos_index) - a.carried_value;
    std::pair<uint64_t, float> entries[2] = {{a.dof_vel_index, 1.0f}, {0, 0.0f}};
    size_t count = 1;
    float error = ea - c[0];
    float velocity = kinematics.vel.at(a.dof_vel_index);
    if (coupling.joint_b) {
        const auto& b = joint_at(scene, *coupling.joint_b);
        const float x = kinematics.pos.at(b.dof_pos_index) - b.carried_value;
        error = ea - (c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * c[4]))));
        const float g = c[1] + x * (2.0f * c[2] + x * (3.0f * c[3] + x * 4.0f * c[4]));
        velocity -= g * kinematics.vel.at(b.dof_vel_index);
        if (std::fabs(g) > kEntryThreshold) {
            entries[count++] = {b.dof_vel_index, -g};
            if (entries[1].first < entries[0].first) std::swap(entries[0], entries[1]);
        }
    }
    const ForceParams params = get_force_params(coupling.force_model, error, velocity, dt);
    lambda.active = equality.push2(buffer::ColumnValuePairs{std::span(entries, count)}, params, lambda.lambda);
}

}  // namespace

bool BuildEqualityConstraints::is_active(const velorin_core::model::Model& model) const {
    return model.get<EqualityModel>().enabled;
}

void BuildEqualityConstraints::build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const {
    const auto& model = context.model.get<EqualityModel>();
    auto unite = [&](const EntityRef& a, const EntityRef& b) {
        if (a.kind == EntityRef::Kind::Link && b.kind == EntityRef::Kind::Link && a.index != 0 && b.index != 0) {
            context.unite_two_link_constraint(a.index, b.index);
        }
    };
    for (const EqualityConnect& connect : model.connects)
        if (connect.active) unite(connect.entity_a, connect.entity_b);
    for (const EqualityWeld& weld : model.welds)
        if (weld.active) unite(weld.entity_a, weld.entity_b);
    for (const EqualityJoint& coupling : model.joints) {
        if (!coupling.active || !coupling.joint_b) continue;
        context.unite_two_link_constraint(joint_at(context.scene, coupling.joint_a).link,
                                          joint_at(context.scene, *coupling.joint_b).link);
    }
}

void BuildEqualityConstraints::build_constraints(
    velorin_core::pipeline::constraints::plugin::ConstraintBuildContext& context) const {
    const auto& model = context.model.get<EqualityModel>();
    const auto& scene = context.model.get<LowPhyScene>();
    auto& data = context.data.get_mut<EqualityConstraintData>();
    const Frames frames(scene, context.data);
    const auto& axes = context.data.get<velorin_core::pipeline::forward::DofWorldAxes>().axes;
    const uint64_t n = scene.num_dof_vel;
    auto dofs = context.pools.take_scratch<uint64_t>(3 * n);
    auto values = context.pools.take_scratch<float>(3 * n);
    auto path_a = context.pools.take<LinkTraversalPath>();
    auto path_b = context.pools.take<LinkTraversalPath>();
    RowContext rc{scene, axes, *dofs, *values, context.equality, context.dt};

    for (size_t i = 0; i < model.connects.size(); ++i) {
        if (!data.connect_active[i]) continue;
        const EqualityConnect& connect = model.connects[i];
        const EntityState a = frames.state(connect.entity_a, *path_a);
        const EntityState b = frames.state(connect.entity_b, *path_b);
        const PointGap gap = point_gap(a, b, connect.anchor_a, connect.anchor_b);
        // One impedance for the three rows, from the whole gap.
        const RowLaw law(connect.force_model, korvane_math::norm(gap.error), rc.dt);
        translation_rows(rc, *path_a, *path_b, gap, law, connect.inverse_weight,
                         std::span(data.connect_rows).subspan(kConnectRows * i, kConnectRows));
    }
    for (size_t i = 0; i < model.welds.size(); ++i) {
        if (!data.weld_active[i]) continue;
        const EqualityWeld& weld = model.welds[i];
        const EntityState a = frames.state(weld.entity_a, *path_a);
        const EntityState b = frames.state(weld.entity_b, *path_b);
        const auto rows = std::span(data.weld_rows).subspan(kWeldRows * i, kWeldRows);
        const PointGap gap = point_gap(a, b, weld.anchor_a, weld.anchor_b);
        const TurnGap turn = turn_gap(a, b, weld);
        // One impedance for the six rows, from the gap and the scaled turn together.
        const float error_norm =
            std::sqrt(korvane_math::dot(gap.error, gap.error) + korvane_math::dot(turn.error, turn.error));
        const RowLaw law(weld.force_model, error_norm, rc.dt);
        translation_rows(rc, *path_a, *path_b, gap, law, weld.inverse_weight, rows.first(3));
        rotation_rows(rc, *path_a, *path_b, turn, law, weld, rows.subspan(3));
    }
    const auto& kinematics = context.data.get<velorin_core::data::DofKinematics>();
    for (size_t i = 0; i < model.joints.size(); ++i) {
        RowLambda& lambda = data.joint_rows.at(i);
        if (!model.joints[i].active) {
            lambda.active = false;
            continue;
        }
        joint_row(scene, kinematics, context.equality, context.dt, model.joints[i], lambda);
    }
}

void BuildEqualityConstraints::post_constraint_solved(
    velorin_core::pipeline::constraints::plugin::ConstraintSolvedContext& context) const {
    auto& data = context.data.get_mut<EqualityConstraintData>();
    uint64_t next = context.equality_rows.first;
    for (auto* rows : {&data.connect_rows, &data.weld_rows, &data.joint_rows}) {
        for (RowLambda& row : *rows) {
            if (next >= context.equality_rows.second) return;
            if (!row.active) continue;
            row.lambda = context.equality_lambdas[context.equality_row_map[next]];
            ++next;
        }
    }
}

}  // namespace velorin_equality
