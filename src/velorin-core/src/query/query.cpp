/*
 * Reports a type that appears twice in a query as a fatal error, worded like a failed inequality
 * assertion with both names.
 */
#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_core/query/query.hpp"

namespace velorin_core::query::detail {

void duplicate_type(std::string_view left, std::string_view right) {
    velor_utils::fatal(fmt::format("assertion `left != right` failed: {}\n  left: {}\n right: {}",
                                   kDuplicateTypeInQuery, left, right));
}

}  // namespace velorin_core::query::detail
