#pragma once
// Fixed tendons: weighted sums of one-dof joint coordinates, with springs
// (a rest length or a dead band), dampers, length limits and dry friction.
// The length of tendon t is Σ w·q[pos] and its velocity Σ w·q̇[dof].

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velorin_core/data/any_data.hpp"
#include "velorin_core/model/force_desc.hpp"
#include "velorin_core/pipeline/constraints/joint/constraint_lambda.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_tendon {

// A row's multiplier of the last step it was pushed in and whether it was
// pushed in the current step.
using RowLambda = velorin_core::pipeline::constraints::joint::ConstraintLambda;

struct DofTendonNode {
    uint64_t dof_pos_index = 0;
    uint64_t dof_vel_index = 0;
    float weight = 0.0f;
};

// Nodes sorted by dof, at most one per dof.
struct DofTendon {
    std::vector<DofTendonNode> nodes;
};

struct TendonLimitConstraint {
    velorin_core::model::ForceDesc limit_force;
    uint64_t tendon_index = 0;
    float lower = 0.0f;
    float upper = 0.0f;
};

struct TendonFrictionlossConstraint {
    uint64_t tendon_index = 0;
    float damping = 0.0f;
    float impedance = 0.0f;
    float frictionloss = 0.0f;
};

// A spring pulling the tendon's length back into [lower, upper]; a rest
// length is the band of width zero.
struct TendonSpring {
    uint64_t tendon_index = 0;
    float lower = 0.0f;
    float upper = 0.0f;
    float stiffness = 0.0f;
};

struct TendonDamper {
    uint64_t tendon_index = 0;
    float damping = 0.0f;
};

inline constexpr std::string_view kSameDofDifferentPosition =
    "tendon nodes with the same velocity DOF must use the same position DOF";
inline constexpr std::string_view kTendonOutOfBounds = "Tendon index out of bounds.";

class TendonModel final : public velorin_core::plugin::ModuleImpl<TendonModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_tendon::TendonModel";

    std::vector<DofTendon> dof_tendons;
    std::vector<TendonLimitConstraint> tendon_limits;
    std::vector<TendonFrictionlossConstraint> tendon_frictionloss_constraints;
    std::vector<TendonSpring> tendon_springs;  // rest lengths
    std::vector<TendonDamper> tendon_dampers;
    std::vector<TendonSpring> tendon_limit_springs;  // limits acting as plain springs (no row)

    // Sorts the nodes by dof and merges nodes on one dof (weights summed);
    // returns the new tendon's index.
    uint64_t add_dof_tendon(std::vector<DofTendonNode> nodes);
    const DofTendon& tendon(uint64_t index) const;

    std::vector<std::unique_ptr<velorin_core::data::AnyData>> on_require_data_plugins(
        const velorin_core::model::Model& model) const override;
};

struct ApparentTendon {
    std::optional<std::string> name;
    uint64_t index = 0;
};

inline constexpr std::string_view kInvalidTendonName = "invalid tendon name: {}";

class ApparentTendonModel final : public velorin_core::plugin::ModuleImpl<ApparentTendonModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_tendon::ApparentTendonModel";
    std::vector<ApparentTendon> tendons;
    std::unordered_map<std::string, uint64_t> names;

    // The tendon index of a named tendon, or none.
    std::optional<uint64_t> find(std::string_view name) const;
};

class TendonKinematics final : public velorin_core::data::DataImpl<TendonKinematics> {
public:
    static constexpr std::string_view kTypePath = "velorin_tendon::TendonKinematics";
    std::vector<float> lengths;
    std::vector<float> velocities;
};

class TendonConstraintData final : public velorin_core::data::DataImpl<TendonConstraintData> {
public:
    static constexpr std::string_view kTypePath = "velorin_tendon::TendonConstraintData";
    std::vector<RowLambda> limit_rows;     // one per tendon limit
    std::vector<RowLambda> friction_rows;  // one per tendon; the first as many as friction records are used
};

}  // namespace velorin_tendon
