/*
 * Validates, searches, extracts, moves, merges and renames a tree of bodies and links together
 * with the items attached straight to the world. Searches and checks visit links through callbacks
 * that return false to stop the walk, and leave their result in a captured variable. Poses of
 * links and their items are local to the parent, which is why moving the hierarchy changes base
 * links and world items alone.
 */
#include "korvane_scene_descriptor/multibody/hierarchy.hpp"

#include <string>

#include <fmt/format.h>

namespace korvane_scene_descriptor::multibody::hierarchy {
namespace {

constexpr std::string_view kUnnamed = "<unnamed>";

std::string_view shown(const std::optional<std::string>& name) { return name ? std::string_view(*name) : kUnnamed; }

// p ↦ T + R(q) p, r ↦ q ⊗ r.
template <class Item>
void move_pose(Item& item, const RigidTransform& transform) {
    // Rotation comes before translation: with 90 degrees about z and a translation of (1, 0, 0),
    // the point (1, 0, 0) turns to (0, 1, 0) and ends at (1, 1, 0).
    item.position = transform.translation + rotate(transform.rotation, item.position);
    item.orientation = to_quat(transform.rotation * item.orientation);
}

}  // namespace

velor_utils::Result<void> Hierarchy::validate() const {
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (auto valid = bodies[i].validate(); !valid) {
            return velor_utils::error(fmt::format(kBodyInvalid, i, valid.error()));
        }
        // Restarts for each body and rises only after a link's geometries have all passed, so on
        // failure it still holds the index of the offending link.
        std::size_t link_index = 0;
        // The callback's return value only steers the walk, so the message leaves through this
        // variable; empty means that no geometry failed.
        std::string failure;
        link::walk_links(bodies[i].link, [&](const link::Link& link) {
            for (std::size_t j = 0; j < link.geoms.size(); ++j) {
                if (auto valid = link.geoms[j].validate(); !valid) {
                    failure = fmt::format(kLinkGeometryInvalid, shown(link.geoms[j].name), j, shown(link.name), i,
                                          link_index, valid.error());
                    return false;
                }
            }
            ++link_index;
            return true;
        });
        if (!failure.empty()) return velor_utils::error(std::move(failure));
    }
    for (std::size_t j = 0; j < geoms.size(); ++j) {
        if (auto valid = geoms[j].validate(); !valid) {
            return velor_utils::error(fmt::format(kWorldGeometryInvalid, shown(geoms[j].name), j, valid.error()));
        }
    }
    // Splats are checked after all bodies and geometries, first those of the world and then those
    // on links. Their messages are passed on without the name or index of the owner.
    for (const gaussian_splat::GaussianSplat& splat : gaussian_splats) {
        if (auto valid = splat.validate(); !valid) return valid;
    }
    std::string failure;
    for_each_link([&](const link::Link& link) {
        for (const gaussian_splat::GaussianSplat& splat : link.gaussian_splats) {
            if (auto valid = splat.validate(); !valid) {
                failure = valid.error();
                return false;
            }
        }
        return true;
    });
    if (!failure.empty()) return velor_utils::error(std::move(failure));
    return {};
}

const link::Link* Hierarchy::find_link(std::string_view name) const {
    const link::Link* found = nullptr;
    for_each_link([&](const link::Link& link) {
        if (link.name && *link.name == name) found = &link;
        // Stops at the first match, so with duplicate names the earliest link in walk order wins.
        // Links without a name never match.
        return found == nullptr;
    });
    return found;
}

// Casting const away is allowed because this method is not const, so the links it reaches were not
// const to begin with. The pointer becomes invalid once a vector holding the link or one of its
// ancestors reallocates.
link::Link* Hierarchy::find_link_mut(std::string_view name) { return const_cast<link::Link*>(find_link(name)); }

// Returns a copy holding a single body and none of the world's items, or nothing if no link has
// the name. Bodies are searched in order, each one's base link before its descendants.
std::optional<Hierarchy> Hierarchy::get_sub(std::string_view name) const {
    for (const body::Body& body : bodies) {
        if (body.link.name && *body.link.name == name) {
            Hierarchy sub;
            // A match on the base link copies the whole body, including its free and mocap
            // settings.
            sub.bodies.push_back(body);
            return sub;
        }
        const link::Link* found = nullptr;
        link::walk_links(body.link, [&](const link::Link& link) {
            if (&link != &body.link && link.name && *link.name == name) found = &link;
            return found == nullptr;
        });
        if (found) {
            Hierarchy sub;
            // An inner link becomes the base of a new body that is neither mocap nor free. It
            // keeps its local pose, now read relative to the world and no longer to its former
            // parent.
            sub.bodies.push_back(body::Body{*found, false, std::nullopt});
            return sub;
        }
    }
    return std::nullopt;
}

void Hierarchy::apply_transform(const RigidTransform& transform) {
    for (body::Body& body : bodies) {
        body.link.local_translation = transform.translation + rotate(transform.rotation, body.link.local_translation);
        // The transform multiplies from the left because it acts in the world frame. Child links
        // are left alone, as they follow their base; changing them too would apply the transform
        // twice.
        body.link.local_rotation = to_quat(transform.rotation * body.link.local_rotation);
    }
    for (geom::Geometry& geometry : geoms) move_pose(geometry, transform);
    for (visuals::Light& light : lights) {
        light.position = transform.translation + rotate(transform.rotation, light.position);
        // A direction is only rotated; adding the translation would bend it.
        light.direction = rotate(transform.rotation, light.direction);
    }
    for (visuals::Camera& camera : cameras) move_pose(camera, transform);
    for (site::Site& site : sites) move_pose(site, transform);
    for (gaussian_splat::GaussianSplat& splat : gaussian_splats) move_pose(splat, transform);
}

velor_utils::merge::MergeResult Hierarchy::merge(Hierarchy&& other, velor_utils::merge::MergeStrategy strategy) {
    return velor_utils::merge::merge_record(*this, std::move(other), strategy, schema::schema_of<Hierarchy>.fields);
}

// Gathers names from world and link geometries alike. Unnamed geometries are left out, and a name
// used twice appears once.
std::set<std::string> Hierarchy::geometry_names() const {
    std::set<std::string> names;
    for (const geom::Geometry& geometry : geoms) {
        if (geometry.name) names.insert(*geometry.name);
    }
    for_each_link([&](const link::Link& link) {
        for (const geom::Geometry& geometry : link.geoms) {
            if (geometry.name) names.insert(*geometry.name);
        }
        return true;
    });
    return names;
}

void modify_name_with_kind(Hierarchy& hierarchy, NameKind kind, std::string_view affix, bool skip_assets) {
    using tools::name::affix_name;
    for (body::Body& body : hierarchy.bodies) {
        link::modify_name_with_kind(body.link, kind, affix, skip_assets);
        // A free joint's name is stored on the body and not on the link, so the link's renaming
        // does not reach it.
        if (body.free) affix_name(body.free->name, kind, affix);
    }
    // Covers the items attached to the world itself, which belong to no body.
    link::modify_attached_names(hierarchy, kind, affix, skip_assets);
}

}  // namespace korvane_scene_descriptor::multibody::hierarchy
