#pragma once
// The text of the broken-invariant error a call stops with, or "" when it
// returns.

#include <string>

#include "velor_utils/fatal.hpp"

namespace velorin_py::test_support {

template <class Call>
std::string failure(Call&& call) {
    try {
        call();
    } catch (const velor_utils::FatalError& error) {
        return error.what();
    }
    return "";
}

}  // namespace velorin_py::test_support
