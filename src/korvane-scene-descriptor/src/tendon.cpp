#include "korvane_scene_descriptor/tendon.hpp"

namespace korvane_scene_descriptor::tendon {

velor_utils::merge::MergeResult TendonSet::merge(TendonSet&& other, velor_utils::merge::MergeStrategy strategy) {
    return velor_utils::merge::merge_record(*this, std::move(other), strategy, schema::schema_of<TendonSet>.fields);
}

void modify_name_with_kind(JointTendon& tendon, NameKind kind, std::string_view affix, bool /*skip_assets*/) {
    tools::name::affix_name(tendon.name, kind, affix);
    for (JointTendonNode& node : tendon.joints) tools::name::affix_name(node.joint_name, kind, affix);
}

void modify_name_with_kind(TendonSet& set, NameKind kind, std::string_view affix, bool skip_assets) {
    for (JointTendon& tendon : set.joint_tendons) modify_name_with_kind(tendon, kind, affix, skip_assets);
}

}  // namespace korvane_scene_descriptor::tendon
