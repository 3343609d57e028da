/*
 * Prepares a world for use as an instance and attaches one world to another. Pending options are
 * applied in a fixed order and cleared as they take effect. Attaching first adds a base folder for
 * the incoming assets, then optionally hangs the incoming hierarchy under a named host link, and
 * finally merges what remains into the host.
 */
#include "korvane_scene_descriptor/instance.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "korvane_scene_descriptor/tools/sub_world.hpp"
#include "velor_utils/format.hpp"
#include "velor_utils/path.hpp"

namespace korvane_scene_descriptor::instance {
namespace {

using velor_utils::error;
using velor_utils::Result;
namespace fs = std::filesystem;

// The folder that other's relative asset paths are to be joined onto.
Result<fs::path> asset_base(const World& host, const World& other) {
    // Dereferences other's source path without a test, so the caller has to check that it is set,
    // as attach_kvr does.
    auto other_dir = velor_utils::path::parent_path(*other.source_path);
    if (!other_dir) return error(other_dir.error());
    // Without a host path there is nothing to be relative to, so other's own folder is used as it
    // is.
    if (!host.source_path) return *other_dir;
    auto host_dir = velor_utils::path::parent_path(*host.source_path);
    if (!host_dir) return error(host_dir.error());
    auto base = velor_utils::path::relative_from(*other_dir, *host_dir);
    if (!base) return error(velor_utils::path::display(base.error()));
    return *base;
}

}  // namespace

Result<void> KvrInstance::apply_options() {
    // The sub-world is taken before any renaming, so link_name is looked up among the names
    // without the affixes. If that fails, the world and all options are left as they were.
    if (link_name) {
        auto sub = tools::sub_world::gen_sub_world(world, *link_name);
        if (!sub) return error(sub.error());
        link_name.reset();
        world = std::move(*sub);
    }
    if (prefix) {
        modify_name_with_kind(world, NameKind::Prefix, *prefix, false);
        // Clearing each option once it is applied keeps a second call from adding the affix or the
        // transform again.
        prefix.reset();
    }
    if (suffix) {
        modify_name_with_kind(world, NameKind::Suffix, *suffix, false);
        suffix.reset();
    }
    if (transform) {
        world.hierarchy.apply_transform(*transform);
        transform.reset();
    }
    return {};
}

Result<void> attach_kvr(World& host, const std::optional<std::string>& link_name, World other) {
    if (other.source_path) {
        auto base = asset_base(host, other);
        if (!base) return error(base.error());
        other.assets.add_base_dir(base->string());
    }
    if (link_name) {
        multibody::link::Link* target = host.hierarchy.find_link_mut(*link_name);
        if (!target) return error(fmt::format(tools::sub_world::kLinkNotFound, *link_name, host.name));
        // Both refusals come before anything is moved, so a free or mocap body leaves the host's
        // hierarchy untouched. Free bodies are looked for first across the whole list, and so are
        // reported ahead of an earlier mocap body.
        for (const multibody::body::Body& body : other.hierarchy.bodies) {
            if (body.free)
                return error(fmt::format(kFreeBodyAttached, velor_utils::format::debug_name(body.link.name)));
        }
        for (const multibody::body::Body& body : other.hierarchy.bodies) {
            if (body.mocap)
                return error(fmt::format(kMocapBodyAttached, velor_utils::format::debug_name(body.link.name)));
        }
        multibody::hierarchy::Hierarchy moved = std::move(other.hierarchy);
        // A moved-from hierarchy has no guaranteed content. Resetting it makes sure that the merge
        // below does not bring in again what now sits under the target.
        other.hierarchy = {};
        // Each base link becomes a child of the target and keeps its local pose, which from now on
        // is read relative to the target.
        for (multibody::body::Body& body : moved.bodies) target->children.push_back(std::move(body.link));
        auto append = [](auto& to, auto& from) {
            for (auto& item : from) to.push_back(std::move(item));
        };
        append(target->geoms, moved.geoms);
        append(target->lights, moved.lights);
        append(target->cameras, moved.cameras);
        append(target->sites, moved.sites);
        append(target->gaussian_splats, moved.gaussian_splats);
    }
    return host.merge(std::move(other));
}

}  // namespace korvane_scene_descriptor::instance
