/*
 * Turns files and folders dropped on the window into explorer changes or scene loads. The first
 * system reads each drop once through its own cursor and either queues a scene spawn as a deferred
 * command or writes a DropResolvedEvent. Two later systems read those events with separate
 * cursors, one moving the explorer's root and the other logging, so neither uses up the other's
 * events. A scene file that is recognised writes no event, so a scene load leaves the explorer
 * where it was.
 */
#include "dazoduda/drag_drop.hpp"

#include <fmt/format.h>

#include "common_compiler/model_fmt.hpp"
#include "dazoduda/command.hpp"
#include "korvane_editor/file_explorer.hpp"
#include "velor_app/ecs/messages.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"

namespace dazoduda::drag_drop {

// Expects a delta that is present; the logging system tests the optional before it calls this. A
// folder dropped at /tmp/a gives "root=/tmp/a, files=0, dirs=1".
std::string delta_text(const TreeDelta& delta) {
    return fmt::format("root={}, files={}, dirs={}", delta.root.string(), delta.files, delta.dirs);
}

}  // namespace dazoduda::drag_drop

namespace dazoduda::drag_drop::native {

namespace {

std::string debug(const std::filesystem::path& path) { return velor_utils::format::quoted(path.string()); }

void handle_native_drop(velor_app::SystemContext& c, velor_app::MessageCursor<FileDragAndDrop>& cursor) {
    auto* drops = c.world.resource<velor_app::Messages<FileDragAndDrop>>();
    auto* resolved = c.world.resource_mut<velor_app::Messages<DropResolvedEvent>>();
    // Both queues are needed before the cursor is touched, so no drop is read while there is
    // nowhere to write its result.
    if (drops == nullptr || resolved == nullptr) return;
    cursor.read(*drops, [&](const FileDragAndDrop& drop) {
        if (drop.kind != FileDragAndDrop::Kind::Dropped) return;
        velor_log::info(kLogTarget, "[NativeDragDrop] Native drop: {}", debug(drop.path));
        // The error_code overload keeps is_directory from throwing on a path that cannot be
        // queried. It then returns false, and the path goes on to the file branches below.
        std::error_code error;
        if (std::filesystem::is_directory(drop.path, error)) {
            velor_log::info(kLogTarget, "[NativeDragDrop] Directory dropped, updating file explorer");
            resolved->write({TreeDelta{drop.path, 0, 1}, kFileMount});
        } else if (common_compiler::model_fmt::try_from_path(drop.path)) {
            velor_log::info(kLogTarget, "[NativeDragDrop] Loading single scene file: {}", debug(drop.path));
            // The command holds its own copy of the path, because the drop reference is only good
            // inside this callback while the command takes the world later as its argument.
            c.commands.push([path = drop.path](velor_app::World& w) {
                command::queue_spawn_scene_from_file(w, path, io::SceneLoadingSettings{});
            });
        } else {
            velor_log::warn(kLogTarget, "[NativeDragDrop] Unsupported file type: {}", debug(drop.path));
            resolved->write({TreeDelta{drop.path, 1, 0}, kFileMount});
        }
    });
}

// A dropped folder or file becomes the explorer's root. The root and the
// tree change together, so a root that cannot be listed changes neither.
void update_file_explorer(velor_app::World& world, velor_app::MessageCursor<DropResolvedEvent>& cursor) {
    const auto* resolved = world.resource<velor_app::Messages<DropResolvedEvent>>();
    if (resolved == nullptr) return;
    auto* explorer = world.resource_mut<korvane_editor::file_explorer::FileExplorer>();
    cursor.read(*resolved, [&](const DropResolvedEvent& e) {
        // The explorer is tested inside the callback, so events are still read when there is no
        // explorer. An event without a delta, or with an empty root, is passed over.
        if (explorer == nullptr || !e.tree_delta || e.tree_delta->root.empty()) return;
        if (auto switched = explorer->set_root(e.tree_delta->root); !switched) {
            velor_log::error(kLogTarget, "[NativeDragDrop] Failed to set FileExplorer directory: {}",
                             debug(e.tree_delta->root));
            return;
        }
        velor_log::info(kLogTarget, "[NativeDragDrop] FileExplorer switched to: {}", debug(e.tree_delta->root));
    });
}

}  // namespace

void NativeDragDropPlugin::build(velor_app::App& app) {
    app.add_message<FileDragAndDrop>();
    // Both message types are registered before the systems that look them up; a handler that finds
    // its queue missing returns without doing anything.
    app.add_message<DropResolvedEvent>();
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet,
                   "dazoduda::drag_drop::native::handle_native_drop",
                   [cursor = velor_app::MessageCursor<FileDragAndDrop>{}](velor_app::SystemContext& c) mutable {
                       handle_native_drop(c, cursor);
                   });
    // After the drop handler, so a drop reaches the explorer and the log in its own frame.
    app.add_system(velor_app::schedules::kPostUpdate, velor_app::kDefaultSet,
                   "dazoduda::drag_drop::native::update_file_explorer",
                   [cursor = velor_app::MessageCursor<DropResolvedEvent>{}](velor_app::SystemContext& c) mutable {
                       update_file_explorer(c.world, cursor);
                   });
    app.add_system(velor_app::schedules::kPostUpdate, velor_app::kDefaultSet,
                   "dazoduda::drag_drop::native::log_drop_resolved_event",
                   [cursor = velor_app::MessageCursor<DropResolvedEvent>{}](velor_app::SystemContext& c) mutable {
                       const auto* resolved = c.world.resource<velor_app::Messages<DropResolvedEvent>>();
                       if (resolved == nullptr) return;
                       // The delta is optional, so it is dereferenced only in the branch that has
                       // found it set; otherwise the text is "None".
                       cursor.read(*resolved, [](const DropResolvedEvent& e) {
                           velor_log::info(kLogTarget, "[NativeDragDrop] Resolved: mount={}, tree_delta={}", e.mount,
                                           e.tree_delta ? fmt::format("Some(\"{}\")", delta_text(*e.tree_delta))
                                                        : std::string("None"));
                       });
                   });
}

}  // namespace dazoduda::drag_drop::native
