#pragma once
// velorin.render._exper: Tensor, the record of one exported batch buffer of
// a RenderApp, and image_to_tensor. A tensor goes out as a DLPack capsule:
// to the CUDA driver where one exists, or mapped on this host for CPU
// consumers (NumPy's from_dlpack).

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "velor_gpu/external_memory.hpp"

namespace velorin_py::dlpack_ext {

inline constexpr std::string_view kNoCuda = "CUDA is not available, can not convert buffer to dlpack.";
inline constexpr std::string_view kNoCudaContext = "Failed to create CudaContext: ";
inline constexpr std::string_view kNoCudaLibrary = "Could not load cuda runtime library";
inline constexpr std::string_view kUnsupportedPlatform = "Unsupported platform  : {}";
inline constexpr std::string_view kInvalidHandle = "Invalid handle  : {:#x}";
inline constexpr std::string_view kInvalidSize = "Invalid buffer size  : {}";
inline constexpr std::string_view kInvalidShape = "Invalid buffer shape : {}";  // the shape's debug form
inline constexpr std::string_view kHostMapFailed = "Failed to map the exported buffer on the host: {}";
inline constexpr std::string_view kStream = "stream must be None for a CPU tensor";

// [N, C, H, W] whatever order the record names its extents in.
std::array<int64_t, 4> nchw(const velor_gpu::DataShape& shape);
// Element strides of the (N, C, H, W) view over channels-last memory: C H W, 1, W C, C.
std::array<int64_t, 4> strides_of(const std::array<int64_t, 4>& nchw);

// Whether the CUDA driver can be loaded; says why not on standard error.
bool cuda_driver_available();

// Adds velorin.render._exper to `render` (the velorin.render module).
void register_exper_submodule(pybind11::module_& render);

}  // namespace velorin_py::dlpack_ext
