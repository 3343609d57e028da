#pragma once
// A filter that can be replaced while the pipeline runs. Events on any thread
// are judged by the filter installed at the time.

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "velor_log/filter/filter.hpp"

namespace velor_log::filter {

class ReloadHandle;

class ReloadableFilter {
public:
    explicit ReloadableFilter(Filter filter) : filter_(std::move(filter)) {}

    // The layer and the handle through which its filter is replaced.
    static std::pair<std::shared_ptr<ReloadableFilter>, ReloadHandle> create(Filter filter);

    bool enabled(Level level, std::string_view target) const;
    std::optional<Level> max_level() const;
    void replace(Filter filter);

private:
    mutable std::shared_mutex mutex_;
    Filter filter_;
};

class ReloadHandle {
public:
    ReloadHandle() = default;
    explicit ReloadHandle(std::weak_ptr<ReloadableFilter> layer) : layer_(std::move(layer)) {}

    // Fails when the layer no longer exists.
    tl::expected<void, std::string> reload(Filter filter) const;

private:
    std::weak_ptr<ReloadableFilter> layer_;
};

}  // namespace velor_log::filter
