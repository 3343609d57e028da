#pragma once
// The DLPack exchange structures (unversioned managed tensor), laid out as
// the published dlpack.h lays them out; Debian 12 packages no header for it.

#include <cstdint>

namespace velorin_py::dlpack_ext::dlpack {

inline constexpr int32_t kDLCPU = 1;
inline constexpr int32_t kDLCUDA = 2;
inline constexpr uint8_t kDLFloat = 2;
inline constexpr const char* kCapsuleName = "dltensor";

struct DlDevice {
    int32_t device_type;
    int32_t device_id;
};

struct DlDataType {
    uint8_t code;
    uint8_t bits;
    uint16_t lanes;
};

struct DlTensor {
    void* data;
    DlDevice device;
    int32_t ndim;
    DlDataType dtype;
    int64_t* shape;
    int64_t* strides;  // in elements
    uint64_t byte_offset;
};

struct DlManagedTensor {
    DlTensor dl_tensor;
    void* manager_ctx;
    void (*deleter)(DlManagedTensor* self);
};

}  // namespace velorin_py::dlpack_ext::dlpack
