/*
 * Turns a CoACDError into a one-line message by visiting the variant that holds its kind.
 */
#include "velorin_coacd/error.hpp"

#include <fmt/format.h>

#include "velor_utils/format.hpp"

namespace velorin_coacd::error {

std::string display(const CoACDError& error) {
    // std::visit needs an overload for every alternative of the variant, so a new error kind does
    // not compile until its text is added here. The ranges are repeated from validate in
    // native.cpp and must be changed together with it.
    struct Text {
        std::string operator()(const InvalidThreshold& e) const {
            return fmt::format("threshold must be finite and positive, and <= 1.0 unless real_metric is enabled, got {}",
                               velor_utils::format::display(e.value));
        }
        std::string operator()(const InvalidPrepResolution& e) const {
            return fmt::format("prep_resolution must be in [5, 1000], got {}", e.value);
        }
        std::string operator()(const InvalidInput& e) const { return "invalid input: " + e.message; }
        std::string operator()(const InvalidOutput& e) const { return "invalid output: " + e.message; }
        std::string operator()(const NativeException& e) const { return "C++ exception: " + e.message; }
    };
    return std::visit(Text{}, error.kind);
}

}  // namespace velorin_coacd::error
