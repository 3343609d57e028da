#include "korvane_scene_descriptor/multibody/link.hpp"

#include <utility>

namespace korvane_scene_descriptor::multibody::link {

// The own fields are listed here and in own_fields_equal: a new field must join both.
static_assert(schema::document_field_count<Link>() == 13);

Link::Link(const Link& other, OwnFieldsOnly)
    : name(other.name),
      local_rotation(other.local_rotation),
      local_translation(other.local_translation),
      inertial(other.inertial),
      gravcomp(other.gravcomp),
      disable_self_collision(other.disable_self_collision),
      joints(other.joints),
      geoms(other.geoms),
      lights(other.lights),
      cameras(other.cameras),
      sites(other.sites),
      gaussian_splats(other.gaussian_splats) {}

bool Link::own_fields_equal(const Link& other) const {
    return name == other.name && local_rotation == other.local_rotation &&
           local_translation == other.local_translation && inertial == other.inertial &&
           gravcomp == other.gravcomp && disable_self_collision == other.disable_self_collision &&
           joints == other.joints && geoms == other.geoms && lights == other.lights && cameras == other.cameras &&
           sites == other.sites && gaussian_splats == other.gaussian_splats;
}

Link::Link(const Link& other) : Link(other, OwnFieldsOnly{}) {
    // Each copied link's children are reserved in full before any is pushed,
    // so the pointers kept on the stack stay valid.
    std::vector<std::pair<const Link*, Link*>> stack{{&other, this}};
    while (!stack.empty()) {
        const auto [from, to] = stack.back();
        stack.pop_back();
        to->children.reserve(from->children.size());
        for (const Link& child : from->children) to->children.push_back(Link(child, OwnFieldsOnly{}));
        for (std::size_t i = 0; i < from->children.size(); ++i) stack.emplace_back(&from->children[i], &to->children[i]);
    }
}

Link& Link::operator=(const Link& other) {
    if (this != &other) *this = Link(other);
    return *this;
}

// Takes the subtree apart level by level, so that each link is destroyed
// without children of its own.
Link::~Link() {
    if (children.empty()) return;
    std::vector<Link> pending = std::move(children);
    while (!pending.empty()) {
        Link last = std::move(pending.back());
        pending.pop_back();
        for (Link& child : last.children) pending.push_back(std::move(child));
        last.children.clear();
    }
}

bool Link::operator==(const Link& other) const {
    std::vector<std::pair<const Link*, const Link*>> stack{{this, &other}};
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        if (!a->own_fields_equal(*b) || a->children.size() != b->children.size()) return false;
        for (std::size_t i = 0; i < a->children.size(); ++i) stack.emplace_back(&a->children[i], &b->children[i]);
    }
    return true;
}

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

// Every link of the subtree with its joints and items; each name changes on
// its own, so the order of the walk does not matter.
void modify_name_with_kind(Link& root, NameKind kind, std::string_view affix, bool skip_assets) {
    using tools::name::affix_name;
    walk_links(root, [&](Link& link) {
        affix_name(link.name, kind, affix);
        for (joint::Joint& joint : link.joints) affix_name(joint.name, kind, affix);
        modify_attached_names(link, kind, affix, skip_assets);
        return true;
    });
}

}  // namespace korvane_scene_descriptor::multibody::link
