/*
 * Fills and reads the per-instance arrays of link transforms and joint coordinates. Links and
 * mocaps share one transform array, links first, so a link index addresses it directly. Joint
 * coordinates start at a rest pose built joint by joint and are overwritten in checked ranges.
 */
#include "velorin_core/data/kinematics.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velor_utils/slice.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_core::data::kinematics {

// Mocap i lands at index links.size() + i: with 3 links, the first mocap is entry 3. Links start
// at identity, while mocaps take their scene pose at once.
GlobalTransforms GlobalTransforms::from_scene(const model::scene::LowPhyScene& scene) {
    GlobalTransforms out;
    out.transforms.reserve(scene.links.size() + scene.mocaps.size());
    out.transforms.assign(scene.links.size(), PluckerTransform::identity());
    for (const model::scene::Mocap& mocap : scene.mocaps) out.transforms.push_back(mocap.pose);
    return out;
}

// The link's own global transform is applied inversely to its velocity, so both arrays must share
// link indexing.
MotionVector LinkKinematics::get_link_velocity_base(std::span<const MotionVector> velocities, uint64_t link,
                                                    const GlobalTransforms& global_transforms) {
    return model::checked(global_transforms.transforms, link).apply_motion_inverse(velocities[link]);
}

std::vector<float> DofKinematics::get_init_dof_pos(const model::joint::JointSet& joints) {
    std::vector<float> pos;
    for (const model::joint::Joint& joint : joints) {
        switch (joint.type) {
            case model::JointType::Hinge:
            case model::JointType::Slide:
                pos.push_back(0.0f);
                break;
            case model::JointType::R3:
                // A ball joint rests at the identity quaternion, scalar last; four zeros would
                // fail the unit-norm check in JointSet. Hinge, ball, slide gives 0, 0 0 0 1, 0.
                pos.insert(pos.end(), {0.0f, 0.0f, 0.0f, 1.0f});
                break;
            case model::JointType::T3:
                pos.insert(pos.end(), {0.0f, 0.0f, 0.0f});
                break;
        }
    }
    return pos;
}

void DofKinematics::set_pos(uint64_t offset, std::span<const float> values) {
    velor_utils::slice::check(offset, values.size(), pos.size());  // nothing is written unless all fit
    std::copy(values.begin(), values.end(), pos.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace velorin_core::data::kinematics
