#pragma once
// Compile plug-in of the contacts: resolves the scene's explicit contact
// pairs into collider pairs, sets the friction construction from the scene's
// friction model, inserts the contact components, registers the contact rows
// and adds the collision, contact-force and contact-report stages.

#include <string_view>
#include <vector>

#include "velorin_collision/low/model.hpp"
#include "velorin_hl/compile/plugin.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_collision::builder {

inline constexpr std::string_view kLogTarget = "velorin_collision::builder";
inline constexpr std::string_view kUnnamedPair = "<unnamed>";
inline constexpr std::string_view kUnknownGeometry = "contact pair '{}' references unknown geometry '{}'";
inline constexpr std::string_view kSameGeometry = "contact pair '{}' resolves both geometry names to index {}";
inline constexpr std::string_view kNoColliders =
    "contact pair '{}' references geometry '{}' which does not generate any low-level collider; skipping explicit "
    "collider pairs";
inline constexpr std::string_view kSameCollider =
    "contact pair '{}' resolves geometries '{}' and '{}' to the same low-level collider index {}";
inline constexpr std::string_view kDuplicatePair =
    "contact pairs '{}' and '{}' both resolve to low-level collider pair ({}, {})";
inline constexpr std::string_view kNoArtifacts = "prepared collision artifacts are required to build collision shapes";
inline constexpr std::string_view kFrictionModelTooLarge = "Friction model does not allowed more than 5!";
inline constexpr std::string_view kTooManyNewtonRows =
    "the Newton solver takes at most {} friction rows per contact; friction_model {} with condim {} gives {}";
inline constexpr std::string_view kUnsupportedSdfPairs =
    "unsupported SDF collision pairs detected; current support is SDF x {{SDF, Sphere, Cuboid, Capsule, Cylinder}}; "
    "SDF colliders: {}; unsupported colliders by shape: {}; potential pair upper bound: {}; the upper bound does not "
    "account for collision masks, explicit collision exclusions, self-collision rules, or spatial separation; "
    "unsupported pairs will not generate contacts and objects may pass through each other";

// The scene's contact pairs as collider pairs; the refusal text on an invalid configuration.
velor_utils::Result<low::model::ExplicitContactPairModel, std::string> resolve_contact_pairs(
    const korvane_scene_descriptor::World& world, const velorin_hl::model::apparent::ApparentModel& apparent);

// The contact rows among the model's constraint plug-ins (once).
void register_contact_rows(velorin_core::model::Model& model);
// The collision stage after the broad phase (step and forward kinematics),
// before explicit forces and islands; forces and report after the solve.
void add_contact_stages(velorin_hl::pipeline::PipelineBuilder& pipelines);

struct ContactModelBuilder final : velorin_hl::compile::PluginImpl<ContactModelBuilder> {
    static constexpr std::string_view kTypePath = "velorin_collision::builder::ContactModelBuilder";
    std::vector<velorin_hl::compile::PluginDep> deps() const override;
    velor_utils::Result<void, velorin_hl::compile::CompileError> build(
        velorin_hl::compile::BuildContext& context) const override;
};

}  // namespace velorin_collision::builder
