/*
 * Lets each render generation trigger one export: due() answers true only when a generation is
 * given and differs from the last recorded.
 */
#include "velor_pbr/outputs/storage_export.hpp"

#include "velor_log/log.hpp"

namespace velor_pbr::outputs {

bool StorageBufferExport::due(std::optional<uint32_t> render_generation) {
    if (!render_generation || render_generation == exported_) return false;
    exported_ = render_generation;
    velor_log::info("velor_pbr::outputs::storage_export", "{}", kExportToMainWorld);
    return true;
}

}  // namespace velor_pbr::outputs
