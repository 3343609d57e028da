/*
 * Drops the build and solve reports from an instance's state together, without consulting the
 * model's flag that tells whether reports are enabled.
 */
#include "velorin_core/pipeline/constraints/reports.hpp"

#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/pipeline/constraints/report_model.hpp"

namespace velorin_core::pipeline::constraints {

void remove_constraints_reports(data::InstanceState& data) {
    data.remove<BuildConstraintReport>();
    data.remove<SolveConstraintsReport>();
}

bool reports_enabled(const model::Model& model) { return model.get<ConstraintsReportModel>().enabled; }

}  // namespace velorin_core::pipeline::constraints
