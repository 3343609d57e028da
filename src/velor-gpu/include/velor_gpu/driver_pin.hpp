#pragma once
// Keeps the software Vulkan driver mapped for the whole process. The loader
// unloads a driver when its last instance is destroyed; the driver leaves a
// small allocation behind in its own static storage, which the leak sanitizer
// then reports as lost once the module is gone. A driver pinned with
// RTLD_NODELETE stays mapped, so its statics stay reachable.

namespace velor_gpu {

// Safe to call many times; does nothing when the driver is not installed.
void pin_software_driver();

}  // namespace velor_gpu
