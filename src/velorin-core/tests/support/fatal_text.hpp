#pragma once
// The message of the fatal error that a call raises, for comparing the exact
// text; "<no failure>" when it returns normally.

#include <string>

#include "velor_utils/fatal.hpp"

namespace velorin_test {

template <class F>
std::string fatal_text(F&& f) {
    try {
        f();
    } catch (const velor_utils::FatalError& e) {
        return e.what();
    }
    return "<no failure>";
}

}  // namespace velorin_test
