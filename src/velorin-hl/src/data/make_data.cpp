#include "velorin_hl/data/make_data.hpp"

#include <algorithm>

#include "velor_utils/fatal.hpp"
#include "velorin_core/data/builder.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/data/apparent_model.hpp"

namespace velorin_hl::data {

namespace {
inline constexpr std::string_view kInitialOutsidePositions = "initial coordinates outside the position vector";
}  // namespace

std::vector<float> compute_init_dof_pos(const velorin_core::model::Model& model) {
    const auto& scene = model.modules().query_ref<velorin_core::model::LowPhyScene>();
    const auto& apparent = model.modules().query_ref<ApparentModel>();
    std::vector<float> pos = velorin_core::data::DofKinematics::get_init_dof_pos(scene.joints);
    auto write = [&pos](uint64_t at, std::span<const float> values) {
        if (at + values.size() > pos.size()) velor_utils::fatal(kInitialOutsidePositions);
        std::copy(values.begin(), values.end(), pos.begin() + static_cast<std::ptrdiff_t>(at));
    };
    for (const ApparentJoint& joint : apparent.joints) {
        if (joint.initial) write(joint.dof_pos_index, *joint.initial);
    }
    for (const ApparentFloatingBase& base : apparent.floating_bases) {
        const float pose[7] = {base.position[0],   base.position[1],   base.position[2],  base.orientation.x,
                               base.orientation.y, base.orientation.z, base.orientation.w};
        write(base.dof_pos_index, pose);
    }
    return pos;
}

velorin_core::data::InstanceState make_data(const velorin_core::model::Model& model) {
    velorin_core::data::InstanceState state = velorin_core::data::LowDataBuilder::build(model);
    const std::vector<float> initial = compute_init_dof_pos(model);
    state.query<velorin_core::data::DofKinematics&>().set_pos(0, initial);
    return state;
}

}  // namespace velorin_hl::data
