/*
 * Answers a save event by getting one path per batch camera and triggering a SaveImageEvent for
 * each camera that is alive.
 */
#include "render_toolkit/batch_render/save_images.hpp"

#include "render_toolkit/app/image_capture.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "velor_pbr/outputs/batch_save.hpp"

namespace render_toolkit::batch_render {

using velor_app::World;

void save_images(World& world, const event::SaveBatchImageEvent& event) {
    const auto* batched = world.resource<types::BatchedWorld>();
    // Without a BatchedWorld the count is 0, yet the directory step below still runs.
    const size_t cameras = batched != nullptr ? batched->cameras.size() : 0;
    // Checks (or makes) the directory, logging any problem.
    const auto files =
        velor_pbr::outputs::batch_capture_paths(event.directory.string(), event.create_directory, cameras);
    if (!files) return;
    for (size_t i = 0; i < cameras; ++i) {
        const velor_app::Entity camera = batched->cameras[i];
        // Skipping keeps index and path paired: if camera 1 is dead, camera 2 still gets path 2.
        if (!world.alive(camera)) continue;
        world.trigger(app::SaveImageEvent{camera, (*files)[i]});
    }
}

}  // namespace render_toolkit::batch_render
