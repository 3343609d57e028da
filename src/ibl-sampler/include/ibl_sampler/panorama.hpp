#pragma once
// The panorama a run bakes: its size read from the file's header and checked
// against zero, the least size whose cube faces hold the run's mip levels, the
// device's image limits and the bake's memory cap before
// any pixel is decoded or any GPU buffer or image is made; then its pixels as
// four float channels.

#include <cstdint>
#include <span>
#include <string>

#include "ibl_sampler/files.hpp"
#include "ibl_sampler/sample.hpp"

namespace IBLLib {

// The most memory one run may take, host and device together (a software
// driver keeps both in host memory): a 4096 × 2048 panorama takes about
// 0.9 GiB, a square 4096² about 2.9 GiB and is refused.
inline constexpr uint64_t kMaxBakeBytes = uint64_t(2) << 30;

inline constexpr const char kPanoramaEmpty[] = "panorama {}×{} is empty";
inline constexpr const char kPanoramaOver2dLimit[] = "panorama {}×{} exceeds the device's 2D image limit {}";
inline constexpr const char kPanoramaTooSmall[] =
    "panorama {}×{} is too small to bake: its cube map needs a panorama at least {} texels high";
inline constexpr const char kFaceTooSmall[] = "cube face {} is too small to bake: its mip levels need at least {} texels";
inline constexpr const char kFaceOverCubeLimit[] = "cube face {} exceeds the device's cube image limit {}";
inline constexpr const char kBakeOverCap[] = "panorama {}×{} needs about {} MiB to bake, more than the cap of {} MiB";
inline constexpr const char kFileOverCap[] = "panorama file of {} bytes is larger than the bake's cap of {} MiB";
// A file that is there but holds no panorama: the reader's reason.
inline constexpr const char kNotAPanorama[] =
    "{} is not an image the panorama reader knows (Radiance HDR, PNG, JPEG, ...): {}";
inline constexpr const char kPanoramaUndecodable[] = "{} could not be decoded as a panorama: {}";
// A refusal of what a file holds (its size, a Radiance file whose bytes end
// before its last pixel), after the file's name.
inline constexpr const char kInFile[] = "{}: {}";
inline constexpr const char kPanoramaNotAFile[] = "panorama {} is not a regular file";
inline constexpr const char kPanoramaUnreadable[] = "panorama {} cannot be read";

struct ImageLimits {
    uint32_t image_2d = 0;    // VkPhysicalDeviceLimits::maxImageDimension2D
    uint32_t image_cube = 0;  // VkPhysicalDeviceLimits::maxImageDimensionCube
};

// Upper bound of the bytes a run holds for a width × height panorama baked
// into faces of `face` texels: the decoded pixels, the staging buffer and
// the panorama image, then every level of the input, output and converted
// cube maps with their read-back buffers and copies.
uint64_t bake_bytes(uint32_t width, uint32_t height, uint32_t face);

// The refusal of a panorama of that size for these options and limits, or
// the empty text.
std::string panorama_refusal(uint32_t width, uint32_t height, const SampleOptions& options, const ImageLimits& limits);

// Decodes the file's bytes into `out` once its header's size passes
// panorama_refusal, its JPEG tables the decoder's bound, a PNM its 8 bits and a
// Radiance file all its rows: InvalidArgument
// with the refusal in `message`, or InputPanoramaFileNotFound (the decoder's
// reason on standard output) for bytes that are no image. `name` is the
// file the bytes came from, in the load lines.
Result readPanorama(std::span<const uint8_t> bytes, const SampleOptions& options, const ImageLimits& limits,
                    STBImage& out, std::string& message, const char* name = "a panorama in memory");

// The same for a file, whose size is checked against the cap before it is read.
Result readPanoramaFile(const char* path, const SampleOptions& options, const ImageLimits& limits, STBImage& out,
                        std::string& message);

}  // namespace IBLLib
