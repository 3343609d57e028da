#pragma once
// The live log sink that feeds the log view, and the plug-in that installs
// the queue, the sink, the optional simulation.log lease and the view.

#include <cstddef>
#include <optional>
#include <string_view>

#include "korvane_editor/log/panel_queue.hpp"
#include "korvane_editor/log/simulation_log.hpp"
#include "velor_app/app.hpp"
#include "velor_log/sink/registry.hpp"

namespace korvane_editor::log {

inline constexpr std::string_view kExternallyOwned = "global subscriber is externally owned; live sink unavailable";

// Copies each record onto the queue; never blocks on the panel, never fails.
class QueueSink final : public velor_log::sink::LogSink {
public:
    explicit QueueSink(PanelQueue queue) : queue(std::move(queue)) {}
    void on_record(const LogRecord& record) override { queue.push(record); }
    PanelQueue queue;
};

// Keeps the sink registered, the queue and the lease alive with the world.
struct AppLogResource {
    std::optional<velor_log::sink::SinkGuard> guard;
    PanelQueue queue;
    std::optional<SimulationLogLease> lease;
};

class CustomLogPlugin final : public velor_app::Plugin {
public:
    CustomLogPlugin(size_t capacity, bool simulation_log) : capacity(capacity), simulation_log(simulation_log) {}
    std::string_view name() const override { return "CustomLogPlugin"; }
    void build(velor_app::App& app) override;

    size_t capacity;
    bool simulation_log;
};

// The build step against an explicit controller (null: logging owned elsewhere).
void build_log_plugin(velor_app::App& app, size_t capacity, bool simulation_log,
                      const velor_log::runtime::LogController* controller);

}  // namespace korvane_editor::log
