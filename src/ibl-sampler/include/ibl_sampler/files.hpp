#pragma once
// The kit's files: whole-file reads, atomic writes, the panorama loader and
// the PNG writer (stb), and texel sizes of Vulkan formats. Progress and
// errors go to standard output.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ibl_sampler/result.hpp"

namespace IBLLib {

// False when the file cannot be opened or is empty.
bool readFile(const char* path, std::vector<char>& out);

// Written to a fresh temporary file beside the path, then renamed onto it:
// the target is never partly written, and nothing is left on failure. Zero
// bytes count as a failure.
bool writeFileAtomic(const char* path, const void* data, size_t size);

class STBImage {
public:
    STBImage() = default;
    STBImage(const STBImage&) = delete;
    STBImage& operator=(const STBImage&) = delete;
    ~STBImage();

    // Four float channels from the bytes of the file `name`; a file that is not Radiance HDR is converted.
    Result loadHdr(std::span<const uint8_t> bytes, const char* name);
    size_t getByteSize() const;
    static Result savePng(const char* path, int width, int height, int channels, const void* data);

    int width = 0, height = 0, channels = 0;
    const float* data() const { return data_; }

private:
    float* data_ = nullptr;
    bool hdr_ = false;
};

uint32_t getFormatSize(uint32_t vk_format);
uint32_t getChannelCount(uint32_t vk_format);

}  // namespace IBLLib
