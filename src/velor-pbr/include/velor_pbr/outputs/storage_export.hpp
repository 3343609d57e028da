#pragma once
// When the main side's copy of the linearised storage buffers is taken from
// the render side: on the first frame they exist and again on every new
// generation of batch outputs, so that after a rebuild (which drops the old
// buffers) the main side names the new ones. Each copy is logged.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velor_pbr::outputs {

inline constexpr std::string_view kExportToMainWorld = "Export GPU buffer to main world...";

class StorageBufferExport {
public:
    // render_generation: the generation the render side's buffers were made
    // for, none while it has none. True (and logged) when they are to be
    // copied to the main side now.
    bool due(std::optional<uint32_t> render_generation);
    std::optional<uint32_t> exported() const { return exported_; }

private:
    std::optional<uint32_t> exported_;
};

}  // namespace velor_pbr::outputs
