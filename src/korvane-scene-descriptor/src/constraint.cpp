#include "korvane_scene_descriptor/constraint.hpp"

namespace korvane_scene_descriptor::constraint {

using tools::name::affix_name;

velor_utils::merge::MergeResult EqualityConstraintSet::merge(EqualityConstraintSet&& other,
                                                             velor_utils::merge::MergeStrategy strategy) {
    return velor_utils::merge::merge_record(*this, std::move(other), strategy,
                                            schema::schema_of<EqualityConstraintSet>.fields);
}

void modify_name_with_kind(EqualityWeld& weld, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    affix_name(weld.name, kind, affix);
    if (auto* anchor = std::get_if<WeldLinkAnchor>(&weld.weld_type)) {
        affix_name(anchor->link_a, kind, affix);
        affix_name(anchor->link_b, kind, affix);
    } else {
        auto& sites = std::get<WeldSitePair>(weld.weld_type);
        affix_name(sites.site_a, kind, affix);
        affix_name(sites.site_b, kind, affix);
    }
}

void modify_name_with_kind(EqualityConnect& connect, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    affix_name(connect.name, kind, affix);
    if (auto* anchor = std::get_if<ConnectLinkAnchor>(&connect.connect_type)) {
        affix_name(anchor->link_a, kind, affix);
        affix_name(anchor->link_b, kind, affix);
    } else {
        auto& sites = std::get<ConnectSitePair>(connect.connect_type);
        affix_name(sites.site_a, kind, affix);
        affix_name(sites.site_b, kind, affix);
    }
}

void modify_name_with_kind(EqualityJoint& joint, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    affix_name(joint.name, kind, affix);
    affix_name(joint.joint_a, kind, affix);
    affix_name(joint.joint_b, kind, affix);
}

void modify_name_with_kind(EqualityConstraintSet& set, NameKind kind, std::string_view affix, bool skip_assets) {
    for (EqualityConnect& connect : set.connects) modify_name_with_kind(connect, kind, affix, skip_assets);
    for (EqualityWeld& weld : set.welds) modify_name_with_kind(weld, kind, affix, skip_assets);
    for (EqualityJoint& joint : set.joints) modify_name_with_kind(joint, kind, affix, skip_assets);
}

}  // namespace korvane_scene_descriptor::constraint
