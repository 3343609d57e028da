#include "velorin_collision/builder.hpp"

#include <algorithm>
#include <map>
#include <string>

#include <fmt/format.h>

#include "velor_log/log.hpp"
#include "velorin_broadphase/impls/builder.hpp"
#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_collision/low/contact_constraints.hpp"
#include "velorin_collision/low/force.hpp"
#include "velorin_collision/low/report.hpp"
#include "velorin_collision/plugin/collision_stage.hpp"
#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/core_stages.hpp"
#include "velorin_hl/compile/force.hpp"
#include "velorin_hl/model/collision_options.hpp"

namespace velorin_collision::builder {

namespace {

using velorin_hl::compile::CompileError;
using velorin_hl::compile::CompileErrorKind;
using velorin_hl::model::apparent::ApparentModel;
namespace shape = velorin_core::model::collider::shape;

std::string display_name(const std::optional<std::string>& name) { return name ? *name : std::string(kUnnamedPair); }

// Sliding, torsional and rolling rows of a contact with this condim (a pyramid with edges has
// none: its edges are rows of their own).
uint64_t friction_rows(low::model::FrictionKind kind, uint64_t directions, uint64_t condim) {
    if (low::model::pyramid_edges(kind, directions)) return 0;
    const uint64_t m =
        kind == low::model::FrictionKind::None ? 0 : (kind == low::model::FrictionKind::Cone ? 2 : directions);
    return (condim >= 3 ? m : 0) + (condim >= 4 ? 1 : 0) + (condim >= 6 ? m : 0);
}

void warn_unsupported_sdf_pairs(const velorin_core::model::LowPhyScene& scene) {
    uint64_t sdf = 0;
    std::map<std::string, uint64_t> unsupported;
    for (const auto& collider : scene.colliders) {
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, shape::Sdf>) ++sdf;
                if constexpr (std::is_same_v<S, shape::Ellipsoid>) ++unsupported["Ellipsoid"];
                if constexpr (std::is_same_v<S, shape::InfinitePlane>) ++unsupported["InfinitePlane"];
                if constexpr (std::is_same_v<S, shape::HField>) ++unsupported["HField"];
                if constexpr (std::is_same_v<S, shape::ConvexHull>) ++unsupported["ConvexHull"];
            },
            collider.shape);
    }
    uint64_t total = 0;
    std::string listed;
    for (const auto& [name, count] : unsupported) {
        if (!listed.empty()) listed += ", ";
        listed += fmt::format("{}={}", name, count);
        total += count;
    }
    if (sdf * total > 0) velor_log::warn(kLogTarget, kUnsupportedSdfPairs, sdf, listed, sdf * total);
}

}  // namespace

velor_utils::Result<low::model::ExplicitContactPairModel, std::string> resolve_contact_pairs(
    const korvane_scene_descriptor::World& world, const ApparentModel& apparent) {
    low::model::ExplicitContactPairModel out;
    for (const auto& pair : world.contact_pairs.pairs) {
        const std::string name = display_name(pair.name);
        uint64_t geometry[2] = {0, 0};
        for (size_t k = 0; k < 2; ++k) {
            const auto found = apparent.geometry_by_name.find(pair.geoms[k]);
            if (found == apparent.geometry_by_name.end()) {
                return velor_utils::error(fmt::format(kUnknownGeometry, name, pair.geoms[k]));
            }
            geometry[k] = found->second;
        }
        if (geometry[0] == geometry[1]) return velor_utils::error(fmt::format(kSameGeometry, name, geometry[0]));
        const auto range = [&](uint64_t g) {
            return g < apparent.geometry_low_maps.size() ? apparent.geometry_low_maps[g]
                                                         : velorin_hl::model::apparent::LowGeometryMap{};
        };
        const auto first = range(geometry[0]);
        const auto second = range(geometry[1]);
        if (first.collider_count == 0 || second.collider_count == 0) {
            velor_log::warn(kLogTarget, kNoColliders, name, pair.geoms[first.collider_count == 0 ? 0 : 1]);
            continue;
        }
        low::model::ResolvedContactPair resolved;
        resolved.name = pair.name;
        resolved.geoms = pair.geoms;
        resolved.force = velorin_hl::compile::force::to_force_desc(pair.contact_model);
        resolved.friction = pair.friction;
        resolved.margin = pair.margin;
        resolved.gap = pair.gap;
        resolved.condim = pair.condim;
        for (uint64_t i = first.first_collider; i < first.first_collider + first.collider_count; ++i) {
            for (uint64_t j = second.first_collider; j < second.first_collider + second.collider_count; ++j) {
                if (i == j) {
                    return velor_utils::error(fmt::format(kSameCollider, name, pair.geoms[0], pair.geoms[1], i));
                }
                resolved.collider_pairs.emplace_back(std::min(i, j), std::max(i, j));
            }
        }
        out.pairs.push_back(std::move(resolved));
    }
    for (uint64_t p = 0; p < out.pairs.size(); ++p) {
        for (const auto& collider_pair : out.pairs[p].collider_pairs) {
            if (const auto earlier = out.find(collider_pair.first, collider_pair.second)) {
                return velor_utils::error(fmt::format(kDuplicatePair, display_name(out.pairs[*earlier].name),
                                                      display_name(out.pairs[p].name), collider_pair.first,
                                                      collider_pair.second));
            }
            const auto at = std::lower_bound(out.pair_index.begin(), out.pair_index.end(), collider_pair,
                                             [](const auto& entry, const auto& key) { return entry.first < key; });
            out.pair_index.insert(at, {collider_pair, p});
        }
    }
    return out;
}

