#pragma once
// The World: the one in-memory scene description that every importer
// produces and the model compiler consumes. Plain data; items refer to each
// other by name, never by index.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/actuator.hpp"
#include "korvane_scene_descriptor/assets.hpp"
#include "korvane_scene_descriptor/collision.hpp"
#include "korvane_scene_descriptor/constraint.hpp"
#include "korvane_scene_descriptor/extension.hpp"
#include "korvane_scene_descriptor/keyframe.hpp"
#include "korvane_scene_descriptor/multibody/hierarchy.hpp"
#include "korvane_scene_descriptor/others.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/sensor.hpp"
#include "korvane_scene_descriptor/simulate_option.hpp"
#include "korvane_scene_descriptor/tendon.hpp"
#include "korvane_scene_descriptor/tools/name.hpp"
#include "korvane_scene_descriptor/visuals/visual.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor {

// A named, ordered group of mesh assets among which a geometry's mesh can be
// switched at run time; a mesh's position is its variant ordinal.
struct GeometryMeshVariantSet {
    std::string name;  // equals its key in World::mesh_variant_sets
    std::vector<std::string> meshes;
    bool operator==(const GeometryMeshVariantSet&) const = default;
};

constexpr auto describe(std::type_identity<GeometryMeshVariantSet>) {
    using namespace schema;
    return record("GeometryMeshVariantSet", required("name", &GeometryMeshVariantSet::name),
                  required("meshes", &GeometryMeshVariantSet::meshes));
}

struct World {
    std::string name;
    assets::AssetSpecs assets;
    std::map<std::string, GeometryMeshVariantSet> mesh_variant_sets;
    multibody::hierarchy::Hierarchy hierarchy;
    std::vector<actuator::Actuator> actuators;
    constraint::EqualityConstraintSet equality_constraint_set;
    collision::CollisionIgnores collision_ignores;
    collision::ContactPairSet contact_pairs;
    physics::SimulateOption simulate_option;
    visuals::Visual visual;
    visuals::FreeCamera free_camera;
    sensor::SensorSet sensors;
    tendon::TendonSet tendon_set;
    others::SceneStatistic statistic;
    std::vector<keyframe::Keyframe> keyframes;
    extension::Extension extension;
    others::CompileOptions compile_options;
    // The document the World was read from; relative asset paths resolve
    // against its folder. Never read from a document.
    std::optional<std::string> source_path;
    bool operator==(const World&) const = default;

    // check_names, the assets, the mesh-variant references, the hierarchy,
    // the contact-pair references, the Gaussian-splat references.
    velor_utils::Result<void> validate() const;
    velor_utils::Result<void> check_names() const;
    velor_utils::Result<void> validate_mesh_variant_references() const;
    velor_utils::Result<void> validate_contact_pair_references() const;
    velor_utils::Result<void> validate_gaussian_splat_references() const;

    // Moves other's content in (keeping self's entries on name clashes in
    // the keyed collections) and re-checks names, assets, mesh-variant
    // references and the hierarchy. Self keeps the merged content on failure.
    velor_utils::Result<void> merge(World&& other);
    // The two halves of merge: a loader that merges many Worlds in a row
    // absorbs each and checks once, which keeps its load linear in their size.
    void absorb(World&& other);
    velor_utils::Result<void> check_merged() const;
};

constexpr auto describe(std::type_identity<World>) {
    using namespace schema;
    using W = World;
    return record("World", defaulted("name", &W::name), defaulted("assets", &W::assets),
                  defaulted("mesh_variant_sets", &W::mesh_variant_sets), defaulted("hierarchy", &W::hierarchy),
                  defaulted("actuators", &W::actuators),
                  defaulted("equality_constraint_set", &W::equality_constraint_set),
                  defaulted("collision_ignores", &W::collision_ignores), defaulted("contact_pairs", &W::contact_pairs),
                  defaulted("simulate_option", &W::simulate_option), defaulted("visual", &W::visual),
                  defaulted("free_camera", &W::free_camera), defaulted("sensors", &W::sensors),
                  defaulted("tendon_set", &W::tendon_set), defaulted("statistic", &W::statistic),
                  defaulted("keyframes", &W::keyframes), defaulted("extension", &W::extension),
                  defaulted("compile_options", &W::compile_options), internal("source_path", &W::source_path));
}

// Steps 11 to 14 of check_names, on their own.
velor_utils::Result<void> check_link_names(const std::vector<multibody::body::Body>& bodies);
velor_utils::Result<void> check_camera_names(const World& world);
velor_utils::Result<void> check_light_names(const World& world);
velor_utils::Result<void> check_gaussian_splat_names(const World& world);

// Gives every name of the World, and every reference to one, the affix.
// Extension, statistic, visual, free camera, simulation and compile options
// and the source path stay. A reference to a link named `kept_link` (the world
// that a renamed copy joins, when given) stays as it is.
void modify_name_with_kind(World& world, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link = {});

}  // namespace korvane_scene_descriptor
