#include "korvane_scene_descriptor/multibody/link.hpp"

namespace korvane_scene_descriptor::multibody::link {

std::size_t Link::num_dof_pos() const {
    std::size_t count = 0;
    walk_links(*this, [&](const Link& link) {
        for (const joint::Joint& joint : link.joints) count += joint::num_dof_pos(joint.type_);
        return true;
    });
    return count;
}

std::size_t Link::num_dof_vel() const {
    std::size_t count = 0;
    walk_links(*this, [&](const Link& link) {
        for (const joint::Joint& joint : link.joints) count += joint::num_dof_vel(joint.type_);
        return true;
    });
    return count;
}

// The link's own name, then its children's subtrees, then its own items.
void modify_name_with_kind(Link& link, NameKind kind, std::string_view affix, bool skip_assets) {
    using tools::name::affix_name;
    affix_name(link.name, kind, affix);
    for (Link& child : link.children) modify_name_with_kind(child, kind, affix, skip_assets);
    for (joint::Joint& joint : link.joints) affix_name(joint.name, kind, affix);
    modify_attached_names(link, kind, affix, skip_assets);
}

}  // namespace korvane_scene_descriptor::multibody::link
