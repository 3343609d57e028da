#include "velor_gpu/driver_pin.hpp"

#include <dlfcn.h>

#include <mutex>

namespace velor_gpu {

void pin_software_driver() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The handle is kept on purpose: the module must outlive every instance.
        (void)dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    });
}

}  // namespace velor_gpu
