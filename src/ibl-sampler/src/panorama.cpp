#include "ibl_sampler/panorama.hpp"

#include <fmt/format.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "velor_utils/jpeg_check.hpp"
#include "velor_utils/pnm_check.hpp"
#include "velor_utils/radiance_check.hpp"

namespace IBLLib {

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
// Decoded pixels, staging buffer, panorama image: four floats a texel each.
constexpr uint64_t kPanoramaBytesPerTexel = 3 * 16;
// Input and output cube (four floats), converted cube, its read-back buffer,
// host copy and file image (up to four halves), each over a full mip chain
// (at most 4/3 of the first level).
constexpr uint64_t kCubeBytesPerTexel = (16 + 16 + 4 * 8) * 4 / 3;

// The least panorama height (with the face derived from it) or face (as the
// options fix it) whose cube map holds the run's mip levels: a power of two,
// since only the face's highest bit counts; 0 when none does.
uint32_t least_size(const SampleOptions& options) {
    SampleOptions trial = options;
    for (uint64_t size = 1; size <= UINT32_MAX; size *= 2) {
        if (options.cubemap_resolution != 0) trial.cubemap_resolution = uint32_t(size);
        if (run_sizes(trial, uint32_t(size)).valid) return uint32_t(size);
    }
    return 0;
}

}  // namespace

uint64_t bake_bytes(uint32_t width, uint32_t height, uint32_t face) {
    return kPanoramaBytesPerTexel * uint64_t(width) * uint64_t(height) +
           6 * kCubeBytesPerTexel * uint64_t(face) * uint64_t(face);
}

std::string panorama_refusal(uint32_t width, uint32_t height, const SampleOptions& options, const ImageLimits& limits) {
    if (width == 0 || height == 0) return fmt::format(kPanoramaEmpty, width, height);
    const uint32_t largest = std::max(width, height);
    if (largest > limits.image_2d) return fmt::format(kPanoramaOver2dLimit, width, height, limits.image_2d);
    const RunSizes sizes = run_sizes(options, height);
    if (!sizes.valid) {
        // A panorama of a texel or two has no cube face to filter down to its levels.
        const uint32_t least = least_size(options);
        if (options.cubemap_resolution == 0) return fmt::format(kPanoramaTooSmall, width, height, least);
        return fmt::format(kFaceTooSmall, sizes.face, least);
    }
    const uint32_t face = sizes.face;
    if (face > limits.image_cube) return fmt::format(kFaceOverCubeLimit, face, limits.image_cube);
    const uint64_t bytes = bake_bytes(width, height, face);
    if (bytes > kMaxBakeBytes)
        return fmt::format(kBakeOverCap, width, height, (bytes + kMiB - 1) / kMiB, kMaxBakeBytes / kMiB);
    return {};
}

Result readPanorama(std::span<const uint8_t> bytes, const SampleOptions& options, const ImageLimits& limits,
                    STBImage& out, std::string& message, const char* name) {
    if (bytes.size() > size_t(INT32_MAX)) {
        message = fmt::format(kInFile, name, fmt::format(kFileOverCap, bytes.size(), kMaxBakeBytes / kMiB));
        return Result::InvalidArgument;
    }
    for (auto fault : {velor_utils::jpeg::huffman_table_fault(bytes), velor_utils::pnm::header_fault(bytes)}) {
        if (!fault) continue;
        message = std::move(*fault);
        return Result::InvalidArgument;
    }
    // The decoder reads past a cut Radiance file's end as zeros: its texels would be made up.
    const std::optional<std::string> cut = velor_utils::radiance::cut_fault(bytes);
    int width = 0, height = 0, channels = 0;
    const bool sized = stbi_info_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels) != 0 &&
                       width >= 0 && height >= 0;
    if (!sized && !cut) {
        message = fmt::format(kNotAPanorama, name, stbi_failure_reason());
        return Result::InputPanoramaFileNotFound;
    }
    if (sized) {
        const std::string refusal = panorama_refusal(uint32_t(width), uint32_t(height), options, limits);
        if (!refusal.empty()) {
            message = fmt::format(kInFile, name, refusal);
            return Result::InvalidArgument;
        }
    }
    if (cut) {
        message = fmt::format(kInFile, name, *cut);
        return Result::InvalidArgument;
    }
    if (out.loadHdr(bytes, name) != Result::Success) {
        message = fmt::format(kPanoramaUndecodable, name, stbi_failure_reason());
        return Result::InputPanoramaFileNotFound;
    }
    // The decoder's own size is the one the buffers are made for.
    const std::string refusal = panorama_refusal(uint32_t(out.width), uint32_t(out.height), options, limits);
    if (!refusal.empty()) {
        message = fmt::format(kInFile, name, refusal);
        return Result::InvalidArgument;
    }
    return Result::Success;
}

Result readPanoramaFile(const char* path, const SampleOptions& options, const ImageLimits& limits, STBImage& out,
                        std::string& message) {
    std::error_code failed;
    const uintmax_t size = std::filesystem::file_size(path, failed);
    if (failed) {
        // A missing file says so by its code alone.
        if (std::filesystem::exists(path, failed)) message = fmt::format(kPanoramaNotAFile, path);
        return Result::InputPanoramaFileNotFound;
    }
    if (size > kMaxBakeBytes) {
        message = fmt::format(kInFile, path, fmt::format(kFileOverCap, size, kMaxBakeBytes / kMiB));
        return Result::InvalidArgument;
    }
    std::vector<char> bytes;
    if (!readFile(path, bytes)) {
        message = fmt::format(kPanoramaUnreadable, path);
        return Result::InputPanoramaFileNotFound;
    }
    return readPanorama(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), options, limits, out,
                        message, path);
}

}  // namespace IBLLib
