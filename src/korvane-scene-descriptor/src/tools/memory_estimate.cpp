#include "korvane_scene_descriptor/tools/memory_estimate.hpp"

#include <limits>

#include <fmt/format.h>

namespace korvane_scene_descriptor::tools::memory_estimate {

namespace {

constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kMaxBytes - a ? kMaxBytes : a + b; }

std::uint64_t saturating_mul(std::uint64_t count, std::uint64_t each) {
    return count != 0 && each > kMaxBytes / count ? kMaxBytes : count * each;
}

std::uint64_t joint_dofs(const multibody::joint::Joint& joint) {
    return joint.type_ == multibody::joint::JointType::Ball ? 3 : 1;
}

}  // namespace

SceneCounts& SceneCounts::operator+=(const SceneCounts& other) {
    bodies = saturating_add(bodies, other.bodies);
    colliders = saturating_add(colliders, other.colliders);
    dofs = saturating_add(dofs, other.dofs);
    return *this;
}

SceneCounts scene_counts(const multibody::hierarchy::Hierarchy& hierarchy) {
    SceneCounts counts;
    counts.colliders = hierarchy.geoms.size();
    hierarchy.for_each_link([&](const multibody::link::Link& link) {
        ++counts.bodies;
        counts.colliders += link.geoms.size();
        for (const auto& joint : link.joints) counts.dofs += joint_dofs(joint);
        return true;
    });
    for (const auto& body : hierarchy.bodies) counts.dofs += body.free ? 6 : 0;
    return counts;
}

std::uint64_t estimated_bytes(const SceneCounts& counts) {
    return saturating_add(saturating_add(saturating_mul(counts.bodies, kBytesPerBody),
                                         saturating_mul(counts.colliders, kBytesPerCollider)),
                          saturating_mul(counts.dofs, kBytesPerDof));
}

std::string too_large_message(const SceneCounts& counts) {
    constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
    return fmt::format(kSceneTooLarge, counts.bodies, counts.colliders, counts.dofs,
                       (estimated_bytes(counts) + kMiB - 1) / kMiB, kModelMemoryBudget / kMiB);
}

}  // namespace korvane_scene_descriptor::tools::memory_estimate
