/*
 * Turns decoded or generated pixels into ImageAsset values and fills in their mip chains. For
 * decoded files, image_from_decoded looks up a target format and a conversion by layout and colour
 * space, and build_uncompressed_maybe_mips appends Gaussian-filtered levels to the result.
 * Generated RGBA8 pixels go through create_d2_image_maybe_compressed, which picks block
 * compression or plain bytes, with gen_procedural_mipmap as the box-filter route for small images.
 * The chains built here lie tightly packed in one byte vector, largest level first, so mip_levels
 * and the bytes must change together.
 */
#include "velor_image/mips.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "velor_image/bc3.hpp"
#include "velor_image/resize.hpp"
#include "velor_image/srgb.hpp"
#include "widen.hpp"

namespace velor_image {
namespace {

using detail::widen_to_rgba;

// Takes ownership of the bytes and sets just these five fields; mip_levels, usages and sampler
// keep the defaults of ImageAsset, so a caller that adds levels or needs a sampler sets them
// afterwards.
ImageAsset plain(uint32_t width, uint32_t height, TextureFormat format, AssetUsage asset_usage,
                 std::vector<uint8_t> bytes) {
    ImageAsset asset;
    asset.width = width;
    asset.height = height;
    asset.format = format;
    asset.asset_usage = asset_usage;
    asset.bytes = std::move(bytes);
    return asset;
}

// The texture format of each decoded layout, linear and sRGB, in layout
// order, with how its pixels reach that format. Grey colour is widened to RGBA
// so that the sRGB curve applies to it as to RGB (grey data keep their one or
// two channels); 16-bit sRGB has no format of its own and is decoded to linear
// floats; float files are linear.
enum class Conversion : uint8_t { Copy, Widen8, Widen16, Srgb16ToFloat, WidenFloat };

struct DecodedFormat {
    TextureFormat format;
    Conversion conversion;
};

struct LayoutFormats {
    DecodedFormat linear;
    DecodedFormat srgb;
};

constexpr DecodedFormat kGrey8{TextureFormat::R8Unorm, Conversion::Copy};
constexpr DecodedFormat kGreyAlpha8{TextureFormat::Rg8Unorm, Conversion::Copy};
constexpr DecodedFormat kRgba8{TextureFormat::Rgba8Unorm, Conversion::Widen8};
constexpr DecodedFormat kRgba8Srgb{TextureFormat::Rgba8UnormSrgb, Conversion::Widen8};
constexpr DecodedFormat kRgba16{TextureFormat::Rgba16Unorm, Conversion::Widen16};
constexpr DecodedFormat kRgba16Srgb{TextureFormat::Rgba32Float, Conversion::Srgb16ToFloat};
constexpr DecodedFormat kRgba32F{TextureFormat::Rgba32Float, Conversion::WidenFloat};

// Indexed by the numeric value of the layout, so the rows must stay in enum order. An L8 file read
// as data keeps one byte per pixel as R8Unorm, while the same file read as sRGB takes four as
// Rgba8UnormSrgb.
constexpr std::array<LayoutFormats, 10> kLayoutFormats{{
    {kGrey8, kRgba8Srgb},        // L8
    {kGreyAlpha8, kRgba8Srgb},   // La8
    {kRgba8, kRgba8Srgb},        // Rgb8
    {kRgba8, kRgba8Srgb},        // Rgba8
    {kRgba16, kRgba16Srgb},      // L16
    {kRgba16, kRgba16Srgb},      // La16
    {kRgba16, kRgba16Srgb},      // Rgb16
    {kRgba16, kRgba16Srgb},      // Rgba16
    {kRgba32F, kRgba32F},        // Rgb32F
    {kRgba32F, kRgba32F},        // Rgba32F
}};
// Catches a layout added without a row here; it compares sizes only, so swapped rows would still
// compile.
static_assert(kLayoutFormats.size() == kLayoutInfo.size());

// RGBA16 sRGB values as linear RGBA32 floats, alpha as it is.
std::vector<uint8_t> linear_floats(const std::vector<uint8_t>& rgba16) {
    // Counts channel values, not pixels: one RGBA16 pixel is 8 bytes, so 4 values, and grows to 16
    // bytes of floats.
    const size_t values = rgba16.size() / sizeof(uint16_t);
    std::vector<uint8_t> out(values * sizeof(float));
    for (size_t i = 0; i < values; ++i) {
        uint16_t stored = 0;
        std::memcpy(&stored, rgba16.data() + i * sizeof(stored), sizeof(stored));
        const float value = static_cast<float>(stored) / 65535.0f;
        const float linear = i % 4 == 3 ? value : srgb_to_linear(value);
        std::memcpy(out.data() + i * sizeof(float), &linear, sizeof(float));
    }
    return out;
}

}  // namespace

ImageAsset image_from_decoded(const DecodedImage& image, bool srgb, AssetUsage asset_usage) {
    const LayoutFormats& formats = kLayoutFormats[static_cast<size_t>(image.layout)];
    const DecodedFormat& decoded = srgb ? formats.srgb : formats.linear;
    std::vector<uint8_t> bytes;
    switch (decoded.conversion) {
        case Conversion::Copy: bytes = image.bytes; break;
        case Conversion::Widen8: bytes = widen_to_rgba<uint8_t>(image, 255); break;
        case Conversion::Widen16: bytes = widen_to_rgba<uint16_t>(image, 65535); break;
        // Widening comes first because linear_floats finds alpha by position, as every fourth
        // value.
        case Conversion::Srgb16ToFloat: bytes = linear_floats(widen_to_rgba<uint16_t>(image, 65535)); break;
        case Conversion::WidenFloat: bytes = widen_to_rgba<float>(image, 1.0f); break;
    }
    return plain(image.width, image.height, decoded.format, asset_usage, std::move(bytes));
}

ImageAsset build_uncompressed_maybe_mips(const DecodedImage& image, bool srgb, AssetUsage asset_usage,
                                         bool gen_mipmaps) {
    const bool colour = info(image.layout).channels >= 3;
    ImageAsset asset = image_from_decoded(image, srgb, asset_usage);
    // Grey layouts leave here with a single level even when widened to RGBA, because the test uses
    // the channels of the file. A zero side also stops here, before any filtering.
    if (!gen_mipmaps || !colour || image.width == 0 || image.height == 0) return asset;
    asset.usages = usage::kTextureBinding | usage::kCopySrc | usage::kCopyDst;
    // Halving stops while the shorter side is still 2 or more: 256x64 gives bit_width(64) - 1 = 6
    // levels, ending at 8x2. A shorter side of 1 would give 0, which the max raises to the one
    // level already present.
    const uint32_t levels = std::max(1u, std::bit_width(std::min(image.width, image.height)) - 1u);
    asset.mip_levels = levels;
    // The texture's channels, not the file's: 16-bit sRGB is filtered as linear floats.
    const uint32_t bytes_per_channel = info(asset.format).block_bytes / 4u;
    // Holds just the last level made, as the filters need one level as input while asset.bytes
    // keeps growing.
    std::vector<uint8_t> previous = asset.bytes;
    uint32_t w = image.width, h = image.height;
    for (uint32_t k = 1; k < levels; ++k) {
        const uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
        std::vector<uint8_t> next;
        // The asset has four channels by now, since grey layouts returned above, so block_bytes of
        // 4, 8 or 16 means 1, 2 or 4 bytes per channel and selects the matching filter.
        if (bytes_per_channel == 1) {
            next = resize_u8(previous, w, h, 4, nw, nh, ResizeKernel::Gaussian);
        } else if (bytes_per_channel == 2) {
            const std::vector<uint16_t> out =
                resize_u16(std::span(reinterpret_cast<const uint16_t*>(previous.data()), previous.size() / 2), w, h,
                           4, nw, nh, ResizeKernel::Gaussian);
            next.resize(out.size() * 2);
            std::memcpy(next.data(), out.data(), next.size());
        } else {
            const std::vector<float> out =
                resize_float(std::span(reinterpret_cast<const float*>(previous.data()), previous.size() / 4), w, h, 4,
                             nw, nh, ResizeKernel::Gaussian);
            next.resize(out.size() * 4);
            std::memcpy(next.data(), out.data(), next.size());
        }
        asset.bytes.insert(asset.bytes.end(), next.begin(), next.end());
        previous = std::move(next);
        w = nw;
        h = nh;
    }
    return asset;
}

// Builds the chain in place, down to 1x1, from RGBA8 pixels. It appends to whatever bytes holds,
// so a second call on the same image would add a second set of levels.
void gen_procedural_mipmap(ImageAsset& image) {
    if (image.bytes.empty()) return;
    // The longer side decides the count: 8x2 gives bit_width(8) = 4 levels, namely 8x2, 4x1, 2x1
    // and 1x1.
    const uint32_t levels = static_cast<uint32_t>(std::bit_width(std::max({image.width, image.height, 1u})));
    if (levels == 1) {
        image.mip_levels = 1;
        return;
    }
    std::vector<uint8_t> previous(image.bytes.begin(), image.bytes.begin() + size_t{image.width} * image.height * 4);
    uint32_t w = image.width, h = image.height;
    for (uint32_t k = 1; k < levels; ++k) {
        const uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
        std::vector<uint8_t> next(size_t{nw} * nh * 4);
        for (uint32_t y = 0; y < nh; ++y) {
            for (uint32_t x = 0; x < nw; ++x) {
                // An odd side loses its last row or column: 5 halves to 2 and reads columns 0 to
                // 3. The clamp matters once a side is 1, where both samples must read index 0
                // instead of running past the level.
                const uint32_t x0 = 2 * x, x1 = std::min(2 * x + 1, w - 1);
                const uint32_t y0 = 2 * y, y1 = std::min(2 * y + 1, h - 1);
                for (uint32_t c = 0; c < 4; ++c) {
                    auto at = [&](uint32_t px, uint32_t py) {
                        return static_cast<float>(previous[(size_t{py} * w + px) * 4 + c]);
                    };
                    const float sum = at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1);
                    // The cast truncates, so 255, 255, 255 and 0 average to 191.25 and store 191.
                    next[(size_t{y} * nw + x) * 4 + c] = static_cast<uint8_t>(sum * 0.25f);
                }
            }
        }
        image.bytes.insert(image.bytes.end(), next.begin(), next.end());
        previous = std::move(next);
        w = nw;
        h = nh;
    }
    image.mip_levels = levels;
}

