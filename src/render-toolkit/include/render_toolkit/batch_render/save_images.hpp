#pragma once
// Saving every batched camera's image to disk: SaveBatchImageEvent checks
// (or makes) the directory (velor_pbr::outputs::batch_capture_paths, which
// logs each problem), then asks a capture of each batched camera; the
// answers, a frame later at the earliest, are written as
// <directory>/batch_world_capture_<i>.png. Each problem is logged and
// abandons the request; a camera that is not drawn is answered with the
// capture's failure, logged, and no file.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "render_toolkit/batch_render/event.hpp"
#include "velor_app/ecs/messages.hpp"
#include "velor_app/ecs/world.hpp"

namespace render_toolkit::batch_render {

inline constexpr std::string_view kBatchCaptureFailed = "batch camera {} was not captured: {}";

// The captures asked for and not answered yet: the file each camera's image goes to.
struct PendingBatchSaves {
    std::unordered_map<velor_app::Entity, std::filesystem::path> files;
    uint64_t cursor = 0;  // into the capture answers
};

void save_images(velor_app::World& world, const event::SaveBatchImageEvent& event);
// Every frame: the answered captures written to their files.
void write_batch_captures(velor_app::World& world);

}  // namespace render_toolkit::batch_render
