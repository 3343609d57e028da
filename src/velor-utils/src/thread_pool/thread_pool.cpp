/*
 * Sets up the shared worker pool, optionally binding its threads to CPU cores, and words the
 * errors of doing so. init gathers the facts from the native layer, plan_for turns them and the
 * options into a build plan without calling that layer, and init then builds the pool and
 * publishes it. Publishing comes last, so an error at an earlier step leaves no shared pool set by
 * that call.
 */
#include "velor_utils/thread_pool/thread_pool.hpp"

#include <algorithm>

namespace velor_utils::thread_pool {

std::string ThreadPoolInitError::display() const {
    switch (kind) {
        case Kind::UnsupportedPlatform:
            return "CPU affinity is not supported on this target";
        case Kind::EmptyCoreIds:
            return "CPU affinity core list is empty";
        case Kind::NoAvailableCoreIds:
            return "no CPU cores are available for affinity binding";
        case Kind::UnknownCoreId:
            return "CPU core id " + std::to_string(core_id) + " is not available";
        case Kind::AlreadyInitialized:
            return "the shared worker pool is already initialized";
        case Kind::BuildPool:
            return "failed to initialize the shared worker pool: " + build_error;
    }
    return {};
}

std::string ThreadPoolInitError::debug() const {
    switch (kind) {
        case Kind::UnsupportedPlatform:
            return "UnsupportedPlatform";
        case Kind::EmptyCoreIds:
            return "EmptyCoreIds";
        case Kind::NoAvailableCoreIds:
            return "NoAvailableCoreIds";
        case Kind::UnknownCoreId:
            return "UnknownCoreId(" + std::to_string(core_id) + ")";
        case Kind::AlreadyInitialized:
            return "AlreadyInitialized";
        case Kind::BuildPool:
            return "BuildPool(" + build_error + ")";
    }
    return {};
}

Result<native::BuildPlan, ThreadPoolInitError> plan_for(const ThreadPoolOptions& options,
                                                        const std::optional<std::vector<native::CoreId>>& detected,
                                                        size_t default_count) {
    using Kind = ThreadPoolInitError::Kind;
    // A count of 0 is read as no count given, so both fall back to default_count.
    const bool explicit_count = options.num_threads.value_or(0) > 0;
    native::BuildPlan plan;
    plan.num_threads = explicit_count ? *options.num_threads : default_count;
    if (!options.core_ids) {
        // Without a core list, pinning goes with the default count alone: num_threads = 4 gives
        // four threads and no pin list, while an unset count takes over the detected cores, if
        // any.
        if (!explicit_count) plan.pin_list = detected;
        return plan;
    }
    const auto& requested = *options.core_ids;
    if (requested.empty()) return error(ThreadPoolInitError::of(Kind::EmptyCoreIds));
    if (!detected || detected->empty()) return error(ThreadPoolInitError::of(Kind::NoAvailableCoreIds));
    // One unknown id rejects the whole list: with cores 0 to 3 detected, a request for {1, 7}
    // fails on 7.
    for (native::CoreId id : requested) {
        if (std::find(detected->begin(), detected->end(), id) == detected->end()) {
            return error(ThreadPoolInitError::unknown_core(id));
        }
    }
    plan.pin_list = requested;
    return plan;
}

Result<void, ThreadPoolInitError> init(const ThreadPoolOptions& options) {
    using Kind = ThreadPoolInitError::Kind;
    if (native::existing_thread_pool()) return error(ThreadPoolInitError::of(Kind::AlreadyInitialized));
    const auto detected = native::available_core_ids();
    // The max keeps the default at one thread or more when detection gives nothing and the CPU
    // count comes back as 0.
    const size_t default_count = detected ? detected->size() : std::max<size_t>(native::logical_cpu_count(), 1);
    auto plan = plan_for(options, detected, default_count);
    if (!plan) return error(plan.error());
    auto pool = native::build_thread_pool(*plan);
    if (!pool) return error(ThreadPoolInitError::build_pool(pool.error()));
    // The check at the top reserves nothing, so another caller may have set a pool while this one
    // was being built; the loser gets the same error as a late caller.
    if (!native::try_set_thread_pool(std::move(*pool))) {
        return error(ThreadPoolInitError::of(Kind::AlreadyInitialized));
    }
    return {};
}

}  // namespace velor_utils::thread_pool
