#pragma once
// Errors are values: fallible operations return Result<T, E>.

#include <string>
#include <tl/expected.hpp>

namespace velor_utils {

template <class T, class E = std::string>
using Result = tl::expected<T, E>;

template <class E>
auto error(E&& value) {
    return tl::make_unexpected(std::forward<E>(value));
}

}  // namespace velor_utils
