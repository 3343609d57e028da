/*
 * Throws the message, copied into a FatalError, to the caller.
 */
#include "velor_utils/fatal.hpp"

namespace velor_utils {

void fatal(std::string_view message) { throw FatalError(std::string(message)); }

}  // namespace velor_utils
