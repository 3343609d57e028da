#pragma once
// Pick and drag: a ray picks the closest collider of one world; the point hit
// becomes an anchor on the collider's link, and at every step a soft
// three-axis row per world axis pulls that anchor towards a target point the
// application moves.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/model/force_desc.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_hl/compile/plugin.hpp"
#include "velorin_raycast/scene_raycast.hpp"

namespace velorin::plugins::pickdrag {

using korvane_math::Vec3;

// Jacobian entries of this size or less are left out of a drag row.
inline constexpr float kEntryThreshold = 0.1f;
inline constexpr std::string_view kLogTarget = "velorin::plugins::pickdrag";
inline constexpr std::string_view kPickFailed = "pick raycast failed: {}";

// The drag state of one world, created by its first pick.
class PickDrager final : public velorin_core::data::DataImpl<PickDrager> {
public:
    static constexpr std::string_view kTypePath = "velorin::plugins::pickdrag::PickDrager";
    enum class State : uint8_t { Idle, Dragging };

    State state = State::Idle;
    uint64_t link = 0;
    Vec3 anchor = Vec3::zero();                   // in the link's frame
    velorin_core::model::LinkTraversalPath path;  // the picked link up to, not including, the world
    velorin_core::model::ForceDesc force_model = default_force_model();
    Vec3 target = Vec3::zero();  // in the world

    // An acceleration spring of stiffness 1000 and damping 100.
    static velorin_core::model::ForceDesc default_force_model();

    // Casts the ray against the world's colliders; on a hit of a link's
    // collider starts dragging that link with the target at the hit point
    // and returns the point. A miss, or a hit of the world's own colliders,
    // returns nothing and starts no drag; so does a world no broad phase has
    // run on yet, with a warning.
    static std::optional<Vec3> pick(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data,
                                    const velorin_raycast::RaycastInfo& ray);
    void end_drag() { state = State::Idle; }
};

class BuildPickDragConstraint final
    : public velorin_core::anyset::Component<BuildPickDragConstraint,
                                             velorin_core::pipeline::constraints::ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin::plugins::pickdrag::BuildPickDragConstraint";
    bool is_active(const velorin_core::model::Model&) const override { return true; }
    void build_constraint_island(velorin_core::pipeline::union_::UnionContext&) const override {}
    void build_constraints(velorin_core::pipeline::constraints::plugin::ConstraintBuildContext& context) const override;
};

struct PickDragPlugin final : velorin_hl::compile::PluginImpl<PickDragPlugin> {
    static constexpr std::string_view kTypePath = "velorin::plugins::pickdrag::PickDragPlugin";
    velor_utils::Result<void, velorin_hl::compile::CompileError> build(
        velorin_hl::compile::BuildContext& context) const override;
};

}  // namespace velorin::plugins::pickdrag
