#include "velorin_hl/data/make_data.hpp"

#include <algorithm>

#include "velor_utils/fatal.hpp"
#include "velorin_core/data/builder.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_hl::data {

namespace {
// Components a world holds once stepped: 20 for the arm and the humanoid, a
// few more with sensors, tendons or equality plug-ins.
constexpr size_t kStepComponents = 32;
inline constexpr std::string_view kInitialOutsidePositions = "initial coordinates outside the position vector";
}  // namespace

std::vector<float> compute_init_dof_pos(const velorin_core::model::Model& model) {
    using velorin_core::model::JointType;
    const auto& scene = model.modules().query_ref<velorin_core::model::LowPhyScene>();
    const auto& apparent = model.modules().query_ref<model::apparent::ApparentModel>();
    std::vector<float> pos = velorin_core::data::DofKinematics::get_init_dof_pos(scene.joints);
    auto write = [&pos](uint64_t at, std::span<const float> values) {
        if (at + values.size() > pos.size()) velor_utils::fatal(kInitialOutsidePositions);
        std::copy(values.begin(), values.end(), pos.begin() + static_cast<std::ptrdiff_t>(at));
    };
    // Hinges and slides start at their reference coordinate.
    for (const auto& joint : scene.joints) {
        if (joint.type == JointType::Hinge || joint.type == JointType::Slide) {
            write(joint.dof_pos_index, std::span<const float>(&joint.carried_value, 1));
        }
    }
    // A floating base starts at its root link's authored pose.
    for (const model::apparent::FloatingBase& base : apparent.floating_bases) {
        if (base.low_joint == model::apparent::kUnassigned) continue;
        const auto& root = apparent.links[apparent.bodies[base.body].root_link];
        const auto& translation = scene.joints[base.low_joint];
        const auto& rotation = scene.joints[base.low_joint + 1];
        const float t[3] = {root.local_translation[0], root.local_translation[1], root.local_translation[2]};
        const float q[4] = {root.local_rotation.x, root.local_rotation.y, root.local_rotation.z, root.local_rotation.w};
        write(translation.dof_pos_index, t);
        write(rotation.dof_pos_index, q);
    }
    return pos;
}

velorin_core::data::InstanceState make_data(const velorin_core::model::Model& model) {
    velorin_core::data::InstanceState state = velorin_core::data::LowDataBuilder::build(model);
    // Room for the workspaces and reports the first step adds: the table is
    // then allocated here, beside the world's other lines, not by whichever
    // worker steps the world first (its own heap, pages apart), which every
    // later read of the world would follow.
    state.components.reserve(kStepComponents);
    const std::vector<float> initial = compute_init_dof_pos(model);
    state.query<velorin_core::data::DofKinematics&>().set_pos(0, initial);
    return state;
}

}  // namespace velorin_hl::data
