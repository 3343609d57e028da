#pragma once
// Name uniqueness over a link tree, one walk per kind of named item. A table
// maps a name to the owner where it was first seen; one table per kind is
// shared by every body of a World.

#include <string>
#include <unordered_map>

#include "korvane_scene_descriptor/multibody/link.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::tools::name_check {

inline constexpr const char kDuplicateJoint[] = "Duplicate joint name found: `{}`, in link '{}' and link '{}'";
inline constexpr const char kDuplicateGeom[] = "Duplicate geom name found: `{}`, in '{}' and '{}'";
inline constexpr const char kDuplicateSite[] = "Duplicate site name found: `{}`, in '{}' and '{}'";
inline constexpr const char kDuplicateLight[] = "Duplicate light name found: `{}`, in '{}' and '{}'";
inline constexpr const char kDuplicateCamera[] = "Duplicate camera name found: `{}`, in '{}' and '{}'";
inline constexpr const char kDuplicateSplat[] = "Duplicate Gaussian splat name found: `{}`, in '{}' and '{}'";
inline constexpr const char kDuplicateLink[] = "Duplicate link name found: `{}`, previous occurrence in '{}'";
inline constexpr std::string_view kWorldOwner = "world";

using NameTable = std::unordered_map<std::string, std::string>;

velor_utils::Result<void> check_joint_names_recursive(const multibody::link::Link& link, NameTable& table);
velor_utils::Result<void> check_geom_names_recursive(const multibody::link::Link& link, NameTable& table);
velor_utils::Result<void> check_site_names_recursive(const multibody::link::Link& link, NameTable& table);
velor_utils::Result<void> check_light_names_recursive(const multibody::link::Link& link, NameTable& table);
velor_utils::Result<void> check_camera_names_recursive(const multibody::link::Link& link, NameTable& table);
velor_utils::Result<void> check_gaussian_splat_names_recursive(const multibody::link::Link& link, NameTable& table);
velor_utils::Result<void> check_link_names_recursive(const multibody::link::Link& link, NameTable& table);

}  // namespace korvane_scene_descriptor::tools::name_check
