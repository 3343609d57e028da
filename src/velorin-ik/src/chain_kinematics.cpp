/*
 * Computes the geometry that the IK solvers iterate on. A solve starts in start_solve, which
 * resolves the chain's frames, checks the initial positions against the coordinate count, copies
 * them, runs forward kinematics and measures the first error. The solver then builds Jacobians
 * from the axes found by forward kinematics. Forward kinematics and the limit clamp walk the low
 * links in the same order with a running coordinate index, so q must stay in chain order.
 * Inconsistent input ends in a fatal error rather than a status.
 */
#include "velorin_ik/chain_kinematics.hpp"

#include <algorithm>
#include <cmath>

#include "velor_utils/fatal.hpp"
#include "velorin_core/model/joint_kinematics.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace velorin_ik::utils {

namespace {

using korvane_math::Mat3;
using velorin_core::model::kNoIndex;
using velorin_core::model::LowPhyScene;
using velorin_hl::model::apparent::LowLinkMap;

constexpr std::string_view kSliceOutside = "dof slice outside the chain's positions";
constexpr std::string_view kLengthMismatch = "positions do not match the chain's coordinates";
constexpr std::string_view kShortAxes = "axis vector shorter than the Jacobian's columns";
constexpr std::string_view kBadLimit = "joint limit with min above max or a NaN bound";
constexpr std::string_view kInitialLength = "initial positions do not match the chain's position count";

// Equals the inverse only for a unit quaternion, which the error computation relies on.
Quat conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

Pose from_offset(const velorin_hl::model::apparent::LinkOffset& offset) {
    return {velorin_hl::model::view::pose_quat(offset.rotation), offset.translation};
}

// Returns null when the named link does not map to a low link or maps to one without an offset;
// callers then apply no correction. The pointer refers into the context's model and must not
// outlive it.
const velorin_hl::model::apparent::LinkOffset* merge_offset(const ChainContext& context, uint64_t link) {
    const auto* span = std::get_if<LowLinkMap::Link>(&context.apparent.link_low_maps[link].target);
    return span != nullptr && span->offset ? &*span->offset : nullptr;
}

}  // namespace

// Expands q v q* into two cross products, which holds only for unit q. For a quarter turn about z,
// u = (0, 0, 0.707) and w = 0.707: v = (1, 0, 0) gives t = (0, 1.414, 0), then v + (0, 1, 0) +
// (-1, 0, 0) = (0, 1, 0).
Vec3 rotate(const Quat& q, const Vec3& v) {
    const Vec3 u{{q.x, q.y, q.z}};
    const Vec3 t = 2.0f * korvane_math::cross(u, v);
    return v + q.w * t + korvane_math::cross(u, t);
}

Pose compose(const Pose& a, const Pose& b) {
    return {a.rotation * b.rotation, a.translation + rotate(a.rotation, b.translation)};
}

Vec3 end_effector_point(const Pose& end_link, const Pose& offset) {
    return end_link.translation + rotate(end_link.rotation, offset.translation);
}

// Needs at least one transform; forward kinematics guarantees that by refusing an empty chain.
Pose IkForwardKinematicsResult::end_link_pose() const {
    const PluckerTransform& last = transforms->back();
    return {velorin_hl::model::view::pose_quat(last.rotation), last.position};
}

