#include "korvane_scene_descriptor/tools/memory_estimate.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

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
    moving_colliders = saturating_add(moving_colliders, other.moving_colliders);
    return *this;
}

SceneCounts scene_counts(const multibody::hierarchy::Hierarchy& hierarchy) {
    SceneCounts counts;
    counts.colliders = hierarchy.geoms.size();
    // Each link with whether something above it (or itself) moves; an
    // explicit stack, as deep as a file makes the tree.
    std::vector<std::pair<const multibody::link::Link*, bool>> open;
    for (const auto& body : hierarchy.bodies) {
        counts.dofs += body.free ? 6 : 0;
        open.emplace_back(&body.link, body.free.has_value() && !body.mocap);
        while (!open.empty()) {
            const auto [link, above_moves] = open.back();
            open.pop_back();
            const bool moves = above_moves || (!link->joints.empty() && !body.mocap);
            ++counts.bodies;
            counts.colliders += link->geoms.size();
            if (moves) counts.moving_colliders += link->geoms.size();
            for (const auto& joint : link->joints) counts.dofs += joint_dofs(joint);
            for (auto child = link->children.rbegin(); child != link->children.rend(); ++child) {
                open.emplace_back(&*child, moves);
            }
        }
    }
    return counts;
}

std::uint64_t estimated_bytes(const SceneCounts& counts) {
    return saturating_add(saturating_add(saturating_mul(counts.bodies, kBytesPerBody),
                                         saturating_mul(counts.colliders, kBytesPerCollider)),
                          saturating_mul(counts.dofs, kBytesPerDof));
}

std::uint64_t pile_contacts(const SceneCounts& counts) {
    if (counts.moving_colliders == 0) return 0;
    // The world's budget (by all its colliders), at most 32 for each moving one.
    const std::uint64_t budget = std::clamp(saturating_mul(counts.colliders, kPileContactsPerCollider),
                                            kPileMinContacts, kPileMaxContacts);
    return std::min(budget, saturating_mul(counts.moving_colliders, kPileContactsPerCollider));
}

std::uint64_t piled_bytes(const SceneCounts& counts) {
    return saturating_add(saturating_add(estimated_bytes(counts),
                                         saturating_mul(counts.moving_colliders, kBytesPerPiledCollider)),
                          saturating_mul(pile_contacts(counts), kBytesPerContact));
}

std::optional<std::string> too_large(const SceneCounts& counts) {
    constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
    const auto mib = [](std::uint64_t bytes) { return bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0); };
    if (const std::uint64_t spread = estimated_bytes(counts); spread > kModelMemoryBudget) {
        return fmt::format(kSceneTooLarge, counts.bodies, counts.colliders, counts.dofs, mib(spread),
                           kModelMemoryBudget / kMiB);
    }
    if (const std::uint64_t piled = piled_bytes(counts); piled > kPileMemoryBudget) {
        return fmt::format(kPileTooLarge, counts.bodies, counts.colliders, counts.dofs, mib(piled),
                           counts.moving_colliders, pile_contacts(counts), kPileMemoryBudget / kMiB);
    }
    return std::nullopt;
}

}  // namespace korvane_scene_descriptor::tools::memory_estimate
