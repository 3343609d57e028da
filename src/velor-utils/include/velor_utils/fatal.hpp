#pragma once
// The one exception type for broken internal invariants. It carries the exact
// message of the failed invariant so that callers (and the Python layer, which
// turns it into a panic exception) can report it verbatim.

#include <stdexcept>
#include <string>
#include <string_view>

namespace velor_utils {

class FatalError : public std::runtime_error {
public:
    explicit FatalError(std::string message) : std::runtime_error(std::move(message)) {}
};

[[noreturn]] void fatal(std::string_view message);

}  // namespace velor_utils
