#pragma once
// What a scene asks of memory before any of it is made: an estimate of the
// bytes its compiled model and one world take, from its counts of bodies
// (links), colliders (geometries) and degrees of freedom, at the figures a
// load and the first steps of spread free bodies take (each a little above
// them). A count from a file (a replicate block, a long list of bodies) is
// otherwise free to ask for more than any machine holds; a scene above the
// budget is refused with its figure before anything large is made.

#include <cstdint>
#include <string>

#include "korvane_scene_descriptor/multibody/hierarchy.hpp"

namespace korvane_scene_descriptor::tools::memory_estimate {

inline constexpr std::uint64_t kBytesPerBody = 2500;
inline constexpr std::uint64_t kBytesPerCollider = 2000;
inline constexpr std::uint64_t kBytesPerDof = 500;
// About 140,000 free bodies of one geometry each.
inline constexpr std::uint64_t kModelMemoryBudget = std::uint64_t(1) << 30;

inline constexpr const char kSceneTooLarge[] =
    "the scene's {} bodies, {} geometries and {} degrees of freedom would take about {} MiB for the model and one "
    "world, more than the {} MiB a scene may take";

struct SceneCounts {
    std::uint64_t bodies = 0;
    std::uint64_t colliders = 0;
    std::uint64_t dofs = 0;

    SceneCounts& operator+=(const SceneCounts& other);
};

// Every link is a body, every geometry (world-level too) a collider; a free
// joint has six degrees of freedom, a ball three, a hinge or a slide one.
SceneCounts scene_counts(const multibody::hierarchy::Hierarchy& hierarchy);
// Saturates instead of wrapping.
std::uint64_t estimated_bytes(const SceneCounts& counts);
// The figures in the budget's message, filled in.
std::string too_large_message(const SceneCounts& counts);

}  // namespace korvane_scene_descriptor::tools::memory_estimate
