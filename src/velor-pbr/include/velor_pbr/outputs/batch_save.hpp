#pragma once
// Saving the images of a batch build's cameras into one directory, one file
// "{directory}/batch_world_capture_{i}.png" per batched camera i: the
// directory is checked (and created with its parents when asked) first; a
// problem is logged and saves nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "velor_utils/result.hpp"

namespace velor_pbr::outputs {

inline constexpr std::string_view kSaveNotADirectory =
    "Path :{} is not a directory. Please provide a valid directory path.";
inline constexpr std::string_view kSaveNoDirectory = "Path :{} does not exist, failed to save image";
inline constexpr std::string_view kSaveCreateFailed = "Failed to create directory: {}";
inline constexpr std::string_view kSaveDirectoryCreated = "Directory {} is created";
inline constexpr std::string_view kBatchCaptureFile = "{}/batch_world_capture_{}.png";

// The file of each of camera_count batched cameras, in camera order, once
// the directory is there; the logged text otherwise.
velor_utils::Result<std::vector<std::string>> batch_capture_paths(const std::string& directory,
                                                                  bool create_directory, size_t camera_count);

}  // namespace velor_pbr::outputs
