/*
 * Reads a KTX2 texture from memory into an ImageAsset. The header fields are read and checked
 * first, then the level index, and last the pixel data of each level, which is copied into one
 * buffer. Each check bounds the arithmetic after it, so their order matters. Failures come back as
 * a TextureError text that starts with KTX2.
 */
#include "velor_image/ktx2.hpp"

#include <bit>
#include <cstring>
#include <fmt/format.h>
#include <optional>

namespace velor_image {
namespace {

// The level index begins right after the header, so this is also the base of its entries.
constexpr size_t kHeaderBytes = 80;
// Three 64-bit values, of which the reader uses the first two: offset and length.
constexpr size_t kLevelEntryBytes = 24;

struct VkFormatRow {
    uint32_t vk_format;
    TextureFormat format;
};

// VkFormat numbers and their engine formats. A number without a row is refused, so supporting
// another format starts here.
constexpr VkFormatRow kVkFormats[] = {
    {37, TextureFormat::Rgba8Unorm},     {43, TextureFormat::Rgba8UnormSrgb},   {91, TextureFormat::Rgba16Unorm},
    {97, TextureFormat::Rgba16Float},    {109, TextureFormat::Rgba32Float},     {122, TextureFormat::Rg11b10Ufloat},
    {123, TextureFormat::Rgb9e5Ufloat},  {137, TextureFormat::Bc3RgbaUnorm},    {138, TextureFormat::Bc3RgbaUnormSrgb},
    {143, TextureFormat::Bc6hRgbUfloat}, {144, TextureFormat::Bc6hRgbFloat},
};

std::optional<TextureFormat> texture_format(uint32_t vk_format) {
    for (const VkFormatRow& row : kVkFormats) {
        if (row.vk_format == vk_format) return row.format;
    }
    return std::nullopt;
}

// Copies through memcpy because the offset need not be aligned for T. It checks no bounds: the
// caller must know that offset + sizeof(T) lies within bytes.
template <class T>
T read_le(std::span<const uint8_t> bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;  // the file is little-endian, as is every platform we build for
}

velor_utils::Result<ImageAsset, TextureError> fail(std::string text) {
    return velor_utils::error(TextureError{"KTX2: " + std::move(text)});
}

}  // namespace

velor_utils::Result<ImageAsset, TextureError> read_ktx2(std::span<const uint8_t> bytes) {
    // The size test comes first: it covers the identifier comparison and all the fixed header
    // offsets read below.
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kKtx2Identifier, sizeof kKtx2Identifier) != 0) {
        return fail("not a KTX2 file");
    }
    const uint32_t vk_format = read_le<uint32_t>(bytes, 12);
    const uint32_t width = read_le<uint32_t>(bytes, 20);
    const uint32_t height = read_le<uint32_t>(bytes, 24);
    const uint32_t depth = read_le<uint32_t>(bytes, 28);
    const uint32_t layer_count = read_le<uint32_t>(bytes, 32);
    const uint32_t face_count = read_le<uint32_t>(bytes, 36);
    const uint32_t level_count = read_le<uint32_t>(bytes, 40);
    const uint32_t supercompression = read_le<uint32_t>(bytes, 44);

    const std::optional<TextureFormat> format = texture_format(vk_format);
    if (!format) return fail(fmt::format("vkFormat {} is not supported", vk_format));
    if (supercompression != 0) return fail(fmt::format("supercompression scheme {} is not supported", supercompression));
    if (width == 0 || height == 0) return fail(fmt::format("a {}x{} texture has no pixels", width, height));
    // This limit also keeps the later products small: the largest level is 16384 * 16384 texels,
    // and a chain has at most 15 levels, so the shifts by level stay in range.
    if (width > 16384 || height > 16384) return fail(fmt::format("{}x{} exceeds 16384 texels a side", width, height));
    if (depth > 1) return fail(fmt::format("3D textures (depth {}) are not supported", depth));
    if (face_count != 1 && face_count != 6) return fail(fmt::format("faceCount {} is neither 1 nor 6", face_count));
    if (face_count == 6 && width != height) return fail(fmt::format("cube faces of {}x{} are not square", width, height));
    if (layer_count > 2048) return fail(fmt::format("layerCount {} exceeds 2048", layer_count));
    // Levels down to 1x1 by the longer side: 256x64 has bit width 9, so up to 9.
    const uint32_t max_levels = static_cast<uint32_t>(std::bit_width(std::max(width, height)));
    // A count of 0 is read as one stored level.
    const uint32_t levels = std::max(level_count, 1u);
    if (levels > max_levels) return fail(fmt::format("levelCount {} exceeds {} for {}x{}", levels, max_levels, width, height));

    const size_t index_bytes = size_t{levels} * kLevelEntryBytes;
    // The subtraction can't wrap, since the file is known to hold at least kHeaderBytes. From here
    // on each index entry can be read without a further test.
    if (index_bytes > bytes.size() - kHeaderBytes) return fail("the level index runs past the end of the file");
    // A layer count of 0 means a texture that isn't an array and counts as 1. Faces become layers:
    // 2 cubes give 2 * 6 = 12, and the limits above allow at most 2048 * 6.
    const uint32_t layers = std::max(layer_count, 1u) * face_count;

    ImageAsset image;
    image.width = width;
    image.height = height;
    image.layers = layers;
    image.mip_levels = levels;
    image.format = *format;
    // True for a single cube only; 12 layers of cube faces are left as a plain array.
    image.cube_view = face_count == 6 && layers == 6;
    for (uint32_t level = 0; level < levels; ++level) {
        const size_t entry = kHeaderBytes + size_t{level} * kLevelEntryBytes;
        const uint64_t offset = read_le<uint64_t>(bytes, entry);
        const uint64_t length = read_le<uint64_t>(bytes, entry + 8);
        const uint64_t one_layer =
            level_bytes(*format, std::max(1u, width >> level), std::max(1u, height >> level));
        const uint64_t expected = one_layer * layers;  // both factors are small: no overflow
        // The length must match exactly, as level_spans later finds the levels from computed sizes
        // alone. For a BC3 cube, a 2x2 level is one 16-byte block a face, so 96 bytes.
        if (length != expected) {
            return fail(fmt::format("level {} holds {} bytes where {} are expected", level, length, expected));
        }
        // Offset is tested first so that the subtraction can't wrap, and offset + length is never
        // formed before both are known to fit.
        if (offset > bytes.size() || length > bytes.size() - offset) {
            return fail(fmt::format("level {} runs past the end of the file", level));
        }
        // Appends in index order, level 0 first, wherever the file keeps the data; gaps between
        // levels are dropped, which gives the tight packing level_spans expects.
        image.bytes.insert(image.bytes.end(), bytes.begin() + static_cast<ptrdiff_t>(offset),
                           bytes.begin() + static_cast<ptrdiff_t>(offset + length));
    }
    return image;
}

}  // namespace velor_image
