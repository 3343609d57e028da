#pragma once
// What an export hands to other GPU code: one record per exported buffer
// (its shared file-descriptor handle, size, NHWC shape and handle kind),
// the status of the last build, and the errors of building and of reading
// an export. The records are the device layer's (velor_gpu::ExportedBuffer):
// a handle closes with its last holder unless an importer took it over.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velor_gpu/external_memory.hpp"
#include "velor_utils/result.hpp"

namespace gpu_ext {

using BufferHandle = velor_gpu::MemoryHandle;
using ExportedBuffer = velor_gpu::ExportedBuffer;
using DataShape = velor_gpu::DataShape;
using Platform = velor_gpu::Platform;

// Why the last build failed: the step (in the order they run) and its message.
struct ExportBuildError {
    using Kind = velor_gpu::ExportStep;
    Kind kind = Kind::AcquireDevice;
    std::string message;

    // "failed to ... for descriptor: {message}"
    std::string text() const;
    bool operator==(const ExportBuildError&) const = default;
};

// Errors of reading an export.
struct ExportError {
    enum class Kind { InvalidIndex, UnsupportedSystemPlatform, Empty, ExportIsNotReady };
    Kind kind = Kind::Empty;
    size_t index = 0;  // InvalidIndex only

    // The variant's name, with the index for InvalidIndex: "InvalidIndex(3)".
    std::string debug() const;
    bool operator==(const ExportError&) const = default;
};

struct ExportData {
    std::vector<ExportedBuffer> buffers;  // descriptor order

    // Appends the record of a descriptor just exported for `entry`: a new
    // handle owning `fd` (closed with its last holder), the entry's size,
    // Nhwc(batch, height, width, channels), Linux.
    void add_buffer(int32_t fd, const velor_gpu::ExportBufferDescriptor& entry);

    // Copies of every record, sharing their handles; Empty when there are none.
    velor_utils::Result<std::vector<ExportedBuffer>, ExportError> get_all_buffers() const;
};

// Render world (the build's result) and, one extract step later, the main world's copy.
struct ExportStatus {
    struct NotReady {};
    std::variant<NotReady, ExportData, ExportBuildError> value;

    const ExportData* ready() const { return std::get_if<ExportData>(&value); }
    ExportData* ready() { return std::get_if<ExportData>(&value); }
    const ExportBuildError* failed() const { return std::get_if<ExportBuildError>(&value); }
    bool not_ready() const { return std::holds_alternative<NotReady>(value); }
};

}  // namespace gpu_ext
