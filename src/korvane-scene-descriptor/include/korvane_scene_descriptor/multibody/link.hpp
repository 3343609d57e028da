#pragma once
// Links: the nodes of a body's kinematic tree, each placed relative to its
// parent and owning its joints, attached items and child links by value.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "korvane_scene_descriptor/gaussian_splat.hpp"
#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/multibody/geom.hpp"
#include "korvane_scene_descriptor/multibody/joint.hpp"
#include "korvane_scene_descriptor/multibody/site.hpp"
#include "korvane_scene_descriptor/physics.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/name.hpp"
#include "korvane_scene_descriptor/visuals/camera.hpp"
#include "korvane_scene_descriptor/visuals/light.hpp"

namespace korvane_scene_descriptor::multibody::link {

struct Link {
    std::optional<std::string> name;
    Quat local_rotation = Quat::identity();
    Vec3 local_translation{};
    physics::Inertia inertial;
    float gravcomp = 0.0f;                // 1 cancels the link's weight
    bool disable_self_collision = false;  // for this link and its descendants
    std::vector<Link> children;
    std::vector<joint::Joint> joints;  // empty: fixed to the parent
    std::vector<geom::Geometry> geoms;
    std::vector<visuals::Light> lights;
    std::vector<visuals::Camera> cameras;
    std::vector<site::Site> sites;
    std::vector<gaussian_splat::GaussianSplat> gaussian_splats;

    // Copies, comparisons and destruction walk the subtree with an explicit
    // stack: a chain's depth must not be bounded by the call stack.
    Link() = default;
    Link(const Link& other);
    Link(Link&&) noexcept = default;
    Link& operator=(const Link& other);
    Link& operator=(Link&&) noexcept = default;
    ~Link();
    bool operator==(const Link& other) const;

    // Coordinates of the joints of this link and all its descendants.
    std::size_t num_dof_pos() const;
    std::size_t num_dof_vel() const;

private:
    struct OwnFieldsOnly {};
    Link(const Link& other, OwnFieldsOnly);  // everything but the children
    bool own_fields_equal(const Link& other) const;
};

constexpr auto describe(std::type_identity<Link>) {
    using namespace schema;
    return record(
        "Link", defaulted("name", &Link::name), defaulted("local_rotation", &Link::local_rotation),
        defaulted("local_translation", &Link::local_translation), defaulted("inertial", &Link::inertial),
        defaulted("gravcomp", &Link::gravcomp), defaulted("disable_self_collision", &Link::disable_self_collision),
        defaulted("children", &Link::children), defaulted("joints", &Link::joints), defaulted("geoms", &Link::geoms),
        defaulted("lights", &Link::lights), defaulted("cameras", &Link::cameras), defaulted("sites", &Link::sites),
        defaulted("gaussian_splats", &Link::gaussian_splats));
}

// Depth-first pre-order over a link and its descendants, children in list
// order, with an explicit stack so that deep chains cannot exhaust the call
// stack. visit(link) returns false to stop the walk; walk_links then returns
// false.
template <class L, class Visit>
requires std::is_same_v<std::remove_const_t<L>, Link>
bool walk_links(L& root, Visit&& visit) {
    std::vector<L*> stack{&root};
    while (!stack.empty()) {
        L* link = stack.back();
        stack.pop_back();
        stack.reserve(stack.size() + link->children.size());
        for (auto child = link->children.rbegin(); child != link->children.rend(); ++child) stack.push_back(&*child);
        if (!visit(*link)) return false;
    }
    return true;
}

// The owner text of a link in messages.
inline std::string_view owner_name(const Link& link) { return link.name ? std::string_view(*link.name) : "<unnamed>"; }

// The items attached to a link or to the world (geometries, lights, cameras,
// sites, Gaussian splats) and the names they refer to.
template <class Owner>
void modify_attached_names(Owner& owner, NameKind kind, std::string_view affix, bool skip_assets) {
    for (geom::Geometry& geometry : owner.geoms) geom::modify_name_with_kind(geometry, kind, affix, skip_assets);
    for (visuals::Light& light : owner.lights) visuals::modify_name_with_kind(light, kind, affix, skip_assets);
    for (visuals::Camera& camera : owner.cameras) visuals::modify_name_with_kind(camera, kind, affix, skip_assets);
    for (site::Site& site : owner.sites) site::modify_name_with_kind(site, kind, affix, skip_assets);
    for (gaussian_splat::GaussianSplat& splat : owner.gaussian_splats) {
        tools::name::affix_name(splat.name, kind, affix);
        if (!skip_assets) tools::name::affix_name(splat.asset, kind, affix);
    }
}

// The link, its subtree, and every name its items hold or refer to.
void modify_name_with_kind(Link& link, NameKind kind, std::string_view affix, bool skip_assets);

}  // namespace korvane_scene_descriptor::multibody::link
