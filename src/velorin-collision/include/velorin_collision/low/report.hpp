#pragma once
// Stage: copies of the step's contact forces and collider-to-contact map into
// the world's ContactReport while the model's report switches ask for them;
// a switch that is off (or disabled contacts or constraints) drops its part.

#include <string_view>

#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_collision::low::report {

struct ContactReportStage {
    static constexpr std::string_view kTypePath = "velorin_collision::low::report::ContactReportStage";
    static void run(const velorin_core::pipeline::RunContext& context);
};

}  // namespace velorin_collision::low::report
