#pragma once
// The "equality" constraint plug-in: every step, three rows per active
// connect, six per active weld and one per active joint coupling in the
// bilateral buffer, soft by get_force_params; the islands of constrained
// links joined; each row's solved multiplier kept as its next warm start.

#include <string_view>

#include "velorin_core/pipeline/constraints/plugin.hpp"

namespace velorin_equality {

inline constexpr std::string_view kJointOutOfTable = "equality joint index out of the joint table";

class BuildEqualityConstraints final
    : public velorin_core::anyset::Component<BuildEqualityConstraints,
                                             velorin_core::pipeline::constraints::ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_equality::BuildEqualityConstraints";
    std::string_view name() const override { return "equality"; }
    bool is_active(const velorin_core::model::Model& model) const override;
    void build_constraint_island(velorin_core::pipeline::union_::UnionContext& context) const override;
    void build_constraints(velorin_core::pipeline::constraints::plugin::ConstraintBuildContext& context) const override;
    void post_constraint_solved(
        velorin_core::pipeline::constraints::plugin::ConstraintSolvedContext& context) const override;
};

}  // namespace velorin_equality
