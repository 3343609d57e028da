/*
 * Gives batch cameras a single frame of drawing: render_world_once switches an inactive camera on
 * and notes it in the cache, mark_render_cache_drawn copies the noted set to drawn, and
 * reset_render_cache switches those cameras off again. The mark has to fall between request and
 * reset, because the reset looks at drawn alone.
 */
#include "render_toolkit/batch_render/render_once.hpp"

#include <fmt/format.h>

#include "render_toolkit/batch_render/plugin.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "velor_log/log.hpp"

namespace render_toolkit::batch_render {

using types::BatchedCamera;
using types::BatchedWorld;
using types::RenderWorldCache;

void reset_render_cache(velor_app::World& world) {
    auto* cache = world.resource_mut<RenderWorldCache>();
    if (cache == nullptr) return;
    // A camera noted after the last mark is not in drawn yet, so it stays on and keeps its entry
    // until a later mark and reset.
    for (const velor_app::Entity e : cache->drawn) {
        if (BatchedCamera* camera = world.alive(e) ? world.get_mut<BatchedCamera>(e) : nullptr) camera->active = false;
        cache->cameras.erase(e);
    }
    cache->drawn.clear();
}

void mark_render_cache_drawn(velor_app::World& world) {
    if (auto* cache = world.resource_mut<RenderWorldCache>()) cache->drawn = cache->cameras;
}

void render_world_once(velor_app::World& world, const event::RenderBatchWorldEvent& event) {
    const BatchedWorld* batched = world.resource<BatchedWorld>();
    auto* cache = world.resource_mut<RenderWorldCache>();
    BatchedCamera* camera = nullptr;
    if (batched != nullptr && cache != nullptr && event.camera_index < batched->cameras.size()) {
        const velor_app::Entity e = batched->cameras[event.camera_index];
        camera = world.alive(e) ? world.get_mut<BatchedCamera>(e) : nullptr;
        // Switching off next frame a camera that draws every frame would stop it for good.
        if (camera != nullptr && !camera->active) {
            camera->active = true;
            cache->cameras.insert(e);
        }
    }
    // An already active camera is left alone without an error; a missing resource, an index past
    // the end and a dead entity all end here.
    if (camera == nullptr) velor_log::error(kLogTarget, fmt::runtime(kRenderOnceInvalid), event.camera_index);
}

}  // namespace render_toolkit::batch_render
