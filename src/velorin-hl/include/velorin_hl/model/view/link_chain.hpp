#pragma once
// Link chains: the serial path from a start link (or the root of the end
// link's body) down to an end link, reduced to the one-dof joints that move
// the end link; read per world: joint state, end poses, Jacobians, the base.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velor_utils/result.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace velorin_hl::model::link_chain {

using view::InstanceState;
using view::Pose;

inline constexpr std::string_view kInvalidStructure = "Invalid chain structure: {}";
inline constexpr std::string_view kUnsupported = "Unsupported: {}";
inline constexpr std::string_view kNotAParent = "start link '{}' is not a parent of end link '{}'";
inline constexpr std::string_view kMultiDofJoint = "Chain does not support joint with more than 1 DoF: {}";
inline constexpr std::string_view kLinkNotFound = "Link with name '{}' not found in the model.";
inline constexpr std::string_view kEndNotLink = "end link must be a link";
inline constexpr std::string_view kStartNotLink = "start link must be a link";

struct LinkChainError {
    enum class Kind : uint8_t { InvalidStructure, Unsupported };
    Kind kind = Kind::InvalidStructure;
    std::string message;
    std::string display() const;
};

struct LinkChain {
    uint64_t model_uid = 0;
    std::vector<uint64_t> links;   // apparent links, base first, end link last
    std::vector<uint64_t> joints;  // the first joint of each of those links that has joints
    std::vector<uint64_t> low_links;
    std::vector<uint64_t> dof_pos_indices;
    std::vector<uint64_t> dof_vel_indices;
    std::optional<Pose> end_effector_offset;  // in the end link's frame
    std::array<uint64_t, 2> id{};             // equal for equal chains of one model

    size_t dof_count() const { return dof_vel_indices.size(); }
};

struct LinkChainBuilder {
    std::string end_link;
    std::optional<std::string> start_link;  // absent: from the end link's body root, based on the world
    std::optional<Pose> end_effector_offset;

    velor_utils::Result<LinkChain, LinkChainError> build(const view::SceneTreeViewer& viewer) &&;
};

// Six rows per column, column j for chain dof j: angular then linear velocity
// of the point in world coordinates per unit rate.
struct Jacobian {
    std::vector<float> values;  // column by column
    size_t columns = 0;
    float operator()(size_t row, size_t column) const { return values[6 * column + row]; }
};

class LinkChainRef {
public:
    LinkChainRef(const LinkChain& chain, view::SceneTreeViewer viewer) : chain_(&chain), viewer_(viewer) {}

    const LinkChain& chain() const { return *chain_; }
    const view::SceneTreeViewer& viewer() const { return viewer_; }

    std::vector<float> get_joint_pos(const InstanceState& data) const;
    std::vector<float> get_joint_vel(const InstanceState& data) const;
    Pose get_end_link_pose(const InstanceState& data) const;
    Pose get_end_effector_pose(const InstanceState& data) const;
    // point in the end link's frame.
    Jacobian get_end_point_jac(const InstanceState& data, const korvane_math::Vec3& point) const;
    Jacobian get_end_effector_jac(const InstanceState& data) const;
    std::array<float, 6> get_end_effector_vel(const InstanceState& data) const;
    // The base link's parent in the world; the identity for a chain based on the world.
    korvane_math::spatial::PluckerTransform get_base_link_transform(const InstanceState& data) const;

private:
    Jacobian jacobian_at(const InstanceState& data, const korvane_math::Vec3& world_point) const;

    const LinkChain* chain_;
    view::SceneTreeViewer viewer_;
};

}  // namespace velorin_hl::model::link_chain
