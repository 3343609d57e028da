/*
 * Lets the active filter be exchanged while other threads log: checks share a lock, a replacement
 * takes it exclusively, and the handle holds the layer weakly so that it does not keep it alive.
 */
#include "velor_log/filter/reload.hpp"

#include <mutex>

#include "velor_log/dispatcher.hpp"

namespace velor_log::filter {
namespace {

constexpr std::string_view kLayerGone = "the filter layer no longer exists";

}  // namespace

std::pair<std::shared_ptr<ReloadableFilter>, ReloadHandle> ReloadableFilter::create(Filter filter) {
    auto layer = std::make_shared<ReloadableFilter>(std::move(filter));
    ReloadHandle handle(layer);
    return {std::move(layer), std::move(handle)};
}

bool ReloadableFilter::enabled(Level level, std::string_view target) const {
    std::shared_lock lock(mutex_);
    return filter_.enabled(level, target);
}

std::optional<Level> ReloadableFilter::max_level() const {
    std::shared_lock lock(mutex_);
    return filter_.max_level();
}

void ReloadableFilter::replace(Filter filter) {
    {
        // The scope frees the lock before rebuild_interest(), because a call to max_level() from
        // there would block on this mutex.
        std::unique_lock lock(mutex_);
        // The old filter ends up in the parameter and is destroyed after the lock is released.
        std::swap(filter_, filter);
    }
    // The facade's level check must see the new filter's levels.
    rebuild_interest();
}

tl::expected<void, std::string> ReloadHandle::reload(Filter filter) const {
    // A default-constructed handle fails here as well.
    const std::shared_ptr<ReloadableFilter> layer = layer_.lock();
    if (!layer) return tl::make_unexpected(std::string(kLayerGone));
    layer->replace(std::move(filter));
    return {};
}

}  // namespace velor_log::filter
