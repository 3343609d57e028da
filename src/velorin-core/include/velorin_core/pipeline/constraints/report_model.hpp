#pragma once
// The switch that makes every step store the constraint build and solve
// reports in the world (off by default).

#include <cstdint>
#include <string_view>

#include "velorin_core/plugin/module.hpp"

namespace velorin_core::pipeline::constraints {

class ConstraintsReportModel final : public velorin_core::plugin::ModuleImpl<ConstraintsReportModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::constraints::ConstraintsReportModel";
    explicit ConstraintsReportModel(bool enabled = false) : enabled(enabled) {}
    bool enabled;
};

}  // namespace velorin_core::pipeline::constraints
