#pragma once
// The conveyors in the step: surface velocities of the contacts on conveyor
// colliders, after the collision stage, and the islands those contacts join.

#include <string_view>

#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_conveyor {

// Writes the surface velocity of every contact on a conveyor's collider into
// the contact rows' store (velorin_collision::low::SurfaceVels).
struct ComputeSurfaceVels {
    static constexpr std::string_view kTypePath = "velorin_conveyor::ComputeSurfaceVels";
    static void run(const velorin_core::pipeline::RunContext& context);
};

// Builds no rows: joins the island of whatever touches a conveyor with the
// driving joint's.
class BuildConveyorConstraint final
    : public velorin_core::anyset::Component<BuildConveyorConstraint,
                                             velorin_core::pipeline::constraints::ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_conveyor::BuildConveyorConstraint";
    bool is_active(const velorin_core::model::Model& model) const override;
    void build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const override;
};

}  // namespace velorin_conveyor
