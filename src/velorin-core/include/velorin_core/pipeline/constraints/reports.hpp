#pragma once
// The per-world constraint reports stored while ConstraintsReportModel is on:
// the rows each plug-in built, and the island solver's statistics.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "tsl/ordered_map.h"
#include "velorin_core/algorithm/impulse_method/islanded.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_core::data {
class InstanceState;
}  // namespace velorin_core::data

namespace velorin_core::pipeline::constraints {

class BuildConstraintReport final : public data::DataImpl<BuildConstraintReport> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::constraints::BuildConstraintReport";

    // Plug-in name → rows it pushed this step (only non-zero counts).
    tsl::ordered_map<std::string, uint64_t> equality_counts;
    tsl::ordered_map<std::string, uint64_t> unilateral_counts;
};

class SolveConstraintsReport final : public data::DataImpl<SolveConstraintsReport>,
                                     public algorithm::impulse_method::islanded::SolveConstraintsReport {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::constraints::SolveConstraintsReport";

    SolveConstraintsReport() {
        min_unilateral_residual = std::numeric_limits<float>::max();
        max_unilateral_residual = -std::numeric_limits<float>::max();
        min_equality_residual = std::numeric_limits<float>::max();
        max_equality_residual = -std::numeric_limits<float>::max();
    }
};

// Removes both reports from the world, each only if present.
void remove_constraints_reports(data::InstanceState& data);

// Whether the model asks every step to store the reports.
bool reports_enabled(const model::Model& model);

}  // namespace velorin_core::pipeline::constraints