IkForwardKinematicsResult ik_forward_kinematics(const LowPhyScene& scene, std::span<const uint64_t> low_links,
                                                std::span<const float> q, const PluckerTransform& base,
                                                ObjectPools& pools) {
    if (low_links.empty()) velor_utils::fatal(kEmptyChain);
    IkForwardKinematicsResult result{pools.take_unzeroed<PluckerTransform>(low_links.size()),
                                     pools.take<DofAxisSet>()};
    std::vector<PluckerTransform>& transforms = *result.transforms;
    transforms.resize(low_links.size());
    DofAxisSet& axes = *result.axes;
    size_t k = 0;
    for (size_t i = 0; i < low_links.size(); ++i) {
        const auto& link = scene.links[low_links[i]];
        // Each link hangs from the one before it in the list, so low_links must run from base to
        // tip without gaps.
        const PluckerTransform& parent = i == 0 ? base : transforms[i - 1];
        PluckerTransform local = link.local_transform;
        const velorin_core::model::Joint* joint = link.joint == kNoIndex ? nullptr : &scene.joints[link.joint];
        if (joint != nullptr) {
            const size_t c = joint->coordinate_count();
            // Testing k first keeps the unsigned subtraction from wrapping around.
            if (k > q.size() || c > q.size() - k) velor_utils::fatal(kSliceOutside);
            namespace jk = velorin_core::model::joint::kinematics;
            local = jk::link_local_transform(link.local_transform, jk::joint_transform(*joint, q.data() + k));
            k += c;
        }
        PluckerTransform::mul_transform_to(local, parent, transforms[i]);
        // A link without a joint still moves the links after it, but adds no axis and consumes no
        // coordinate.
        if (joint == nullptr) continue;
        const PluckerTransform& world = transforms[i];
        // The dof index addresses the whole scene's axis table, while the results are appended in
        // chain order, so column j of the Jacobian is the chain's j-th dof.
        for (uint64_t d = joint->dof_vel_index; d < joint->dof_vel_index + joint->dof_count(); ++d) {
            const float* local_axis = &scene.subspace_axes.at(6 * d);
            const Vec3 w = world.rotation * Vec3{{local_axis[0], local_axis[1], local_axis[2]}};
            // The cross product moves the linear part from the link's origin to the world origin,
            // giving all axes one common reference point.
            const Vec3 v = world.rotation * Vec3{{local_axis[3], local_axis[4], local_axis[5]}} +
                           korvane_math::cross(world.position, w);
            axes.insert(axes.end(), {w[0], w[1], w[2], v[0], v[1], v[2]});
        }
    }
    return result;
}

void compute_endlink_jacobian(std::span<const float> axes, size_t n, const Vec3& p, std::span<float> out) {
    if (axes.size() / 6 < n) velor_utils::fatal(kShortAxes);
    if (out.size() < 6 * n) velor_utils::fatal(kShortAxes);
    // X·S with X = [[I, 0], [−[p]×, I]]: each column moved from the origin to p.
    for (size_t j = 0; j < n; ++j) {
        const float* a = &axes[6 * j];
        const Vec3 w{{a[0], a[1], a[2]}};
        // Undoes the shift to the world origin for the point p. A pure rotation about a link at
        // position r has v = r × w, so this yields w × (p − r), which is zero when p lies at the
        // link's origin.
        const Vec3 v = Vec3{{a[3], a[4], a[5]}} + korvane_math::cross(w, p);
        float* column = &out[6 * j];
        column[0] = w[0];
        column[1] = w[1];
        column[2] = w[2];
        column[3] = v[0];
        column[4] = v[1];
        column[5] = v[2];
    }
}

void ik_limit_dof_pos(const LowPhyScene& scene, std::span<const uint64_t> low_links, std::span<float> q) {
    size_t k = 0;
    for (uint64_t l : low_links) {
        const uint64_t j = scene.links[l].joint;
        if (j == kNoIndex) continue;
        const auto& joint = scene.joints[j];
        if (k >= q.size()) velor_utils::fatal(kSliceOutside);
        // Joints with several dofs are left unclamped, but their coordinates are still counted
        // below so that later joints read the right entry.
        if (joint.limit != kNoIndex && joint.dof_count() == 1) {
            const auto& limit = scene.dof_limits.at(joint.limit);
            // Written as a negation so that a NaN bound, for which every comparison is false, is
            // caught along with a reversed range.
            if (!(limit.lower <= limit.upper)) velor_utils::fatal(kBadLimit);
            // NaN stays NaN: only a comparison that holds moves q.
            if (q[k] < limit.lower) q[k] = limit.lower;
            if (q[k] > limit.upper) q[k] = limit.upper;
        }
        k += joint.coordinate_count();
    }
    if (k != q.size()) velor_utils::fatal(kLengthMismatch);
}

