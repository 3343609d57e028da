/*
 * Sets up logging once per process and keeps the outcome: a failure, an external owner or a
 * controller. initialize runs initialize_once through INIT_STATE, and later calls reuse what is
 * stored there. With a controller, initialize also applies its own level through set_base_level.
 * controller only reads the state and starts nothing.
 */
#include "velor_log/runtime.hpp"

#include "velor_log/bridge.hpp"
#include "velor_log/dispatcher.hpp"
#include "velor_log/filter/filter.hpp"
#include "velor_log/pipeline.hpp"
#include "velor_log/platform/native.hpp"

namespace velor_log::runtime {
namespace {

constexpr std::string_view kReloadFailed = "failed to reload process log filter: {}";

// The filter is built before anything global changes, so a bad directive leaves the bridge and the
// dispatcher untouched.
InitState::Outcome initialize_once(Level level) {
    config::FilterConfig config = config::FilterConfig::from_environment();
    auto filter = filter::build_filter(config, level);
    if (!filter) return InitState::Failed{std::move(filter.error())};

    auto [filter_layer, reload_handle] = filter::ReloadableFilter::create(std::move(*filter));
    // The pipeline and the controller get copies of this one router, which is how a sink
    // registered at the controller receives the pipeline's events.
    const sink::SinkRouter router;
    // From the bottom: the global filter, the live sinks, then standard error.
    auto pipeline = std::make_shared<Pipeline>(platform::native::with_output(
        Pipeline(std::move(filter_layer)).with(std::make_shared<sink::SinkRouter>(router))));
    // Held by a unique_ptr until the end, so the early returns below free it.
    auto controller = std::make_unique<LogController>(std::move(config), std::move(reload_handle), router, level);

    if (!bridge::install_record_bridge()) return ExternalLogOwner::ProcessLogger;
    // The bridge stays installed when a host dispatcher is set: it feeds that one.
    if (!set_global_dispatcher(std::move(pipeline))) return ExternalLogOwner::GlobalSubscriber;
    // Lives until the process ends, like the pipeline it controls.
    return controller.release();
}

}  // namespace

constinit InitState INIT_STATE;

tl::expected<void, std::string> LogController::set_base_level(Level level) {
    // Held across build and reload, so that base_level_ matches the filter loaded last when
    // several threads change the level.
    std::lock_guard lock(mutex_);
    // Starts from the stored configuration, not from the environment, so the directives of the
    // first call survive each change of level.
    auto filter = filter::build_filter(filter_config, level);
    if (!filter) return tl::make_unexpected(std::move(filter.error()));
    if (auto reloaded = reload_handle.reload(std::move(*filter)); !reloaded) {
        return tl::make_unexpected(fmt::format(kReloadFailed, reloaded.error()));
    }
    // Set only after the reload has succeeded; on failure the old level stays.
    base_level_ = level;
    return {};
}

Level LogController::base_level() const {
    std::lock_guard lock(mutex_);
    return base_level_;
}

tl::expected<LogInit, InitError> initialize(Level base_level) {
    const InitState::Outcome& outcome = INIT_STATE.get_or_init([&] { return initialize_once(base_level); });
    if (const auto* failed = std::get_if<InitState::Failed>(&outcome)) {
        return tl::make_unexpected(InitError(failed->message));
    }
    if (const auto* owner = std::get_if<ExternalLogOwner>(&outcome)) return ExternallyOwned{*owner};
    LogController* process_controller = std::get<LogController*>(outcome);
    // Needed for callers that find the set-up already done: their level was not used by
    // initialize_once.
    if (auto applied = process_controller->set_base_level(base_level); !applied) {
        return tl::make_unexpected(InitError(std::move(applied.error())));
    }
    return Initialized{process_controller};
}

// Null before initialisation, after a failed one, and when logging has an external owner.
LogController* controller() {
    const InitState::Outcome* outcome = INIT_STATE.get();
    if (outcome == nullptr) return nullptr;
    const auto* installed = std::get_if<LogController*>(outcome);
    return installed != nullptr ? *installed : nullptr;
}

}  // namespace velor_log::runtime
