/*
 * Prepares a batch capture on disk: checks or creates the target directory and returns one file
 * path per camera, in index order, without writing the files. Refusals are both logged and
 * returned as errors.
 */
#include "velor_pbr/outputs/batch_save.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"

namespace velor_pbr::outputs {
namespace {

constexpr std::string_view kLogTarget = "velor_pbr::batch_save";

velor_utils::Result<std::vector<std::string>> refuse(std::string_view text, const std::string& detail) {
    std::string message = fmt::format(fmt::runtime(text), detail);
    velor_log::error(kLogTarget, "{}", message);
    return velor_utils::error(std::move(message));
}

}  // namespace

velor_utils::Result<std::vector<std::string>> batch_capture_paths(const std::string& directory,
                                                                  bool create_directory, size_t camera_count) {
    namespace fs = std::filesystem;
    // The error_code overload reports through code instead of throwing. A status that cannot be
    // read counts as not existing.
    std::error_code code;
    const fs::file_status status = fs::status(directory, code);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) return refuse(kSaveNotADirectory, velor_utils::format::quoted(directory));
    } else {
        if (!create_directory) return refuse(kSaveNoDirectory, velor_utils::format::quoted(directory));
        // create_directories() also returns false when there was nothing left to create, so code
        // decides whether it failed.
        if (!fs::create_directories(directory, code) && code) return refuse(kSaveCreateFailed, code.message());
        velor_log::info(kLogTarget, fmt::runtime(kSaveDirectoryCreated), velor_utils::format::quoted(directory));
    }
    std::vector<std::string> paths;
    paths.reserve(camera_count);
    // Zero cameras give an empty list, but the directory has been made by then.
    for (size_t i = 0; i < camera_count; ++i) {
        paths.push_back(fmt::format(fmt::runtime(kBatchCaptureFile), directory, i));
    }
    return paths;
}

}  // namespace velor_pbr::outputs
