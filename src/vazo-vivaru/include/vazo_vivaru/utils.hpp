#pragma once
// Number text as MJCF writes it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vazo_vivaru/error.hpp"
#include "velor_utils/result.hpp"

namespace vazo_vivaru::utils {

// One number, the whole text: an optional sign ("+" only for unsigned
// types), decimal digits within the type's range; for floats also a fraction
// and exponent, or inf, infinity and nan in any letter case. Floats are the
// nearest value; beyond the type's range they are infinite. No white space.
template <class T>
std::optional<T> parse_number(std::string_view text);

// Splits text at runs of white space (Unicode white space) and reads every
// item as a number; the first bad item fails as a validation message that
// names it. Empty or blank text is the empty list.
template <class T>
velor_utils::Result<std::vector<T>, error::ParseError> parse_vec(std::string_view text);

}  // namespace vazo_vivaru::utils
