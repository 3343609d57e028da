/*
 * Validates a geometry's mesh transform and inertial settings, prints collision masks as bits, and
 * adds affixes to a geometry's name and to the assets it refers to.
 */
#include "korvane_scene_descriptor/multibody/geom.hpp"

#include <bitset>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace korvane_scene_descriptor::multibody::geom {

velor_utils::Result<void> Geometry::validate() const {
    if (mesh_transform) {
        if (auto valid = mesh_transform->validate(); !valid) {
            return velor_utils::error(fmt::format("{}{}", kMeshTransformInvalid, valid.error()));
        }
    }
    return validate_inertial();
}

velor_utils::Result<void> Geometry::validate_inertial() const {
    // An unset mass is not the same as a mass of zero: only an explicit zero rules out the other
    // inertial fields.
    if (!inertial.mass || *inertial.mass != 0.0f) return {};
    // All offending fields are gathered before refusing, so one message can end in "pos,
    // diag_inertia".
    std::vector<std::string_view> authored;
    if (inertial.pos) authored.push_back("pos");
    if (inertial.orientation) authored.push_back("orientation");
    if (inertial.diag_inertia) authored.push_back("diag_inertia");
    if (authored.empty()) return {};
    return velor_utils::error(fmt::format("{}{}", kZeroMassWithInertia, fmt::join(authored, ", ")));
}

std::string display(const CollisionMask& mask) {
    // Prints 32 digits with the highest bit first; a group of 5 ends in 101.
    return fmt::format("group: {}, \n collide_with: {}", std::bitset<32>(mask.collide_group).to_string(),
                       std::bitset<32>(mask.collide_with).to_string());
}

void modify_name_with_kind(Geometry& geometry, NameKind kind, std::string_view affix, bool skip_assets) {
    using tools::name::affix_name;
    affix_name(geometry.name, kind, affix);
    // With skip_assets the references below keep their names, so they go on matching assets that
    // are not renamed.
    if (skip_assets) return;
    affix_name(geometry.mesh, kind, affix);
    affix_name(geometry.mesh_variant_set, kind, affix);
    affix_name(geometry.hfield, kind, affix);
    affix_name(geometry.visual.material, kind, affix);
}

}  // namespace korvane_scene_descriptor::multibody::geom
