/*
 * Builds the list of links, joints and dof indices between two links and evaluates poses and
 * Jacobians over it. build walks from the end link up to the start link, or to the root without
 * one, then repeats the walk over the low links to collect the dof indices, and hashes the result
 * into an id. LinkChainRef reads a world through those indices, so its joint values and Jacobian
 * columns run from start to end. The indices fit only the model the chain was built on, whose uid
 * the chain records.
 */
#include "velorin_hl/model/view/link_chain.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velor_utils/format.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"

namespace velorin_hl::model::link_chain {

namespace {

using apparent::LowLinkMap;
using korvane_math::Vec3;
using velorin_core::model::kNoIndex;

inline constexpr std::string_view kNoParent = "non-base link must have parent";
inline constexpr std::string_view kEmptyWalk = "the chain must have at least one link";

auto invalid(std::string message) {
    return velor_utils::error(LinkChainError{LinkChainError::Kind::InvalidStructure, std::move(message)});
}
auto unsupported(std::string message) {
    return velor_utils::error(LinkChainError{LinkChainError::Kind::Unsupported, std::move(message)});
}

// 128-bit FNV-1a over 64-bit words.
class ChainHash {
public:
    void add(uint64_t word) {
        // Feeds the word byte by byte from the lowest up, by shifts, so the hash doesn't depend on
        // the machine's byte order.
        for (int i = 0; i < 8; ++i) {
            state_ ^= static_cast<uint8_t>(word >> (8 * i));
            state_ *= kPrime;
        }
    }
    void add(const std::vector<uint64_t>& list) {
        // The length goes in first, so {1, 2} then {3} feeds the hash differently from {1} then
        // {2, 3}.
        add(list.size());
        for (uint64_t x : list) add(x);
    }
    std::array<uint64_t, 2> finish() const { return {uint64_t(state_ >> 64), uint64_t(state_)}; }

private:
    static constexpr unsigned __int128 kPrime = (unsigned __int128)0x0000000001000000ULL << 64 | 0x000000000000013BULL;
    unsigned __int128 state_ = (unsigned __int128)0x6c62272e07bb0142ULL << 64 | 0x62b821756295c58dULL;
};

// The scene joint behind a low joint: a joint of a link, or the free joint of
// a floating base, which the two low joints from its first on carry.
std::optional<std::string> scene_joint_name(const apparent::ApparentModel& apparent, uint64_t low_joint) {
    for (const auto& joint : apparent.joints) {
        if (joint.low_joint == low_joint) return joint.joint.name;
    }
    for (const auto& base : apparent.floating_bases) {
        // The first test keeps the unsigned subtraction from wrapping. A base whose first low
        // joint is 6 answers for 6 and 7.
        if (low_joint >= base.low_joint && low_joint - base.low_joint < 2) return base.name;
    }
    return std::nullopt;
}

}  // namespace

std::string LinkChainError::display() const {
    if (kind == Kind::InvalidStructure) return fmt::format(kInvalidStructure, message);
    return fmt::format(kUnsupported, message);
}

velor_utils::Result<LinkChain, LinkChainError> LinkChainBuilder::build(const view::SceneTreeViewer& viewer) && {
    const auto& apparent = viewer.apparent();
    const auto& scene = viewer.low_scene();
    auto find = [&](const std::string& name) -> std::optional<uint64_t> {
        const auto found = apparent.link_by_name.find(name);
        if (found == apparent.link_by_name.end()) return std::nullopt;
        return found->second;
    };
    const auto end = find(end_link);
    if (!end) return invalid(fmt::format(kLinkNotFound, end_link));
    std::optional<uint64_t> start;
    if (start_link) {
        start = find(*start_link);
        if (!start) return invalid(fmt::format(kLinkNotFound, *start_link));
    }

    LinkChain chain;
    // Climbs from the end, since a link has a single parent to follow; the start link itself is
    // included, and equal start and end give a chain of one.
    for (std::optional<uint64_t> at = *end;;) {
        chain.links.push_back(*at);
        if (start && *at == *start) break;
        at = apparent.links[*at].parent;
        if (!at) {
            // Reaching the root means the start link isn't an ancestor of the end; with no start
            // given it's simply where the chain begins.
            if (start) return invalid(fmt::format(kNotAParent, *start_link, end_link));
            break;
        }
    }
    std::reverse(chain.links.begin(), chain.links.end());
    for (uint64_t link : chain.links) {
        if (const auto& joints = apparent.links[link].joints; joints && joints->count > 0) {
            chain.joints.push_back(joints->start);
        }
    }
    for (uint64_t j : chain.joints) {
        // The dof lists hold one index per joint, so a joint with several dofs can't be described
        // and is refused.
        const auto& joint = apparent.joints[j].joint;
        if (joint.type_ == korvane_scene_descriptor::multibody::joint::JointType::Ball) {
            return unsupported(fmt::format(kMultiDofJoint, velor_utils::format::debug_name(joint.name)));
        }
    }

    const auto* end_span = std::get_if<LowLinkMap::Link>(&apparent.link_low_maps[*end].target);
    if (end_span == nullptr) return invalid(std::string(kEndNotLink));
    // A span of 3 low links from 4 on ends at 6; an empty one yields its start.
    auto last_of = [](const apparent::LowLinkSpan& s) { return s.count == 0 ? s.start : s.start + s.count - 1; };
    uint64_t base = 0;
    bool keep_base = false;
    if (start) {
        const auto* start_span = std::get_if<LowLinkMap::Link>(&apparent.link_low_maps[*start].target);
        if (start_span == nullptr) return invalid(std::string(kStartNotLink));
        const auto& joints = apparent.links[*start].joints;
        // A start link with joints of its own contributes them, so the walk runs to its first low
        // link and keeps it. Otherwise it stops at the start's last low link, which is dropped: on
        // a straight run with the start at low link 2 and the end at 5, the list is 3, 4, 5.
        keep_base = joints && joints->count > 0;
        base = keep_base ? start_span->start : last_of(*start_span);
    }
    for (uint64_t at = last_of(*end_span);;) {
        chain.low_links.push_back(at);
        if (at == base) break;
        const auto& parent = scene.links[at].parent;
        if (!parent) velor_utils::fatal(kNoParent);
        at = *parent;
    }
    // Without a start link, this removes low link 0, where the walk ended.
    if (!keep_base) chain.low_links.pop_back();
    std::reverse(chain.low_links.begin(), chain.low_links.end());

    for (uint64_t low : chain.low_links) {
        const uint64_t j = scene.links[low].joint;
        if (j == kNoIndex) continue;
        const auto& joint = scene.joints[j];
        // Beyond the ball joints refused above, this catches a floating base that the walk to the
        // root crosses.
        if (joint.dof_count() != 1) {
            return unsupported(fmt::format(kMultiDofJoint, velor_utils::format::debug_name(scene_joint_name(apparent, j))));
        }
        if (joint.dof_pos_index != kNoIndex) chain.dof_pos_indices.push_back(joint.dof_pos_index);
        if (joint.dof_vel_index != kNoIndex) chain.dof_vel_indices.push_back(joint.dof_vel_index);
    }
    chain.model_uid = viewer.model().uid();
    chain.end_effector_offset = end_effector_offset;

    ChainHash hash;
    hash.add(chain.model_uid);
    for (const auto* list :
         {&chain.links, &chain.joints, &chain.low_links, &chain.dof_pos_indices, &chain.dof_vel_indices}) {
        hash.add(*list);
    }
    // A missing offset hashes like a default Pose, and the floats go in by their bits, so 0.0 and
    // -0.0 give different input.
    const Pose offset = end_effector_offset.value_or(Pose{});
    for (float x : {offset.rotation.x, offset.rotation.y, offset.rotation.z, offset.rotation.w, offset.translation[0],
                    offset.translation[1], offset.translation[2]}) {
        hash.add(std::bit_cast<uint32_t>(x));
    }
    chain.id = hash.finish();
    return chain;
}

std::vector<float> LinkChainRef::get_joint_pos(const InstanceState& data) const {
    const auto& pos = data.get<velorin_core::data::DofKinematics>().pos;
    std::vector<float> out;
    for (uint64_t i : chain_->dof_pos_indices) out.push_back(pos.at(i));
    return out;
}

std::vector<float> LinkChainRef::get_joint_vel(const InstanceState& data) const {
    const auto& vel = data.get<velorin_core::data::DofKinematics>().vel;
    std::vector<float> out;
    for (uint64_t i : chain_->dof_vel_indices) out.push_back(vel.at(i));
    return out;
}

Pose LinkChainRef::get_end_link_pose(const InstanceState& data) const {
    if (chain_->links.empty()) velor_utils::fatal(kEmptyWalk);
    return viewer_.link(chain_->links.back()).get_pose(data);
}

Pose LinkChainRef::get_end_effector_pose(const InstanceState& data) const {
    const Pose end = get_end_link_pose(data);
    if (!chain_->end_effector_offset) return end;
    // The offset is given in the end link's frame, so it is turned by the link's rotation before
    // being added.
    const Pose& off = *chain_->end_effector_offset;
    return {end.rotation * off.rotation, end.translation + end.rotation.rotation_matrix() * off.translation};
}

// Writes one column of six per dof, angular part first, in the order of dof_vel_indices. p must be
// a world point: an axis's linear part holds at the world origin, and cross(w, p) carries it to p.
// A z axis through the origin with p = (1, 0, 0) gives the column 0, 0, 1, 0, 1, 0.
Jacobian LinkChainRef::jacobian_at(const InstanceState& data, const Vec3& p) const {
    // The axes of the world's last step or forward-kinematics run; a world that
    // neither has reached holds none ("Type not found").
    const auto& axes = data.query<const velorin_core::pipeline::forward::DofWorldAxes&>();
    Jacobian jac;
    jac.columns = chain_->dof_vel_indices.size();
    jac.values.reserve(6 * jac.columns);
    for (uint64_t d : chain_->dof_vel_indices) {
        const std::span<const float, 6> a = axes.axis(d);
        const Vec3 w{{a[0], a[1], a[2]}};
        const Vec3 v = Vec3{{a[3], a[4], a[5]}} + korvane_math::cross(w, p);
        jac.values.insert(jac.values.end(), {w[0], w[1], w[2], v[0], v[1], v[2]});
    }
    return jac;
}

// Takes the point in the end link's frame, unlike jacobian_at, which needs it in the world.
Jacobian LinkChainRef::get_end_point_jac(const InstanceState& data, const Vec3& point) const {
    const Pose end = get_end_link_pose(data);
    return jacobian_at(data, end.translation + end.rotation.rotation_matrix() * point);
}

Jacobian LinkChainRef::get_end_effector_jac(const InstanceState& data) const {
    return jacobian_at(data, get_end_effector_pose(data).translation);
}

std::array<float, 6> LinkChainRef::get_end_effector_vel(const InstanceState& data) const {
    if (chain_->links.empty()) velor_utils::fatal(kEmptyWalk);
    return viewer_.link(chain_->links.back()).get_vel(data);
}

// Uses the parent of the chain's first link, which lies outside the chain; a first link with no
// parent gets the identity, the world itself being its base.
korvane_math::spatial::PluckerTransform LinkChainRef::get_base_link_transform(const InstanceState& data) const {
    if (chain_->links.empty()) velor_utils::fatal(kEmptyWalk);
    const auto& parent = viewer_.apparent().links[chain_->links.front()].parent;
    if (!parent) return korvane_math::spatial::PluckerTransform::identity();
    return viewer_.link(*parent).get_transform_from_low(data);
}

}  // namespace velorin_hl::model::link_chain
