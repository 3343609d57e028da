#include "velorin_collision/low/contact_constraints.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_broadphase/pair_filter.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/math/orthogonal.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/buffer.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/jacobi.hpp"
#include "velorin_core/pipeline/constraints/ranged_force.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"
#include "velorin_core/pipeline/union/union_context.hpp"

namespace velorin_collision::low {

namespace {

namespace constraints = velorin_core::pipeline::constraints;
namespace solver = velorin_core::algorithm::impulse_method::solver::constraint;
using korvane_math::Vec3;
using velorin_core::model::LowPhyScene;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct Scratch {
    velorin_core::model::LinkTraversalPath path_a;
    velorin_core::model::LinkTraversalPath path_b;
    std::vector<std::pair<uint64_t, float>> entries;
    std::vector<std::optional<solver::TangentFriction>> links;
};

Scratch& scratch() {
    thread_local Scratch instance;
    return instance;
}

const velorin_core::model::PhysMaterial* material_of(const velorin_core::model::Model& model,
                                                     const velorin_core::model::Collider& collider) {
    const auto* materials = model.try_get<velorin_core::model::PhysMaterials>();
    if (materials == nullptr || collider.material >= materials->values.size()) return nullptr;
    return &materials->values[collider.material];
}

}  // namespace

bool ContactConstraints::is_active(const velorin_core::model::Model& model) const {
    const auto* scene = model.try_get<LowPhyScene>();
    return scene != nullptr && scene->colliders.size() > 1;
}

void ContactConstraints::build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const {
    const auto* set = context.data.try_get_mut<ContactSet>();
    if (set == nullptr) return;
    for (const Contact& contact : set->contacts) {
        context.unite_two_link_constraint(velorin_broadphase::owner_link(context.scene.colliders[contact.collider_a]),
                                          velorin_broadphase::owner_link(context.scene.colliders[contact.collider_b]));
    }
}

void ContactConstraints::build_constraints(constraints::plugin::ConstraintBuildContext& context) const {
    auto* set = context.data.try_get_mut<ContactSet>();
    if (set == nullptr || set->contacts.empty()) return;
    const auto& scene = context.model.get<LowPhyScene>();
    const bool clamp = context.model.get<velorin_core::model::Options>().safty_damping_clamp;
    const auto& axes = context.data.get<velorin_core::pipeline::forward::DofWorldAxes>().axes;
    const auto& velocity = context.data.get<velorin_core::data::DofKinematics>().vel;
    constraints::UnilateralBuffer& rows = context.unilateral;

    Scratch& s = scratch();
    const velorin_core::model::PhysMaterial fallback{};
    for (Contact& contact : set->contacts) {
        contact.normal_row = kNoRow;
        contact.row_count = 0;
        contact.impulse[0] = contact.impulse[1] = contact.impulse[2] = 0.0f;
        const velorin_core::model::Collider& ca = scene.colliders[contact.collider_a];
        const velorin_core::model::Collider& cb = scene.colliders[contact.collider_b];
        const float margin = std::max(ca.contact_scalar, cb.contact_scalar);
        const float x = contact.distance - margin;
        if (!(x < 0.0f)) continue;
        const velorin_core::model::PhysMaterial* ma = material_of(context.model, ca);
        const velorin_core::model::PhysMaterial* mb = material_of(context.model, cb);
        const velorin_core::model::PhysMaterial& force_material =
            ma != nullptr ? *ma : (mb != nullptr ? *mb : fallback);
        const float friction = std::max(ma != nullptr ? ma->friction[0] : 0.0f, mb != nullptr ? mb->friction[0] : 0.0f);

        s.path_a.rebuild_from(scene, velorin_broadphase::owner_link(ca), false);
        s.path_b.rebuild_from(scene, velorin_broadphase::owner_link(cb), false);
        const constraints::jacobi::LinkPairPaths paths{scene, s.path_a, s.path_b, axes};
        // The relative velocity of the contact point along a direction, as (dof,
        // coefficient) pairs of the two link paths: b's dofs with (p × d; d), a's
        // with its negative, in ascending dof order with shared dofs summed.
        auto write = [&](const Vec3& direction) {
            s.entries.clear();
            const Vec3 moment = korvane_math::cross(contact.position, direction);
            const std::array<float, 6> along_b = {moment[0],    moment[1],    moment[2],
                                                  direction[0], direction[1], direction[2]};
            std::array<float, 6> along_a{};
            for (size_t k = 0; k < 6; ++k) along_a[k] = -along_b[k];
            paths.dofs_b().extend(along_b, s.entries);
            paths.dofs_a().extend(along_a, s.entries);
            std::sort(s.entries.begin(), s.entries.end(),
                      [](const auto& x, const auto& y) { return x.first < y.first; });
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

        const auto normal_row = write(contact.normal);
        float approach = 0.0f;
        for (const auto& [dof, value] : s.entries) approach += value * velocity[dof];
        const auto normal_params = constraints::ranged_force(
            force_material.force, constraints::ImpulseBounds{0.0f, kInfinity}, clamp, x, approach, context.dt);
        const constraints::buffer::PushResult normal = rows.push(normal_row, normal_params, 0.0f);
        if (!normal.pushed) continue;
        contact.normal_row = normal.constraint_index;
        contact.row_count = 1;
        if (!(friction > 0.0f)) continue;

        const auto [u, w] = velorin_core::math::generate_orthogonal_unit_vectors(contact.normal);
        contact.tangent[0] = u;
        contact.tangent[1] = w;
        solver::UnilateralForceParams tangent;
        tangent.friction = solver::TangentFriction{normal.constraint_index, friction};
        tangent.lambda_lower_bound = -kInfinity;
        tangent.lambda_upper_bound = kInfinity;
        // A dropped sliding row (a direction no dof can move along) leaves the
        // rows after it one place earlier; the contact then keeps only the rows before it.
        for (const Vec3& direction : {u, w}) {
            if (!rows.push(write(direction), tangent, 0.0f).pushed) break;
            ++contact.row_count;
        }
    }

    s.links.clear();
    for (const solver::UnilateralForceParams& params : rows.params) s.links.push_back(params.friction);
    if (auto valid = solver::validate_unilateral_rows(s.links); !valid) {
        velor_utils::fatal(fmt::format(kInvalidContactRows, valid.error().display()));
    }
}

void ContactConstraints::post_constraint_solved(constraints::plugin::ConstraintSolvedContext& context) const {
    auto* set = context.data.try_get_mut<ContactSet>();
    if (set == nullptr) return;
    for (Contact& contact : set->contacts) {
        for (uint32_t k = 0; k < contact.row_count; ++k) {
            const uint64_t row = contact.normal_row + k;
            if (row < context.unilateral_rows.first || row >= context.unilateral_rows.second ||
                row >= context.unilateral_row_map.size()) {
                continue;
            }
            const uint64_t position = context.unilateral_row_map[row];
            if (position < context.unilateral_lambdas.size()) contact.impulse[k] = context.unilateral_lambdas[position];
        }
    }
}

}  // namespace velorin_collision::low
