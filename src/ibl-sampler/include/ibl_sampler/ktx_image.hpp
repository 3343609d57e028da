#pragma once
// A KTX2 texture held in memory and written uncompressed: one layer, one or
// six faces, any level count, a basic data-format descriptor for the three
// formats the kit writes (RGBA8 unorm, RGBA16 and RGBA32 float).

#include <cstdint>
#include <vector>

#include "ibl_sampler/result.hpp"

namespace IBLLib {

class KtxImage {
public:
    KtxImage(uint32_t width, uint32_t height, uint32_t vk_format, uint32_t levels, bool cube);
    bool valid() const { return valid_; }
    // The whole face (tightly packed texels) of one level.
    Result writeFace(const std::vector<uint8_t>& bytes, uint32_t face, uint32_t level);
    Result save(const char* path) const;
    // The file's bytes, as save writes them.
    std::vector<uint8_t> encode() const;

private:
    size_t face_bytes(uint32_t level) const;
    uint32_t width_, height_, format_, levels_, faces_, texel_bytes_;
    bool valid_ = false;
    std::vector<std::vector<uint8_t>> data_;  // per level, faces in order
};

}  // namespace IBLLib
