/*
 * Applies name affixes to equality constraints in place and merges one constraint set into
 * another. The overload for a whole set passes its arguments on to the overloads for connects,
 * welds and joints. A weld or a connect refers either to links or to a pair of sites, and the kept
 * link can exempt link references alone, not sites or the constraint's own name.
 */
#include "korvane_scene_descriptor/constraint.hpp"

namespace korvane_scene_descriptor::constraint {

using tools::name::affix_name;

namespace {

// A link reference takes the affix unless it names the kept link.
void affix_link(std::string& name, NameKind kind, std::string_view affix, std::string_view kept_link) {
    // An empty kept link exempts nothing. With kept link "base", a reference to "base" stays as it
    // is while one to "arm" is changed; the whole name has to match exactly.
    if (kept_link.empty() || name != kept_link) affix_name(name, kind, affix);
}

// An absent reference stays absent, so the affix by itself never turns into a link name.
void affix_link(std::optional<std::string>& name, NameKind kind, std::string_view affix, std::string_view kept_link) {
    if (name) affix_link(*name, kind, affix, kept_link);
}

}  // namespace

velor_utils::merge::MergeResult EqualityConstraintSet::merge(EqualityConstraintSet&& other,
                                                             velor_utils::merge::MergeStrategy strategy) {
    return velor_utils::merge::merge_record(*this, std::move(other), strategy,
                                            schema::schema_of<EqualityConstraintSet>.fields);
}

void modify_name_with_kind(EqualityWeld& weld, NameKind kind, std::string_view affix, bool /*skip_assets*/,
                           std::string_view kept_link) {
    affix_name(weld.name, kind, affix);
    if (auto* anchor = std::get_if<WeldLinkAnchor>(&weld.weld_type)) {
        affix_link(anchor->link_a, kind, affix, kept_link);
        affix_link(anchor->link_b, kind, affix, kept_link);
    } else {
        // std::get throws on any alternative but this one, so a further kind of weld needs its own
        // branch before this point. Site names take the affix even when they equal the kept link.
        auto& sites = std::get<WeldSitePair>(weld.weld_type);
        affix_name(sites.site_a, kind, affix);
        affix_name(sites.site_b, kind, affix);
    }
}

void modify_name_with_kind(EqualityConnect& connect, NameKind kind, std::string_view affix, bool /*skip_assets*/,
                           std::string_view kept_link) {
    affix_name(connect.name, kind, affix);
    if (auto* anchor = std::get_if<ConnectLinkAnchor>(&connect.connect_type)) {
        affix_link(anchor->link_a, kind, affix, kept_link);
        affix_link(anchor->link_b, kind, affix, kept_link);
    } else {
        auto& sites = std::get<ConnectSitePair>(connect.connect_type);
        affix_name(sites.site_a, kind, affix);
        affix_name(sites.site_b, kind, affix);
    }
}

// Both joint names take the affix whatever the kept link is, because no link reference is renamed
// here.
void modify_name_with_kind(EqualityJoint& joint, NameKind kind, std::string_view affix, bool /*skip_assets*/,
                           std::string_view /*kept_link*/) {
    affix_name(joint.name, kind, affix);
    affix_name(joint.joint_a, kind, affix);
    affix_name(joint.joint_b, kind, affix);
}

void modify_name_with_kind(EqualityConstraintSet& set, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link) {
    for (EqualityConnect& connect : set.connects) modify_name_with_kind(connect, kind, affix, skip_assets, kept_link);
    for (EqualityWeld& weld : set.welds) modify_name_with_kind(weld, kind, affix, skip_assets, kept_link);
    for (EqualityJoint& joint : set.joints) modify_name_with_kind(joint, kind, affix, skip_assets, kept_link);
}

}  // namespace korvane_scene_descriptor::constraint
