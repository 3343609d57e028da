/*
 * Turns each failure into one call of velor_utils::fatal: where a type path is given, fmt first
 * puts it into the message, otherwise the fixed message goes out unchanged.
 */
#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velor_utils/format.hpp"
#include "velorin_core/anyset/any_set.hpp"

namespace velorin_core::anyset::detail {

void data_not_found(std::string_view type_path) {
    velor_utils::fatal(fmt::format(kDataNotFound, velor_utils::format::quoted(type_path)));
}

void type_not_found(std::string_view type_path) {
    velor_utils::fatal(fmt::format(kTypeNotFound, velor_utils::format::quoted(type_path)));
}

void downcast_failed() { velor_utils::fatal(kDowncastFailed); }
void null_component() { velor_utils::fatal(kNullComponent); }

// The path goes in as passed, without the quoted() step.
void data_already_exists(std::string_view type_path) { velor_utils::fatal(fmt::format(kDataAlreadyExists, type_path)); }

void stored_type_mismatch() { velor_utils::fatal(kStoredTypeMismatch); }

}  // namespace velorin_core::anyset::detail
