#pragma once
// Files dropped on the window: a scene file opens as a scene, a folder or a
// file of another type becomes the file explorer's new root. The window
// layer writes FileDragAndDrop messages; the resolved drops go out as
// DropResolvedEvent messages for the explorer and the log.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "render_toolkit/input.hpp"
#include "velor_app/app.hpp"

namespace dazoduda::drag_drop {

inline constexpr std::string_view kLogTarget = "dazoduda::drag_drop";
inline constexpr std::string_view kFileMount = "file://";

struct TreeDelta {
    std::filesystem::path root;
    uint64_t files = 0;
    uint64_t dirs = 0;
};

// A message.
struct DropResolvedEvent {
    std::optional<TreeDelta> tree_delta;
    std::string_view mount = kFileMount;
};

// "root={}, files={}, dirs={}" of a delta, for the log.
std::string delta_text(const TreeDelta& delta);

}  // namespace dazoduda::drag_drop

namespace dazoduda::drag_drop::native {

// A message of the window layer.
using FileDragAndDrop = render_toolkit::FileDragAndDrop;

class NativeDragDropPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::drag_drop::native::NativeDragDropPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::drag_drop::native
