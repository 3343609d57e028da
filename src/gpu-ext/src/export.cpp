/*
 * Words the export's errors and keeps its records: a build adds one per exported buffer, and
 * readers get copies that share the handles.
 */
#include "gpu_ext/export.hpp"

#include <fmt/format.h>

namespace gpu_ext {

std::string ExportBuildError::text() const { return velor_gpu::ExportFailure{kind, 0, {}, message}.text(); }

std::string ExportError::debug() const {
    switch (kind) {
        case Kind::InvalidIndex:
            return fmt::format("InvalidIndex({})", index);
        case Kind::UnsupportedSystemPlatform:
            return "UnsupportedSystemPlatform";
        case Kind::Empty:
            return "Empty";
        case Kind::ExportIsNotReady:
            return "ExportIsNotReady";
    }
    return {};
}

void ExportData::add_buffer(int32_t fd, const velor_gpu::ExportBufferDescriptor& entry) {
    buffers.push_back(ExportedBuffer::from_fd(fd, entry));
}

velor_utils::Result<std::vector<ExportedBuffer>, ExportError> ExportData::get_all_buffers() const {
    // A request with zero entries still ends Ready, so a caller holding a Ready status can get
    // Empty here.
    if (buffers.empty()) return velor_utils::error(ExportError{ExportError::Kind::Empty});
    return buffers;
}

}  // namespace gpu_ext
