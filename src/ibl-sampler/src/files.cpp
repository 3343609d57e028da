/*
 * Moves bytes between disk, stb and memory, and answers size questions about Vulkan formats.
 * Panorama bytes are decoded into a buffer that STBImage owns until its destructor runs, while PNG
 * output is encoded in memory before its file is opened. The format queries share one range search
 * over two constant tables.
 */
#include "ibl_sampler/files.hpp"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "velor_utils/atomic_file.hpp"

namespace IBLLib {

// On return out holds just the bytes that were read, so a short read shrinks it; it is left
// untouched when the file cannot be opened.
bool readFile(const char* path, std::vector<char>& out) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::printf("Failed to open file %s\n", path);
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    out.resize(size > 0 ? size_t(size) : 0);
    const size_t read = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), file);
    std::fclose(file);
    out.resize(read);
    return read > 0;
}

bool writeFileAtomic(const char* path, const void* data, size_t size) {
    if (path == nullptr || size == 0) return false;
    // Owner-only, as the cache file always was.
    auto written = velor_utils::atomic_file::write(path, std::span(static_cast<const std::byte*>(data), size), 0600);
    // Prints only when the temporary file could not be created; a later failure is reported by the
    // return value alone.
    if (!written && !written.error().created) std::printf("Failed to open file %s\n", written.error().temporary.c_str());
    return bool(written);
}

// Pixels come from stb's allocator and go back through it; null, the state before a successful
// load, is accepted.
STBImage::~STBImage() { stbi_image_free(data_); }

Result STBImage::loadHdr(std::span<const uint8_t> bytes, const char* name) {
    // One object loads once, since a second load would leak the first pixels. stb takes the length
    // as an int, hence the upper bound.
    if (data_ != nullptr || bytes.size() > size_t(INT32_MAX)) return Result::InvalidArgument;
    const int length = int(bytes.size());
    if (!stbi_is_hdr_from_memory(bytes.data(), length)) {
        std::printf("Warning: input file is not HDR ");
        std::printf("Input will be converted to HDR ");
    }
    // The final 4 forces RGBA output, while channels receives the count stored in the file: an RGB
    // file reports 3 but still has four floats per pixel.
    data_ = stbi_loadf_from_memory(bytes.data(), length, &width, &height, &channels, 4);
    if (data_ == nullptr) {
        std::printf("Failed to load image %s\n", name);
        std::printf("STB: %s\n", stbi_failure_reason());
        return Result::StbError;
    }
    std::printf("Successfully loaded %s ", name);
    std::printf("%d x %d x %d \n", width, height, channels);
    hdr_ = true;
    return Result::Success;
}

// Four floats make 16 bytes per pixel, so 4096 × 2048 gives 134217728. Widening each factor first
// keeps the product out of int arithmetic.
size_t STBImage::getByteSize() const { return size_t(width) * size_t(height) * (hdr_ ? 16u : 4u); }

Result STBImage::savePng(const char* path, int width, int height, int channels, const void* data) {
    std::vector<unsigned char> png;
    // Appending keeps the result right however many pieces stb delivers the file in.
    const auto append = [](void* context, void* bytes, int size) {
        auto* out = static_cast<std::vector<unsigned char>*>(context);
        out->insert(out->end(), static_cast<unsigned char*>(bytes), static_cast<unsigned char*>(bytes) + size);
    };
    // The last argument is the row stride in bytes, so rows must be tightly packed at 8 bits per
    // channel: 512 RGB pixels make 1536 bytes.
    if (stbi_write_png_to_func(append, &png, width, height, channels, data, width * channels) == 0)
        return Result::StbError;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return Result::StbError;
    const bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    std::fclose(file);
    return ok ? Result::Success : Result::StbError;
}

namespace {

// Both ends are inclusive.
struct FormatRange {
    uint32_t first, last, value;
};

// Texel (or block) sizes and component counts by Vulkan format number.
constexpr FormatRange kSizes[] = {
    {1, 1, 1},     {2, 8, 2},      {9, 10, 1},    {13, 15, 1},   {16, 17, 2},   {20, 22, 2},   {23, 24, 3},
    {27, 31, 3},   {34, 36, 3},    {37, 38, 4},   {41, 45, 4},   {48, 50, 4},   {58, 59, 4},   {62, 65, 4},
    {68, 69, 4},   {70, 71, 2},    {74, 76, 2},   {77, 78, 4},   {81, 83, 4},   {84, 85, 6},   {88, 90, 6},
    {91, 92, 8},   {95, 97, 8},    {98, 100, 4},  {101, 103, 8}, {104, 106, 12}, {107, 109, 16}, {110, 112, 8},
    {113, 115, 16}, {116, 118, 24}, {119, 121, 32}, {122, 122, 4}, {131, 134, 8}, {135, 138, 16}, {139, 140, 8},
    {141, 146, 16}, {147, 150, 8},  {151, 152, 16}, {153, 154, 8}, {155, 158, 16}, {1000054000, 1000054007, 8},
};
// Kept apart from kSizes because the ranges split differently: formats 2 to 8 all take 2 bytes,
// yet 4 and 5 have three channels and the others four.
constexpr FormatRange kChannels[] = {
    {1, 1, 2},     {2, 3, 4},      {4, 5, 3},     {6, 8, 4},     {9, 10, 1},    {13, 15, 1},   {16, 17, 2},
    {20, 22, 2},   {23, 24, 3},    {27, 31, 3},   {34, 36, 3},   {37, 38, 4},   {41, 45, 4},   {48, 50, 4},
    {58, 59, 4},   {62, 65, 4},    {68, 69, 4},   {70, 71, 1},   {74, 76, 1},   {77, 78, 2},   {81, 83, 2},
    {84, 85, 3},   {88, 90, 3},    {91, 92, 4},   {95, 97, 4},   {98, 100, 1},  {101, 103, 2}, {104, 106, 3},
    {107, 109, 4}, {110, 112, 1},  {113, 115, 2}, {116, 118, 3}, {119, 121, 4}, {122, 122, 3}, {131, 132, 3},
    {133, 138, 4}, {139, 140, 1},  {141, 142, 2}, {143, 144, 3}, {145, 146, 4}, {147, 148, 3}, {149, 152, 4},
    {153, 154, 1}, {155, 156, 2},  {157, 158, 4}, {1000054000, 1000054007, 4},
};

// The first matching range wins, and a format in a gap, such as 11, gives 0, which callers have to
// treat as unknown. Format 97 gives 8 from kSizes and 4 from kChannels.
template <size_t N>
uint32_t lookup(const FormatRange (&table)[N], uint32_t format) {
    for (const FormatRange& r : table)
        if (format >= r.first && format <= r.last) return r.value;
    return 0;
}

}  // namespace

// For block-compressed formats this is the size of a block, so it must not be multiplied by a
// pixel count.
uint32_t getFormatSize(uint32_t vk_format) { return lookup(kSizes, vk_format); }
uint32_t getChannelCount(uint32_t vk_format) { return lookup(kChannels, vk_format); }

}  // namespace IBLLib
