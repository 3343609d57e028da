/*
 * Builds a KTX2 file in memory from separately delivered cube or 2D faces. The constructor checks
 * the shape and allocates zeroed storage for each level, writeFace copies faces into it in any
 * order, and encode lays out header, level index, format descriptor and level data. save puts
 * those bytes on disk and refuses an image whose construction failed.
 */
#include "ibl_sampler/ktx_image.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ibl_sampler/files.hpp"

namespace IBLLib {

namespace {

constexpr uint8_t kIdentifier[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kRgba8Unorm = 37, kRgba16Float = 97, kRgba32Float = 109;

// Shifts give little-endian output on any host: 0x01020304 is stored as 04 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Overwrites bytes that exist already, so the vector must reach at least at + 8.
void set64(std::vector<uint8_t>& out, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The basic descriptor block: RGBA samples of one plane.
std::vector<uint8_t> data_format_descriptor(uint32_t format, uint32_t texel_bytes) {
    const bool is_float = format != kRgba8Unorm;
    // Bits per channel over four equal channels: texels of 4, 8 and 16 bytes give 8, 16 and 32.
    const uint32_t bits = texel_bytes * 8 / 4;
    std::vector<uint8_t> block;
    put32(block, 0);                        // vendor 0, descriptor type 0
    // The block size fills the upper 16 bits: 24 header bytes plus four samples of 16 make 88.
    put32(block, 2u | ((24u + 16u * 4u) << 16));  // version 2, block size
    block.push_back(1);                     // colour model RGBSDA
    block.push_back(1);                     // primaries BT.709
    block.push_back(1);                     // linear transfer
    block.push_back(0);                     // straight alpha
    for (int i = 0; i < 4; ++i) block.push_back(0);  // 1×1×1×1 texel blocks
    block.push_back(uint8_t(texel_bytes));
    for (int i = 1; i < 8; ++i) block.push_back(0);
    const uint8_t channels[4] = {0, 1, 2, 15};
    for (uint32_t c = 0; c < 4; ++c) {
        // A sample starts at bit c * bits, stored low byte first: 16-bit channels start at 0, 16,
        // 32 and 48.
        block.push_back(uint8_t((c * bits) & 0xff));
        block.push_back(uint8_t((c * bits) >> 8));
        // The format stores the length less one, so 16 bits are written as 15.
        block.push_back(uint8_t(bits - 1));
        block.push_back(uint8_t(channels[c] | (is_float ? 0x80 | 0x40 : 0)));  // float and signed
        put32(block, 0);                                                     // sample position
        put32(block, is_float ? 0xBF800000u : 0u);                           // -1.0 or 0
        // The shift is evaluated for the 8-bit format only; with 32-bit channels it would be
        // undefined.
        put32(block, is_float ? 0x3F800000u : (1u << bits) - 1u);            // 1.0 or 255
    }
    std::vector<uint8_t> out;
    // The leading total counts its own 4 bytes: 88 + 4 = 92.
    put32(out, uint32_t(block.size() + 4));
    for (uint8_t b : block) out.push_back(b);
    return out;
}

}  // namespace

KtxImage::KtxImage(uint32_t width, uint32_t height, uint32_t vk_format, uint32_t levels, bool cube)
    : width_(width), height_(height), format_(vk_format), levels_(levels), faces_(cube ? 6 : 1),
      texel_bytes_(getFormatSize(vk_format)) {
    // At most 32 levels keeps every shift in face_bytes at 31 or below, as a 32-bit value
    // requires.
    valid_ = (vk_format == kRgba8Unorm || vk_format == kRgba16Float || vk_format == kRgba32Float) && width > 0 &&
             height > 0 && levels > 0 && levels <= 32;
    if (!valid_) {
        std::printf("Could not create ktx texture");
        return;
    }
    data_.resize(levels);
    // Zero fill means that a face nobody writes is saved as zero texels instead of stray memory.
    for (uint32_t l = 0; l < levels; ++l) data_[l].assign(face_bytes(l) * faces_, 0);
}

size_t KtxImage::face_bytes(uint32_t level) const {
    // Each side stops at 1, so non-square images keep shrinking along the longer side: 8 × 2 at
    // level 2 is 2 × 1.
    const size_t w = std::max<size_t>(1, width_ >> level), h = std::max<size_t>(1, height_ >> level);
    return w * h * texel_bytes_;
}

Result KtxImage::writeFace(const std::vector<uint8_t>& bytes, uint32_t face, uint32_t level) {
    // The exact size match is what keeps the copy below inside its face's slot.
    if (!valid_ || level >= levels_ || face >= faces_ || bytes.size() != face_bytes(level)) {
        std::printf("Could not write image data to ktx texture");
        return Result::KtxError;
    }
    // Faces lie back to back: in a 4 × 4 RGBA16 float level each takes 128 bytes, so face 2 starts
    // at 256.
    std::memcpy(data_[level].data() + face * face_bytes(level), bytes.data(), bytes.size());
    return Result::Success;
}

// Expects a valid image, because the loops rely on data_ having levels_ entries.
std::vector<uint8_t> KtxImage::encode() const {
    std::vector<uint8_t> out;
    for (uint8_t b : kIdentifier) out.push_back(b);
    put32(out, format_);
    // Bytes of one channel, not of the texel.
    put32(out, format_ == kRgba8Unorm ? 1 : (format_ == kRgba16Float ? 2 : 4));  // type size
    put32(out, width_);
    put32(out, height_);
    put32(out, 0);  // depth: a 2D texture
    put32(out, 0);  // not an array
    put32(out, faces_);
    put32(out, levels_);
    put32(out, 0);  // no supercompression
    const std::vector<uint8_t> dfd = data_format_descriptor(format_, texel_bytes_);
    // The fields up to the index take 80 bytes and each level's entry 24, so with 5 levels the
    // descriptor starts at 200. A field added above would shift this offset.
    const size_t index_end = 80 + size_t(levels_) * 24;
    put32(out, uint32_t(index_end));
    put32(out, uint32_t(dfd.size()));
    put32(out, 0);  // no key/value data
    put32(out, 0);
    put64(out, 0);  // no supercompression data
    put64(out, 0);
    const size_t level_index = out.size();
    // The index is reserved as zeros and patched later, since offsets are known only once the data
    // is placed.
    out.resize(out.size() + size_t(levels_) * 24, 0);
    for (uint8_t b : dfd) out.push_back(b);
    // Level data from the smallest level up, each aligned to its texel size.
    for (uint32_t l = levels_; l-- > 0;) {
        while (out.size() % texel_bytes_ != 0) out.push_back(0);
        // Entry l belongs to level l although the data is stored smallest first. With 5 RGBA16
        // float levels the descriptor ends at 292, and padding to a multiple of 8 puts level 4 at
        // 296.
        set64(out, level_index + size_t(l) * 24, out.size());
        set64(out, level_index + size_t(l) * 24 + 8, data_[l].size());
        // The uncompressed length equals the stored length because nothing is supercompressed.
        set64(out, level_index + size_t(l) * 24 + 16, data_[l].size());
        const size_t at = out.size();
        out.resize(at + data_[l].size());
        if (!data_[l].empty()) std::memcpy(out.data() + at, data_[l].data(), data_[l].size());
    }
    return out;
}

Result KtxImage::save(const char* path) const {
    if (!valid_) {
        std::printf("Could not write ktx file");
        return Result::KtxError;
    }
    const std::vector<uint8_t> bytes = encode();
    std::FILE* file = std::fopen(path, "wb");
    // A short write counts as failure just like a file that would not open.
    const bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr) std::fclose(file);
    if (!ok) {
        std::printf("Could not write ktx file");
        return Result::KtxError;
    }
    return Result::Success;
}

}  // namespace IBLLib
