#pragma once
// What a scene asks of memory before any of it is made: an estimate of the
// bytes its compiled model and one world take, from its counts of bodies
// (links), colliders (geometries) and degrees of freedom, at the figures a
// load and the first steps of spread free bodies take (each a little above
// them), and again for the first step of a pile, when every moving body lies
// in one place: the contacts a world keeps then and the pairs behind them
// cost far more than the bodies (a pile of boxes about 25 KB a box at its
// first step where spread ones take 7.5 KB). A count from a file (a replicate
// block, a long list of bodies) is otherwise free to ask for more than any
// machine holds; a scene above either budget is refused with its figure
// before anything large is made.

#include <cstdint>
#include <optional>
#include <string>

#include "korvane_scene_descriptor/multibody/hierarchy.hpp"

namespace korvane_scene_descriptor::tools::memory_estimate {

inline constexpr std::uint64_t kBytesPerBody = 2500;
inline constexpr std::uint64_t kBytesPerCollider = 2000;
inline constexpr std::uint64_t kBytesPerDof = 500;
// About 140,000 free bodies of one geometry each.
inline constexpr std::uint64_t kModelMemoryBudget = std::uint64_t(1) << 30;
// A pile: a world keeps at most 32 contacts per collider (at least 4,096, at
// most 2^20 in all; the collision stage's contact budget), each about 2.3 KB
// with its rows and solver state, and every moving collider carries about
// 7 KB of pairs and broad-phase state besides. Measured: boxes at one point
// take 0.88 GB for 10,000 and 3.0 GB for 60,000 at their first step.
inline constexpr std::uint64_t kPileContactsPerCollider = 32;
inline constexpr std::uint64_t kPileMinContacts = 4096;
inline constexpr std::uint64_t kPileMaxContacts = std::uint64_t(1) << 20;
inline constexpr std::uint64_t kBytesPerContact = 2300;
inline constexpr std::uint64_t kBytesPerPiledCollider = 7000;
// About 130,000 free bodies of one geometry each, all at one point.
inline constexpr std::uint64_t kPileMemoryBudget = std::uint64_t(4) << 30;

inline constexpr const char kSceneTooLarge[] =
    "the scene's {} bodies, {} geometries and {} degrees of freedom would take about {} MiB for the model and one "
    "world, more than the {} MiB a scene may take";
inline constexpr const char kPileTooLarge[] =
    "the scene's {} bodies, {} geometries and {} degrees of freedom would take about {} MiB for the model and one "
    "world when its {} moving geometries pile up ({} contacts), more than the {} MiB a scene may take";

struct SceneCounts {
    std::uint64_t bodies = 0;
    std::uint64_t colliders = 0;
    std::uint64_t dofs = 0;
    std::uint64_t moving_colliders = 0;  // on a link that a joint or a free body moves

    SceneCounts& operator+=(const SceneCounts& other);
};

// Every link is a body, every geometry (world-level too) a collider; a free
// joint has six degrees of freedom, a ball three, a hinge or a slide one. A
// geometry moves when its link or a link above it has a joint, or its body
// is free (mocap bodies are placed, not moved by the solver).
SceneCounts scene_counts(const multibody::hierarchy::Hierarchy& hierarchy);
// Saturates instead of wrapping: the spread figure, and that of a pile.
std::uint64_t estimated_bytes(const SceneCounts& counts);
std::uint64_t piled_bytes(const SceneCounts& counts);
// The contacts a pile of the scene's moving geometries keeps.
std::uint64_t pile_contacts(const SceneCounts& counts);
// The budget's message, filled in, when the scene takes more than either
// budget; nothing when it fits.
std::optional<std::string> too_large(const SceneCounts& counts);

}  // namespace korvane_scene_descriptor::tools::memory_estimate