std::array<float, 6> compute_target_error(const IkTarget& target, const Pose& end_link, const Pose& offset) {
    const Pose current = compose(end_link, offset);
    std::array<float, 6> error{};
    if (target.oriented()) {
        Quat e = target.orientation * conjugate(current.rotation);
        // q and −q are the same rotation; flipping the vector part when w is negative picks the
        // turn of at most 180 degrees. The sign of w itself is dropped by fabs below.
        if (e.w < 0.0f) {
            e.x = -e.x;
            e.y = -e.y;
            e.z = -e.z;
        }
        const float squared = e.x * e.x + e.y * e.y + e.z * e.z;
        // With no rotation left the length is zero, and the division below would give NaN; the
        // error then keeps its initial zeros.
        if (squared > 0.0f) {
            const float length = std::sqrt(squared);
            // The full angle is 2·atan2(|v|, |w|), and dividing by |v| also normalises the axis.
            // For 90 degrees about z, |v| = w = 0.707, the angle is 1.571 and error[2] becomes
            // 1.571.
            const float scale = 2.0f * std::atan2(length, std::fabs(e.w)) / length;
            error[0] = e.x * scale;
            error[1] = e.y * scale;
            error[2] = e.z * scale;
        }
    }
    for (size_t i = 0; i < 3; ++i) error[3 + i] = target.position[i] - current.translation[i];
    return error;
}

ChainFrames chain_frames(const ChainContext& context, const PluckerTransform& base_transform) {
    const LinkChain& chain = context.chain;
    if (chain.links.empty() || chain.low_links.empty()) velor_utils::fatal(kEmptyChain);
    ChainFrames frames;
    if (const auto* merge = merge_offset(context, chain.links.back())) frames.offset = from_offset(*merge);
    // The merge offset comes first: the end effector offset is given in the named link's frame,
    // which must itself be placed in the low link's frame.
    if (chain.end_effector_offset) frames.offset = compose(frames.offset, *chain.end_effector_offset);
    frames.base = base_transform;
    if (const auto& parent = context.apparent.links[chain.links.front()].parent) {
        if (const auto* merge = merge_offset(context, *parent)) {
            const PluckerTransform m{merge->rotation, merge->translation};
            // base_transform is the named parent's pose, but the first low link hangs from the low
            // link that parent was merged into, so the merge offset is taken back out.
            frames.base = PluckerTransform::mul_transform(m.inverse(), base_transform);
        }
    }
    return frames;
}

size_t chain_position_count(const ChainContext& context) {
    if (context.chain.low_links.empty()) velor_utils::fatal(kEmptyChain);
    size_t count = 0;
    for (uint64_t l : context.chain.low_links) {
        const uint64_t j = context.scene.links[l].joint;
        if (j != kNoIndex) count += context.scene.joints[j].coordinate_count();
    }
    return count;
}

SolveStart start_solve(const ChainContext& context, std::span<const float> initial, const PluckerTransform& base,
                       const IkTarget& target, ObjectPools& pools) {
    const ChainFrames frames = chain_frames(context, base);
    const size_t count = chain_position_count(context);
    // Must precede the copy, since q holds exactly count floats.
    if (initial.size() != count) velor_utils::fatal(kInitialLength);
    auto q = pools.take_sized<float>(count);
    std::copy(initial.begin(), initial.end(), q->begin());
    auto fk = ik_forward_kinematics(context.scene, context.chain.low_links, *q, frames.base, pools);
    // Pose and error are taken while fk is still owned here, as the return statement moves it out.
    const Pose end = fk.end_link_pose();
    const std::array<float, 6> error = compute_target_error(target, end, frames.offset);
    // The minimum keeps every stepped dof within the bounds of q.
    return SolveStart{frames, count, std::min(context.chain.dof_count(), count), std::move(q), std::move(fk), end,
                      error};
}

float error_norm(const std::array<float, 6>& e) {
    float sum = 0.0f;
    for (float x : e) sum += x * x;
    return std::sqrt(sum);
}

}  // namespace velorin_ik::utils
