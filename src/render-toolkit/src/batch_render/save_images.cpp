#include "render_toolkit/batch_render/save_images.hpp"

#include <fmt/format.h>

#include <system_error>

#include "render_toolkit/app/image_capture.hpp"
#include "render_toolkit/batch_render/plugin.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "velor_log/log.hpp"
#include "velor_pbr/outputs/capture_file.hpp"

namespace render_toolkit::batch_render {

namespace fs = std::filesystem;
using velor_app::World;

namespace {

// The directory exists, or is made when asked; false (logged) when the request is abandoned.
bool directory_ready(const fs::path& directory, bool create) {
    std::error_code error;
    if (fs::exists(directory, error)) {
        if (fs::is_directory(directory, error)) return true;
        velor_log::error(kLogTarget, fmt::runtime(kNotADirectory), directory.string());
        return false;
    }
    if (!create) {
        velor_log::error(kLogTarget, fmt::runtime(kNoDirectory), directory.string());
        return false;
    }
    if (fs::create_directories(directory, error); error) {
        velor_log::error(kLogTarget, fmt::runtime(kDirectoryFailed), error.message());
        return false;
    }
    velor_log::info(kLogTarget, fmt::runtime(kDirectoryCreated), directory.string());
    return true;
}

}  // namespace

fs::path batch_capture_path(const fs::path& directory, size_t index) {
    return fs::path(fmt::format("{}/batch_world_capture_{}.png", directory.string(), index));
}

void save_images(World& world, const event::SaveBatchImageEvent& event) {
    if (!directory_ready(event.directory, event.create_directory)) return;
    const auto* batched = world.resource<types::BatchedWorld>();
    if (batched == nullptr) return;
    PendingBatchSaves& pending = world.init_resource<PendingBatchSaves>();
    for (size_t i = 0; i < batched->cameras.size(); ++i) {
        const velor_app::Entity camera = batched->cameras[i];
        if (!world.alive(camera)) continue;
        pending.files[camera] = batch_capture_path(event.directory, i);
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