ImageAsset create_d2_image_maybe_compressed(std::vector<uint8_t> rgba, uint32_t width, uint32_t height,
                                            bool gen_mipmaps) {
    auto uncompressed = [&](std::vector<uint8_t> bytes) {
        ImageAsset asset = plain(width, height, TextureFormat::Rgba8UnormSrgb, AssetUsage::RenderOnly, std::move(bytes));
        asset.sampler = procedural_sampler();
        return asset;
    };
    if (width < 16 || height < 16) {
        ImageAsset asset = uncompressed(std::move(rgba));
        if (gen_mipmaps) gen_procedural_mipmap(asset);
        return asset;
    }
    if (gen_mipmaps) {
        auto chain = compress_rgba8_raw_to_gpu_with_mips(std::move(rgba), width, height, true);
        // On failure the pixels to use come from error(), since rgba has been moved from. The
        // result is then uncompressed, with no levels added here.
        if (!chain) return uncompressed(std::move(chain.error()));
        // Size and format come from the chain rather than the arguments, so the asset describes
        // the bytes it holds.
        ImageAsset asset = plain(chain->width, chain->height, chain->format, AssetUsage::RenderOnly,
                                 std::move(chain->bytes));
        asset.mip_levels = chain->mip_levels;
        asset.usages = usage::kTextureBinding | usage::kCopySrc | usage::kCopyDst;
        asset.sampler = procedural_sampler();
        return asset;
    }
    CompressedLevel level = compress_rgba8_to_gpu(rgba, width, height, true);
    return plain(level.width, level.height, level.format, AssetUsage::RenderOnly, std::move(level.bytes));
}

}  // namespace velor_image