std::vector<velorin_hl::compile::PluginDep> ContactModelBuilder::deps() const {
    return {velorin_hl::compile::dependency<velorin_broadphase::impls::builder::BroadphaseModelBuilder>()};
}

velor_utils::Result<void, CompileError> ContactModelBuilder::build(velorin_hl::compile::BuildContext& context) const {
    const auto& option = context.world.simulate_option;
    low::model::ExplicitContactPairModel pairs;
    if (const auto* apparent = context.model.try_get<ApparentModel>()) {
        auto resolved = resolve_contact_pairs(context.world, *apparent);
        if (!resolved) {
            return velor_utils::error(CompileError::with_text(CompileErrorKind::InvalidContactPair, resolved.error()));
        }
        pairs = std::move(*resolved);
    }
    const uint64_t fm = option.friction_model;
    if (fm > 5)
        return velor_utils::error(
            CompileError::with_text(CompileErrorKind::InvalidScene, std::string(kFrictionModelTooLarge)));
    low::model::ContactModel model;
    model.friction_kind = fm == 0 ? low::model::FrictionKind::None
                                  : (fm == 1 ? low::model::FrictionKind::Cone : low::model::FrictionKind::Pyramid);
    model.friction_directions = fm;

    if (option.solver_type == korvane_scene_descriptor::physics::SolverType::Newton) {
        uint64_t condim = 1;
        if (const auto* materials = context.model.try_get<velorin_core::model::PhysMaterials>()) {
            for (const auto& m : materials->values) condim = std::max<uint64_t>(condim, m.condim);
        }
        for (const auto& pair : pairs.pairs) condim = std::max<uint64_t>(condim, pair.condim);
        using velorin_core::algorithm::impulse_method::solver::constraint::kMaxContactTangents;
        const uint64_t rows = friction_rows(model.friction_kind, model.friction_directions, condim);
        if (rows > kMaxContactTangents) {
            return velor_utils::error(
                CompileError::with_text(CompileErrorKind::InvalidScene,
                                        fmt::format(kTooManyNewtonRows, kMaxContactTangents, fm, condim, rows)));
        }
    }
    if (const auto* scene = context.model.try_get<velorin_core::model::LowPhyScene>())
        warn_unsupported_sdf_pairs(*scene);

    std::vector<std::string> failures;
    auto complex = low::model::ComplexLowCollisionShapes::build(context.model, failures);
    if (!failures.empty()) {
        return velor_utils::error(CompileError::with_text(CompileErrorKind::InvalidScene, failures.front()));
    }
    if (!context.prepared) {
        return velor_utils::error(CompileError::with_text(CompileErrorKind::InvalidScene, std::string(kNoArtifacts)));
    }
    if (auto hulls = complex.add_hulls(context.prepared->convex_hulls); !hulls) {
        return velor_utils::error(CompileError::with_text(CompileErrorKind::InvalidScene, hulls.error()));
    }
    if (auto fields = complex.add_sdfs(context.prepared->sdf_octrees); !fields) {
        return velor_utils::error(CompileError::with_text(CompileErrorKind::InvalidScene, fields.error()));
    }
    context.model.add_module(std::move(model));
    context.model.add_module(std::move(pairs));
    velorin_hl::model::CollisionOptions collision;
    collision.override_contact_margin = option.override_contact_margin;
    collision.sdf_iterations = option.sdf_iterations;
    collision.sdf_initpoints = option.sdf_initpoints;
    context.model.add_module(collision);
    context.model.add_module(std::move(complex));
    // Contact rows take two colliders: a compiled scene with fewer never asks for them.
    const auto* scene = context.model.try_get<velorin_core::model::LowPhyScene>();
    if (scene != nullptr && scene->colliders.size() > 1) register_contact_rows(context.model);
    add_contact_stages(context.pipelines);
    // Without colliders no contact ever forms: there are no contact forces to compute.
    if (scene == nullptr || scene->colliders.empty())
        context.pipelines.step.disable<low::force::ComputeContactForces>();
    return {};
}

void register_contact_rows(velorin_core::model::Model& model) {
    using velorin_core::pipeline::constraints::ConstraintPluginSet;
    if (!model.contains<ConstraintPluginSet>()) model.add_module(ConstraintPluginSet{});
    auto& plugins = model.get_mut<ConstraintPluginSet>();
    if (!plugins.index_of<low::ContactConstraints>().has_value()) plugins.add(low::ContactConstraints());
}

void add_contact_stages(velorin_hl::pipeline::PipelineBuilder& pipelines) {
    using plugin::CollisionStage;
    using velorin_broadphase::impls::plugin::BroadPhase;
    namespace core = velorin_core::pipeline;
    auto& step = pipelines.step;
    step.add<CollisionStage, BroadPhase>();
    auto& forward = pipelines.forward_kinematic;
    forward.add<CollisionStage, BroadPhase>();
    // Forward kinematics finds the contacts again: the step's forces go with theirs.
    forward.add<low::report::KeepSteppedForces>();
    forward.add_dep<CollisionStage, low::report::KeepSteppedForces>();
    forward.add<low::report::ForwardContactReport, CollisionStage>();
    step.add_dep<core::explicit_force::BuildExplicitForce, CollisionStage>();
    step.add_dep<core::union_::UnionStage, CollisionStage>();
    step.add<low::force::ComputeContactForces, core::constraints::SolveConstraints>();
    step.add<low::report::ContactReportStage, low::force::ComputeContactForces>();
}

}  // namespace velorin_collision::builder
