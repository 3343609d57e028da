#pragma once
// The directives of the log-filter environment variable, read once by the first
// initialisation and kept for every later rebuild of the filter.

#include <string_view>
#include <vector>

#include "velor_log/filter/directive.hpp"

namespace velor_log::config {

inline constexpr std::string_view kFilterVariable = "VELORIN_LOG";

struct FilterConfig {
    std::vector<filter::Directive> directives;  // in the order written

    // Reads kFilterVariable. Never fails: invalid contents give one line on
    // standard error and no directives at all.
    static FilterConfig from_environment();
};

}  // namespace velor_log::config
