#pragma once
// The USD importer's one error value: a message and, where a lower layer
// failed, that failure as its cause. Its display text is the message alone.

#include <memory>
#include <string>
#include <utility>

#include "velor_utils/result.hpp"

namespace korvane_usd_scene {

struct Error {
    std::string message;
    std::shared_ptr<const Error> cause;

    static Error wrap(std::string message, Error cause) {
        return {std::move(message), std::make_shared<const Error>(std::move(cause))};
    }
};

template <class T>
using Result = velor_utils::Result<T, Error>;

inline auto fail(std::string message) { return velor_utils::error(Error{std::move(message), nullptr}); }

}  // namespace korvane_usd_scene

// Read-or-return: binds `out` to the value of a Result, or returns its error.
#define KORVANE_USD_TRY(out, expr)                                      \
    auto out##_result = (expr);                                         \
    if (!out##_result) return velor_utils::error(out##_result.error()); \
    auto out = std::move(*out##_result)
