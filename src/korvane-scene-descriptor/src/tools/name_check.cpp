#include "korvane_scene_descriptor/tools/name_check.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

namespace korvane_scene_descriptor::tools::name_check {
namespace {

using multibody::link::Link;

// Each link's items of one kind in pre-order; the first repeat names the
// item, the owner recorded first and the owner of the repeat.
template <class Item>
velor_utils::Result<void> check_items(const Link& root, NameTable& table, std::vector<Item> Link::*items,
                                      const char* message) {
    std::string failure;
    multibody::link::walk_links(root, [&](const Link& link) {
        const std::string owner(multibody::link::owner_name(link));
        for (const Item& item : link.*items) {
            if (!item.name) continue;
            auto [entry, inserted] = table.try_emplace(*item.name, owner);
            if (!inserted) {
                failure = fmt::format(fmt::runtime(message), *item.name, entry->second, owner);
                return false;
            }
        }
        return true;
    });
    if (!failure.empty()) return velor_utils::error(std::move(failure));
    return {};
}

}  // namespace

velor_utils::Result<void> check_joint_names_recursive(const Link& link, NameTable& table) {
    return check_items(link, table, &Link::joints, kDuplicateJoint);
}
velor_utils::Result<void> check_geom_names_recursive(const Link& link, NameTable& table) {
    return check_items(link, table, &Link::geoms, kDuplicateGeom);
}
velor_utils::Result<void> check_site_names_recursive(const Link& link, NameTable& table) {
    return check_items(link, table, &Link::sites, kDuplicateSite);
}
velor_utils::Result<void> check_light_names_recursive(const Link& link, NameTable& table) {
    return check_items(link, table, &Link::lights, kDuplicateLight);
}
velor_utils::Result<void> check_camera_names_recursive(const Link& link, NameTable& table) {
    return check_items(link, table, &Link::cameras, kDuplicateCamera);
}
velor_utils::Result<void> check_gaussian_splat_names_recursive(const Link& link, NameTable& table) {
    return check_items(link, table, &Link::gaussian_splats, kDuplicateSplat);
}

velor_utils::Result<void> check_link_names_recursive(const Link& root, NameTable& table) {
    static const std::string kRoot = "root";
    std::string failure;
    multibody::link::walk_links(root, [&](const Link& link) {
        if (!link.name) return true;
        auto [entry, inserted] = table.try_emplace(*link.name, kRoot);
        if (!inserted) {
            failure = fmt::format(kDuplicateLink, *link.name, entry->second);
            return false;
        }
        return true;
    });
    if (!failure.empty()) return velor_utils::error(std::move(failure));
    return {};
}

}  // namespace korvane_scene_descriptor::tools::name_check
