/*
 * Wires logging into the app: one bounded queue is handed to a log sink and, if asked for, to a
 * simulation log lease, then stored with both in AppLogResource, where the panel finds it.
 */
#include "korvane_editor/log/log_plugin.hpp"

#include <memory>

#include "korvane_editor/log/log_panel.hpp"
#include "korvane_editor/view/registry.hpp"

namespace korvane_editor::log {

void build_log_plugin(velor_app::App& app, size_t capacity, bool simulation_log,
                      const velor_log::runtime::LogController* controller) {
    PanelQueue queue(capacity);  // refuses a capacity of 0 before anything is installed
    std::optional<velor_log::sink::SinkGuard> guard;
    std::optional<SimulationLogLease> lease;
    if (controller != nullptr) {
        guard.emplace(controller->register_sink(std::make_shared<QueueSink>(queue)));
        if (simulation_log) lease = SimulationLogLease::acquire(*controller, queue);
    } else {
        // Without a controller no sink feeds the queue, so this one record is what tells the
        // panel's user why it stays empty.
        queue.push(LogRecord::synthetic(velor_log::Level::Warn, kLogTarget, kExternallyOwned));
    }
    view::register_view<LogPanel>(app);
    app.world().insert_resource(AppLogResource{std::move(guard), std::move(queue), std::move(lease)});
}

void CustomLogPlugin::build(velor_app::App& app) {
    build_log_plugin(app, capacity, simulation_log, velor_log::runtime::controller());
}

}  // namespace korvane_editor::log
