/*
 * Looks for poses that are not finite, both as authored and after composition down the link tree.
 * Each body is walked from its base link with an explicit stack that carries the parent's world
 * pose, and a link's own pose is tested before its items and children. World-level items are
 * tested last, against the identity frame. The first failure ends the search and supplies the
 * message.
 */
#include "korvane_scene_descriptor/multibody/finite_poses.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace korvane_scene_descriptor::multibody::finite_poses {
namespace {

using Error = std::optional<std::string>;

std::string_view shown(const std::optional<std::string>& name) { return name ? std::string_view(*name) : "<unnamed>"; }

bool all_finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
std::string vec_text(const Vec3& v) { return fmt::format("[{}, {}, {}]", v[0], v[1], v[2]); }

// Composed as the compile composes link poses: the rotation's matrix as
// given, without normalising it.
struct Pose {
    // Defaults to the identity, which serves as the world frame for base links and world items.
    korvane_math::Quat rotation = Quat::identity();
    Vec3 translation{};

    bool finite() const {
        const auto& q = rotation;
        return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
               all_finite(translation);
    }
    std::string text() const {
        const auto& q = rotation;
        return fmt::format("[{}, {}, {}, {}] {}", q.x, q.y, q.z, q.w, vec_text(translation));
    }
    // The item's offset is turned by the frame before the frame's translation is added. In a frame
    // at (0, 0, 5) turned 90 degrees about z, a local (1, 0, 0) lands at (0, 1, 5).
    Pose in(const Pose& frame) const {
        return {frame.rotation * rotation, frame.translation + frame.rotation.rotation_matrix() * translation};
    }
};

// A light's placement: a position and the direction it shines in.
struct Beam {
    Vec3 position{};
    Vec3 direction{};

    bool finite() const { return all_finite(position) && all_finite(direction); }
    std::string text() const { return fmt::format("{} toward {}", vec_text(position), vec_text(direction)); }
    Beam in(const Pose& frame) const {
        const korvane_math::Mat3 r = frame.rotation.rotation_matrix();
        // The direction is rotated but not translated, since it has no location.
        return {frame.translation + r * position, r * direction};
    }
};

Pose pose_of(const geom::Geometry& item) { return {item.orientation, item.position}; }
Pose pose_of(const site::Site& item) { return {item.orientation, item.position}; }
Pose pose_of(const visuals::Camera& item) { return {item.orientation, item.position}; }
Pose pose_of(const gaussian_splat::GaussianSplat& item) { return {item.orientation, item.position}; }
// Returns a Beam instead of a Pose; placement_error accepts both because each offers finite, text
// and in.
Beam pose_of(const visuals::Light& item) { return {item.position, item.direction}; }

// The element's text is built only for a refusal.
template <class Placement, class Describe>
Error placement_error(const Placement& local, const Pose& frame, Describe describe) {
    // The local test comes first so that a bad authored value is reported as such and not as a
    // result of composition.
    if (!local.finite()) return fmt::format(kPoseNotFinite, describe(), local.text());
    const Placement world = local.in(frame);
    // Finite inputs can still overflow: a float offset of 3e38 in a frame at 3e38 exceeds the
    // largest float, about 3.4e38, and becomes infinite.
    if (!world.finite()) return fmt::format(kWorldPoseNotFinite, describe(), local.text(), world.text());
    return std::nullopt;
}

// Every item of one owner (a link, or the world at the identity), kind by kind.
template <class Owner, class DescribeOwner>
Error items_error(const Owner& owner, const Pose& frame, DescribeOwner owner_text) {
    Error error;
    auto each = [&](std::string_view kind, const auto& items) {
        // Once error is set, this condition also turns the remaining calls of each into no-ops, so
        // the first failure is the one kept.
        for (size_t i = 0; i < items.size() && !error; ++i) {
            error = placement_error(pose_of(items[i]), frame, [&] {
                return owner_text(fmt::format("{} '{}' at index {}", kind, shown(items[i].name), i));
            });
        }
    };
    each("Geometry", owner.geoms);
    each("Site", owner.sites);
    each("Camera", owner.cameras);
    each("Light", owner.lights);
    each("Gaussian splat", owner.gaussian_splats);
    return error;
}

// One body's links in pre-order (the link indices of the hierarchy's other
// messages), each with the world pose of its parent.
Error body_error(const body::Body& body, size_t body_index) {
    // The explicit stack keeps deep link chains from using up the call stack. The pointers stay
    // valid because the hierarchy is const here and its vectors do not change.
    std::vector<std::pair<const link::Link*, Pose>> stack{{&body.link, Pose{}}};
    size_t link_index = 0;
    while (!stack.empty()) {
        const link::Link* link = stack.back().first;
        // The pose is copied out because pop_back destroys the entry that holds it.
        const Pose parent = stack.back().second;
        stack.pop_back();
        const size_t index = link_index++;
        const auto link_text = [&] {
            return fmt::format("Link '{}' at body index {}, link index {}", shown(link->name), body_index, index);
        };
        const Pose local{link->local_rotation, link->local_translation};
        // An item is not reached unless its link's world pose is finite, so a link's fault is not
        // blamed on its items.
        if (Error error = placement_error(local, parent, link_text)) return error;
        const Pose world = local.in(parent);
        if (Error error = items_error(*link, world, [&](std::string item) { return item + " on " + link_text(); })) {
            return error;
        }
        // Children are pushed in reverse so that the first one is popped next. With children A and
        // B, the whole subtree of A gets its indices before B.
        for (auto child = link->children.rbegin(); child != link->children.rend(); ++child) {
            stack.emplace_back(&*child, world);
        }
    }
    return std::nullopt;
}

}  // namespace

velor_utils::Result<void> check(const hierarchy::Hierarchy& hierarchy) {
    for (size_t b = 0; b < hierarchy.bodies.size(); ++b) {
        if (Error error = body_error(hierarchy.bodies[b], b)) return velor_utils::error(std::move(*error));
    }
    // World items come after all the bodies, so a faulty body is reported ahead of them.
    if (Error error = items_error(hierarchy, Pose{}, [](std::string item) { return "World " + item; })) {
        return velor_utils::error(std::move(*error));
    }
    return {};
}

}  // namespace korvane_scene_descriptor::multibody::finite_poses
