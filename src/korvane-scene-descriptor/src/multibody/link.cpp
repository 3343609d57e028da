#include "korvane_scene_descriptor/multibody/link.hpp"

#include <type_traits>
#include <utility>
#include <vector>

namespace korvane_scene_descriptor::multibody::link {

namespace {

// Every field of a link but its children, from the link's schema table.
template <class Visit>
void for_each_own_field(Visit&& visit) {
    schema::for_each_field<Link>([&](const auto& field) {
        using Value = typename std::remove_cvref_t<decltype(field)>::value_type;
        if constexpr (!std::is_same_v<Value, std::vector<Link>>) visit(field);
    });
}

}  // namespace

Link::Link(const Link& other, OwnFieldsOnly) {
    for_each_own_field([&](const auto& field) { this->*(field.member) = other.*(field.member); });
}

bool Link::own_fields_equal(const Link& other) const {
    bool equal = true;
    for_each_own_field([&](const auto& field) { equal = equal && this->*(field.member) == other.*(field.member); });
    return equal;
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
        for (std::size_t i = 0; i < from->children.size(); ++i)
            stack.emplace_back(&from->children[i], &to->children[i]);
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
