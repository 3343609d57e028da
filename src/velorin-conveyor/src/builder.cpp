/*
 * Turns the scene's conveyor instances into ConveyorModel entries, one per collider, and hooks the
 * conveyors into the step. Each instance is parsed, its joint and body are looked up by name, and
 * its axis and roller point are brought into the low link's frame. Results gather in a local
 * ConveyorModel, so an error in one instance returns before the model or the pipeline is changed.
 */
#include "velorin_conveyor/builder.hpp"

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "velorin_collision/builder.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_collision/plugin/collision_stage.hpp"
#include "velorin_conveyor/model.hpp"
#include "velorin_conveyor/surface.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/build_constraints.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_core/pipeline/union/union_stage.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_conveyor {

namespace {

namespace apparent = velorin_hl::model::apparent;
using velorin_hl::compile::CompileError;
using velorin_hl::compile::CompileErrorKind;

velor_utils::Result<void, CompileError> fail(std::string text) {
    return velor_utils::error(CompileError::with_text(CompileErrorKind::InvalidScene, std::move(text)));
}

}  // namespace

std::vector<velorin_hl::compile::PluginDep> ConvyorModelBuilder::deps() const {
    // build() sets a flag in ContactModel, so the contact builder is declared as a dependency.
    return {velorin_hl::compile::dependency<velorin_collision::builder::ContactModelBuilder>()};
}

velor_utils::Result<void, CompileError> ConvyorModelBuilder::build(velorin_hl::compile::BuildContext& context) const {
    const auto& plugins = context.world.extension.plugins;
    const auto found = plugins.find(std::string(kPluginName));
    // A scene that doesn't name the plug-in gets no ConveyorModel, stage or island plug-in.
    if (found == plugins.end()) return {};
    const auto& model = context.model.get<apparent::ApparentModel>();
    const auto& scene = context.model.get<velorin_core::model::LowPhyScene>();

    ConveyorModel conveyors;
    std::set<std::string> bodies;
    for (const auto& instance : found->second.instances) {
        auto desc = ConveyorDesc::from_plug(instance);
        if (!desc) return fail(desc.error());
        // Two conveyors on one body would write the same contact twice.
        if (!bodies.insert(desc->body).second) {
            return fail(fmt::format(fmt::runtime(kTwoConveyorsOnOneBody), desc->body));
        }
        auto joint = model.get_joint_by_name(desc->joint);
        if (!joint) return fail(joint.error());
        const uint64_t low_joint = (*joint)->low_joint;
        if (scene.joints.joints.at(low_joint).dof_count() != 1) {
            return fail(fmt::format(fmt::runtime(kMultiDofJoint), desc->joint));
        }
        const auto link = model.link_by_name.find(desc->body);
        if (link == model.link_by_name.end()) return fail(fmt::format(fmt::runtime(kLinkNotFound), desc->body));
        const apparent::LowLinkMap& map = model.link_low_maps.at(link->second);
        const auto* span = std::get_if<apparent::LowLinkMap::Link>(&map.target);
        if (span == nullptr) return fail(std::string(kMocapConveyor));
        Vec3 axis = desc->axis;
        Vec3 rollpos = desc->rollpos;
        // Without an offset both values are used as given. With one, axis is a direction and is
        // only rotated, while rollpos is a point and goes through the map's point transform.
        if (span->offset) {
            axis = span->offset->rotation * axis;
            rollpos = map.transform_point_to_low(rollpos);
        }
        const float length = korvane_math::norm(axis);
        // Negated so that a NaN length fails as well: the parser takes nan and inf as numbers. An
        // axis of 0 0 0 also ends here, ahead of the division below.
        if (!(length > 0.0f) || !std::isfinite(length)) {
            return fail(fmt::format(fmt::runtime(kZeroAxis),
                                    instance.config.count("axis") ? instance.config.at("axis") : std::string()));
        }
        axis = (1.0f / length) * axis;
        // The last low link of the span: start 5 and count 3 give 7. A count of 0 is treated as 1
        // and gives start itself, where a plain count - 1 would land one before it.
        const uint64_t low_link = span->start + std::max<uint64_t>(span->count, 1) - 1;
        for (const uint64_t geometry : model.links.at(link->second).geometries) {
            const apparent::LowGeometryMap& colliders = model.geometry_low_maps.at(geometry);
            for (uint64_t c = 0; c < colliders.collider_count; ++c) {
                conveyors.entries.push_back(
                    {low_joint, colliders.first_collider + c, low_link, desc->gain, axis, rollpos, desc->circular});
            }
        }
        // Moved only after the entries have read gain and circular. The desc keeps axis and
        // rollpos as written; the entries hold the converted ones.
        conveyors.descs.push_back(std::move(*desc));
    }
    // The surface velocities walk each conveyor collider's chain of contacts.
    if (!conveyors.entries.empty())
        context.model.get_mut<velorin_collision::low::model::ContactModel>().collider_map = true;
    context.model.add_module(std::move(conveyors));
    context.model.get_mut<velorin_core::pipeline::constraints::ConstraintPluginSet>().add(BuildConveyorConstraint());

    using namespace velorin_core::pipeline;
    auto& step = context.pipelines.step;
    // Surface velocities need this step's contacts, and have to be in place before islands are
    // joined and rows are built.
    step.add<ComputeSurfaceVels, velorin_collision::plugin::CollisionStage>();
    step.add_dep<union_::UnionStage, ComputeSurfaceVels>();
    step.add_dep<constraints::BuildConstraints, ComputeSurfaceVels>();
    return {};
}

}  // namespace velorin_conveyor
