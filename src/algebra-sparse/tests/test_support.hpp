#pragma once
// Small helpers shared by this library's tests.

#include <string>

#include "velor_utils/fatal.hpp"

namespace algebra_sparse::testing {

// The message of the stop that f raises, or "<no stop>".
template <class F>
std::string fatal_message(F&& f) {
    try {
        f();
    } catch (const velor_utils::FatalError& error) {
        return error.what();
    }
    return "<no stop>";
}

}  // namespace algebra_sparse::testing
