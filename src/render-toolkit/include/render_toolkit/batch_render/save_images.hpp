#pragma once
// Saving every batched camera's image to disk: SaveBatchImageEvent checks
// (or makes) the directory, then asks a capture of each batched camera; the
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

inline constexpr std::string_view kNotADirectory =
    "Path :{:?} is not a directory. Please provide a valid directory path.";
inline constexpr std::string_view kNoDirectory = "Path :{:?} does not exist, failed to save image";
inline constexpr std::string_view kDirectoryFailed = "Failed to create directory: {}";
inline constexpr std::string_view kDirectoryCreated = "Directory {:?} is created";
inline constexpr std::string_view kBatchCaptureFailed = "batch camera {} was not captured: {}";

// The file batched camera `index` is saved to.
std::filesystem::path batch_capture_path(const std::filesystem::path& directory, size_t index);

// The captures asked for and not answered yet: the file each camera's image goes to.
struct PendingBatchSaves {
    std::unordered_map<velor_app::Entity, std::filesystem::path> files;
    uint64_t cursor = 0;  // into the capture answers
};

void save_images(velor_app::World& world, const event::SaveBatchImageEvent& event);
// Every frame: the answered captures written to their files.
void write_batch_captures(velor_app::World& world);

}  // namespace render_toolkit::batch_render
