#pragma once
// The fallbacks of one cooking run, counted by kind with the first message of
// each kind, logged one by one at debug level and summarised in one warning.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace velorin_mesh_cooking::toolkit::diag {

inline constexpr char kDiagLogTarget[] = "velorin_mesh_cooking::toolkit::diag";

// In summary order.
enum class CookingDiagKind : uint8_t {
    OversizedConvexInput,
    DegenerateBoundsAabbFallback,
    ConvexHullBuildFailed,
    FaceCountLimitKeptPartial,
    SingleConvexIgnored,
    AabbFallbackIgnored,
    TinyDegenerateGateSlabKept,
    CoacdFailed,
    CoacdEmpty,
    CoacdOverBudget,
    CoacdUnusableParts,
};
inline constexpr size_t kKindCount = 11;

struct KindText {
    const char* name;
    const char* message;  // its placeholders in the order the recorder passes them
};

inline constexpr std::array<KindText, kKindCount> kKinds{{
    {"oversized_convex_input", "mesh {} has {} vertices; using AABB convex hull fallback"},
    {"degenerate_bounds_aabb_fallback", "mesh {} has degenerate bounds; using AABB convex hull fallback"},
    {"convex_hull_build_failed",
     "failed to build convex hull for mesh {}, error = {}; using AABB convex hull fallback"},
    {"face_count_limit_kept_partial", "{} for mesh {} reached face-count limit; keeping the partial hull"},
    {"single_convex_ignored",
     "{} output is unusable for mesh asset {}: vertices={}, triangles={}, bounds_extents={}, volume={}, "
     "volume_threshold={}, status={}; ignoring this mesh"},
    {"aabb_fallback_ignored",
     "{} output is unusable for mesh asset {}: vertices={}, triangles={}, bounds_extents={}, volume={}, "
     "volume_threshold={}, status={}; ignoring this mesh"},
    {"tiny_degenerate_gate_slab_kept", "mesh {} hit the tiny/degenerate gate; kept the AABB slab collider"},
    {"coacd_failed", "CoACD decomposition failed for mesh asset {} submesh {} (mesh id {}): {}"},
    {"coacd_empty", "CoACD decomposition returned no convex parts for mesh asset {} submesh {}"},
    {"coacd_over_budget",
     "CoACD decomposition for mesh asset {} submesh {} produced {} parts, exceeding runtime budget {}; using "
     "single-convex fallback"},
    {"coacd_unusable_parts",
     "CoACD output contains unusable parts for mesh asset {} submesh {}: parts={}, kept_parts={}, ignored_parts={}, "
     "volume_threshold={}, action={}"},
}};

inline const char* name(CookingDiagKind kind) { return kKinds[size_t(kind)].name; }

class CookingDiag {
public:
    // Counts the kind and keeps the first message of each kind.
    template <class... Args>
    void record(CookingDiagKind kind, Args&&... args) {
        record_message(kind, fmt::format(fmt::runtime(kKinds[size_t(kind)].message), std::forward<Args>(args)...));
    }
    void record_message(CookingDiagKind kind, std::string message);

    uint64_t count(CookingDiagKind kind) const { return counts_[size_t(kind)]; }
    const std::optional<std::string>& example(CookingDiagKind kind) const { return examples_[size_t(kind)]; }

    // "name=count (e.g. example)" of every recorded kind in kind order, joined
    // by "; "; none when nothing was recorded.
    std::optional<std::string> summary() const;

    // Logs "mesh cooking fallback summary: {}" as a warning when anything was recorded.
    void emit() &&;

private:
    std::array<uint64_t, kKindCount> counts_{};
    std::array<std::optional<std::string>, kKindCount> examples_{};
};

}  // namespace velorin_mesh_cooking::toolkit::diag
