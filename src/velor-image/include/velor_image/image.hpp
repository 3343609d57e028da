#pragma once
// Pixel records shared by the decoders, the mip builders, the compressor and
// the procedural textures: a decoded image in one of the codec layouts, and
// the image asset (all mip levels and layers, the texture description and its
// sampler) that the renderer uploads as it stands.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velor_image {

// The decoder's pixel layouts, in this order.
enum class PixelLayout : uint8_t { L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, Rgb32F, Rgba32F };

struct LayoutInfo {
    std::string_view name;
    uint8_t channels;
    uint8_t bytes_per_channel;
};

inline constexpr std::array<LayoutInfo, 10> kLayoutInfo{{
    {"L8", 1, 1}, {"La8", 2, 1}, {"Rgb8", 3, 1}, {"Rgba8", 4, 1}, {"L16", 1, 2},
    {"La16", 2, 2}, {"Rgb16", 3, 2}, {"Rgba16", 4, 2}, {"Rgb32F", 3, 4}, {"Rgba32F", 4, 4},
}};

constexpr const LayoutInfo& info(PixelLayout layout) { return kLayoutInfo[static_cast<size_t>(layout)]; }
constexpr size_t bytes_per_pixel(PixelLayout layout) {
    return size_t{info(layout).channels} * info(layout).bytes_per_channel;
}

// Rows top to bottom, tightly packed; 16-bit and float channels in host order.
struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelLayout layout = PixelLayout::Rgba8;
    std::vector<uint8_t> bytes;
};

// Texture formats by their WebGPU names (kFormatInfo gives the names).
enum class TextureFormat : uint8_t {
    R8Unorm,
    Rg8Unorm,
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Rgba16Unorm,
    Rgba16Float,
    Rgba32Float,
    Bc3RgbaUnorm,
    Bc3RgbaUnormSrgb,
    Bc6hRgbUfloat,
    Bc6hRgbFloat,
    Rg11b10Ufloat,
    Rgb9e5Ufloat,
};

struct FormatInfo {
    std::string_view name;
    uint8_t block_side;   // 1 for plain formats, 4 for block-compressed ones
    uint8_t block_bytes;  // bytes per pixel, or per block
};

inline constexpr std::array<FormatInfo, 13> kFormatInfo{{
    {"r8unorm", 1, 1},
    {"rg8unorm", 1, 2},
    {"rgba8unorm", 1, 4},
    {"rgba8unorm-srgb", 1, 4},
    {"rgba16unorm", 1, 8},
    {"rgba16float", 1, 8},
    {"rgba32float", 1, 16},
    {"bc3-rgba-unorm", 4, 16},
    {"bc3-rgba-unorm-srgb", 4, 16},
    {"bc6h-rgb-ufloat", 4, 16},
    {"bc6h-rgb-float", 4, 16},
    {"rg11b10ufloat", 1, 4},
    {"rgb9e5ufloat", 1, 4},
}};

constexpr const FormatInfo& info(TextureFormat format) { return kFormatInfo[static_cast<size_t>(format)]; }

// Bytes of one level of one layer, or 0 when the product does not fit.
size_t level_bytes(TextureFormat format, uint32_t width, uint32_t height);

// Texture usages (bit set).
namespace usage {
inline constexpr uint32_t kCopySrc = 1u << 0;
inline constexpr uint32_t kCopyDst = 1u << 1;
inline constexpr uint32_t kTextureBinding = 1u << 2;
inline constexpr uint32_t kStorageBinding = 1u << 3;
inline constexpr uint32_t kRenderAttachment = 1u << 4;
}  // namespace usage

// Which worlds keep the asset: the render world only drops the pixels on the
// CPU after upload.
enum class AssetUsage : uint8_t { MainAndRender, RenderOnly };

enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : uint8_t { Nearest, Linear };

struct Sampler {
    bool is_default = true;  // the framework's default sampler; the fields below then do not apply
    AddressMode address_u = AddressMode::ClampToEdge;
    AddressMode address_v = AddressMode::ClampToEdge;
    AddressMode address_w = AddressMode::ClampToEdge;
    FilterMode mag = FilterMode::Linear;
    FilterMode min = FilterMode::Linear;
    FilterMode mip = FilterMode::Linear;
    float lod_min = 0.0f;
    float lod_max = 32.0f;
    uint16_t anisotropy = 1;
    bool operator==(const Sampler&) const = default;
};

// Linear filters, repeat in u and v, clamp-to-edge in w, anisotropy 1.
Sampler procedural_sampler();
// The same with anisotropy 8: file textures of a scene.
Sampler file_sampler();

// One image asset. `bytes` holds every level (level 0 first), each level all
// its layers; `data_present` is false for textures the GPU fills.
struct ImageAsset {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t layers = 1;
    uint32_t mip_levels = 1;
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
    uint32_t usages = usage::kTextureBinding | usage::kCopyDst;
    bool cube_view = false;
    AssetUsage asset_usage = AssetUsage::MainAndRender;
    Sampler sampler;
    bool data_present = true;
    std::vector<uint8_t> bytes;
};

// Where each level of an image's bytes lies: all layers of a level are
// contiguous (layer 0 first), levels follow each other from level 0.
struct LevelSpan {
    uint32_t width, height;
    size_t offset;       // of layer 0
    size_t layer_bytes;  // of one layer
};
// Empty when the image's bytes do not hold every level and layer.
std::vector<LevelSpan> level_spans(const ImageAsset& image);

}  // namespace velor_image
