#include "render_toolkit/batch_render/save_images.hpp"

#include <fmt/format.h>

#include "render_toolkit/app/image_capture.hpp"
#include "render_toolkit/batch_render/plugin.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "velor_log/log.hpp"
#include "velor_pbr/outputs/batch_save.hpp"
#include "velor_pbr/outputs/capture_file.hpp"

namespace render_toolkit::batch_render {

using velor_app::World;

void save_images(World& world, const event::SaveBatchImageEvent& event) {
    const auto* batched = world.resource<types::BatchedWorld>();
    const size_t cameras = batched != nullptr ? batched->cameras.size() : 0;
    // Checks (or makes) the directory, logging any problem.
    const auto files =
        velor_pbr::outputs::batch_capture_paths(event.directory.string(), event.create_directory, cameras);
    if (!files) return;
    PendingBatchSaves& pending = world.init_resource<PendingBatchSaves>();
    for (size_t i = 0; i < cameras; ++i) {
        const velor_app::Entity camera = batched->cameras[i];
        if (!world.alive(camera)) continue;
        pending.files[camera] = (*files)[i];
        world.insert(camera, app::CaptureImage{});
    }
}

void write_batch_captures(World& world) {
    auto* pending = world.resource_mut<PendingBatchSaves>();
    const auto* answers = world.resource<velor_app::Messages<app::ImageCaptured>>();
    if (pending == nullptr || answers == nullptr) return;
    answers->read(pending->cursor, [&](const app::ImageCaptured& answer) {
        const auto file = pending->files.find(answer.camera);
        if (file == pending->files.end()) return;
        if (const auto* image = std::get_if<velor_pbr::RenderedImage>(&answer.result)) {
            (void)velor_pbr::outputs::save_capture(*image, file->second.string());  // logs either outcome
        } else {
            velor_log::error(kLogTarget, fmt::runtime(kBatchCaptureFailed), file->second.string(),
                             std::get<velor_pbr::outputs::CaptureFailure>(answer.result).text());
        }
        pending->files.erase(file);
    });
}

}  // namespace render_toolkit::batch_render
