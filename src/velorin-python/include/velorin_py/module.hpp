#pragma once
// The module initialiser and the registration functions of each part of the
// module, called by the initialiser in its fixed order.

#include <pybind11/pybind11.h>

#include <string_view>

namespace velorin_py {

inline constexpr std::string_view kLoggingFailed = "failed to initialize Velor process logging: {}";
inline constexpr std::string_view kExternalLogging =
    "Velor logging is externally owned by the {}; output and filtering follow the host";
inline constexpr std::string_view kHostProcessLogger = "process logger";
inline constexpr std::string_view kHostSubscriber = "global event subscriber";
inline constexpr std::string_view kLoadFailed = "failed to load scene, {}";

// Runs the whole initialisation of the `velorin` module.
void velorin_py(pybind11::module_& module);

// Each adds its part to `module` (the root module or its own submodule).
void register_root_functions(pybind11::module_& module);
void register_errors(pybind11::module_& module);
void register_coacd(pybind11::module_& coacd);
void register_kvr(pybind11::module_& kvr);

}  // namespace velorin_py
