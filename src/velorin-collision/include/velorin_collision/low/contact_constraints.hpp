#pragma once
// Contact rows: per active contact a normal row (impulse at least zero) and
// one friction row per friction axis (sliding, torsional, rolling), each
// bounded by the normal impulse times its coefficient, over the generalized
// velocities of both colliders' link chains.

#include <string_view>

#include "velorin_core/pipeline/constraints/plugin.hpp"

namespace velorin_collision::low {

inline constexpr std::string_view kInvalidContactRows = "contact rows refused by the solver: {}";

class ContactConstraints final
    : public velorin_core::anyset::Component<ContactConstraints,
                                             velorin_core::pipeline::constraints::ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_collision::low::ContactConstraints";

    std::string_view name() const override { return "contact"; }
    bool is_active(const velorin_core::model::Model& model) const override;
    void build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const override;
    void build_constraints(velorin_core::pipeline::constraints::plugin::ConstraintBuildContext& context) const override;
    // Stores the solved impulses into the world's active contacts.
    void post_constraint_solved(
        velorin_core::pipeline::constraints::plugin::ConstraintSolvedContext& context) const override;
};

}  // namespace velorin_collision::low
