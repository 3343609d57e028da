#include "velor_image/mips.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "velor_image/bc3.hpp"
#include "velor_image/resize.hpp"
#include "widen.hpp"

namespace velor_image {
namespace {

using detail::widen_to_rgba;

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

}  // namespace

ImageAsset image_from_decoded(const DecodedImage& image, bool srgb, AssetUsage asset_usage) {
    const TextureFormat rgba8 = srgb ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Rgba8Unorm;
    switch (image.layout) {
        case PixelLayout::L8:
            return plain(image.width, image.height, TextureFormat::R8Unorm, asset_usage, image.bytes);
        case PixelLayout::La8:
            return plain(image.width, image.height, TextureFormat::Rg8Unorm, asset_usage, image.bytes);
        case PixelLayout::Rgb8:
            return plain(image.width, image.height, rgba8, asset_usage, widen_to_rgba<uint8_t>(image, 255));
        case PixelLayout::Rgba8:
            return plain(image.width, image.height, rgba8, asset_usage, image.bytes);
        case PixelLayout::L16:
        case PixelLayout::La16:
        case PixelLayout::Rgb16:
        case PixelLayout::Rgba16:
            return plain(image.width, image.height, TextureFormat::Rgba16Unorm, asset_usage,
                         widen_to_rgba<uint16_t>(image, 65535));
        case PixelLayout::Rgb32F:
        case PixelLayout::Rgba32F:
            return plain(image.width, image.height, TextureFormat::Rgba32Float, asset_usage,
                         widen_to_rgba<float>(image, 1.0f));
    }
    return {};
}

ImageAsset build_uncompressed_maybe_mips(const DecodedImage& image, bool srgb, AssetUsage asset_usage,
                                         bool gen_mipmaps) {
    const bool colour = info(image.layout).channels >= 3;
    ImageAsset asset = image_from_decoded(image, srgb, asset_usage);
    if (!gen_mipmaps || !colour || image.width == 0 || image.height == 0) return asset;
    asset.usages = usage::kTextureBinding | usage::kCopySrc | usage::kCopyDst;
    const uint32_t levels = std::max(1u, std::bit_width(std::min(image.width, image.height)) - 1u);
    asset.mip_levels = levels;
    const uint32_t bytes_per_channel = info(image.layout).bytes_per_channel;
    std::vector<uint8_t> previous = asset.bytes;
    uint32_t w = image.width, h = image.height;
    for (uint32_t k = 1; k < levels; ++k) {
        const uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
        std::vector<uint8_t> next;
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

void gen_procedural_mipmap(ImageAsset& image) {
    if (image.bytes.empty()) return;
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
                const uint32_t x0 = 2 * x, x1 = std::min(2 * x + 1, w - 1);
                const uint32_t y0 = 2 * y, y1 = std::min(2 * y + 1, h - 1);
                for (uint32_t c = 0; c < 4; ++c) {
                    auto at = [&](uint32_t px, uint32_t py) {
                        return static_cast<float>(previous[(size_t{py} * w + px) * 4 + c]);
                    };
                    const float sum = at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1);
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
        if (!chain) return uncompressed(std::move(chain.error()));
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
