#pragma once
// The multibody part of a World: its bodies and the items attached directly
// to the world frame.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/gaussian_splat.hpp"
#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/multibody/body.hpp"
#include "korvane_scene_descriptor/multibody/geom.hpp"
#include "korvane_scene_descriptor/multibody/link.hpp"
#include "korvane_scene_descriptor/multibody/site.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/name.hpp"
#include "korvane_scene_descriptor/visuals/camera.hpp"
#include "korvane_scene_descriptor/visuals/light.hpp"
#include "velor_utils/merge.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::multibody::hierarchy {

inline constexpr const char kBodyInvalid[] = "Body at index {} validation failed: {}";
inline constexpr const char kLinkGeometryInvalid[] =
    "Geometry '{}' at index {} on Link '{}' at body index {}, link index {} validation failed: {}";
inline constexpr const char kWorldGeometryInvalid[] = "World Geometry '{}' at index {} validation failed: {}";

// A rotation (x, y, z, w, used as given) and a translation.
struct RigidTransform {
    Quat rotation = Quat::identity();
    Vec3 translation{};
};

struct Hierarchy {
    std::vector<body::Body> bodies;
    std::vector<geom::Geometry> geoms;
    std::vector<visuals::Light> lights;
    std::vector<visuals::Camera> cameras;
    std::vector<site::Site> sites;
    std::vector<gaussian_splat::GaussianSplat> gaussian_splats;
    bool operator==(const Hierarchy&) const = default;

    // Bodies, then link geometries, world geometries, Gaussian splats.
    velor_utils::Result<void> validate() const;
    // The first link of that name, bodies in order, pre-order within each.
    const link::Link* find_link(std::string_view name) const;
    link::Link* find_link_mut(std::string_view name);
    // One body: the whole body for a base link, else the found link's subtree
    // as a fixed body; nothing when no link has that name.
    std::optional<Hierarchy> get_sub(std::string_view name) const;
    // Root links and world-level items: new pose = transform ∘ old pose.
    void apply_transform(const RigidTransform& transform);
    // Appends every list under every strategy.
    velor_utils::merge::MergeResult merge(Hierarchy&& other, velor_utils::merge::MergeStrategy strategy);
    // Every named geometry, world-level and on links.
    std::set<std::string> geometry_names() const;

    // visit(link) for all links: bodies in order, pre-order within each;
    // returns false when a visit stopped the walk.
    template <class Visit>
    bool for_each_link(Visit&& visit) const {
        for (const body::Body& body : bodies) {
            if (!link::walk_links(body.link, visit)) return false;
        }
        return true;
    }
};

constexpr auto describe(std::type_identity<Hierarchy>) {
    using namespace schema;
    return record("Hierarchy", defaulted("bodies", &Hierarchy::bodies), defaulted("geoms", &Hierarchy::geoms),
                  defaulted("lights", &Hierarchy::lights), defaulted("cameras", &Hierarchy::cameras),
                  defaulted("sites", &Hierarchy::sites), defaulted("gaussian_splats", &Hierarchy::gaussian_splats));
}

void modify_name_with_kind(Hierarchy& hierarchy, NameKind kind, std::string_view affix, bool skip_assets);

}  // namespace korvane_scene_descriptor::multibody::hierarchy
