#pragma once
// Explicit creation of the process-wide worker pool (before its first use).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velor_utils/result.hpp"
#include "velor_utils/thread_pool/native.hpp"

namespace velor_utils::thread_pool {

struct ThreadPoolOptions {
    std::optional<size_t> num_threads;                    // absent or 0: the default count
    std::optional<std::vector<native::CoreId>> core_ids;  // absent: no explicit pinning
};

struct ThreadPoolInitError {
    enum class Kind {
        UnsupportedPlatform,
        EmptyCoreIds,
        NoAvailableCoreIds,
        UnknownCoreId,
        AlreadyInitialized,
        BuildPool
    };
    Kind kind;
    native::CoreId core_id = 0;  // UnknownCoreId
    std::string build_error;     // BuildPool

    static ThreadPoolInitError of(Kind kind) { return {kind, 0, {}}; }
    static ThreadPoolInitError unknown_core(native::CoreId id) { return {Kind::UnknownCoreId, id, {}}; }
    static ThreadPoolInitError build_pool(std::string text) { return {Kind::BuildPool, 0, std::move(text)}; }

    std::string display() const;
    std::string debug() const;
    bool operator==(const ThreadPoolInitError&) const = default;
};

Result<void, ThreadPoolInitError> init(const ThreadPoolOptions& options);

// Resolves options into a build plan against the given detected core list
// (absent when the platform reports none) and the default worker count.
Result<native::BuildPlan, ThreadPoolInitError> plan_for(const ThreadPoolOptions& options,
                                                        const std::optional<std::vector<native::CoreId>>& detected,
                                                        size_t default_count);

}  // namespace velor_utils::thread_pool
