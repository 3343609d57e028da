/*
 * Turns the bytes of an image file into an ImageAsset, reporting load errors as text that names
 * the path. ImageLoader reads KTX2 containers directly and decodes everything else. TextureLoader
 * decodes first and then takes one of three routes: a skybox strip becomes a cube, an image that
 * can be compressed becomes GPU data with mips, and what remains is built uncompressed. In both
 * loaders the sampler comes from the settings and is set after the image is built.
 */
#include "velor_app/image/image_loaders.hpp"

#include <fmt/format.h>
#include <future>

#include "velor_image/bc3.hpp"
#include "velor_image/ktx2.hpp"
#include "velor_image/mips.hpp"
#include "velor_utils/fatal.hpp"

namespace velor_app::image {
namespace {

using velor_image::ImageAsset;

velor_image::FormatHint hint_of(const FormatSetting& format, const asset::LoadContext& context) {
    switch (format.kind) {
        case FormatSetting::Kind::Guess: return velor_image::hint::None{};
        case FormatSetting::Kind::FromExtension: return velor_image::hint::Extension{context.extension};
        case FormatSetting::Kind::Format: return velor_image::hint::Explicit{format.format};
    }
    // Reached only if kind holds a value outside the cases above.
    return velor_image::hint::None{};
}

std::string failed(const asset::LoadContext& context, const std::string& text) {
    return fmt::format("Failed to load image {}: {}", context.path, text);
}

}  // namespace

velor_utils::Result<ImageAsset, std::string> ImageLoader::load(std::span<const uint8_t> bytes,
                                                               const ImageLoaderSettings& settings,
                                                               const asset::LoadContext& context) const {
    // Compares exactly, so only the lower-case extension takes this route. The format hint and
    // is_srgb play no part here.
    if (context.extension == "ktx2") {
        auto image = velor_image::read_ktx2(bytes);
        if (!image) return velor_utils::error(failed(context, image.error().text));
        image->asset_usage = settings.asset_usage;
        image->sampler = settings.sampler;
        return std::move(*image);
    }
    auto decoded = velor_image::dyn_image_from_buffer(bytes, hint_of(settings.format, context));
    if (!decoded) return velor_utils::error(failed(context, decoded.error().text));
    ImageAsset image = velor_image::image_from_decoded(*decoded, settings.is_srgb, settings.asset_usage);
    image.sampler = settings.sampler;
    return image;
}

velor_utils::Result<ImageAsset, std::string> TextureLoader::load(std::span<const uint8_t> bytes,
                                                                 const WrappedImageLoaderSettings& settings,
                                                                 const asset::LoadContext& context) const {
    const ImageLoaderSettings& base = settings.image_settings;
    auto decoded = velor_image::dyn_image_from_buffer(bytes, hint_of(base.format, context));
    if (!decoded) return velor_utils::error(failed(context, decoded.error().text));
    ImageAsset image;
    // A skybox grid takes precedence: with it set, neither compression nor mip generation is
    // considered.
    if (settings.extract_skybox) {
        auto strip = velor_image::extract_skybox_cubemap(*settings.extract_skybox, *decoded);
        if (!strip) return velor_utils::error(failed(context, strip.error().text));
        image = velor_image::image_from_decoded(*strip, base.is_srgb, base.asset_usage);
        // A strip that was extracted successfully but cannot be viewed as a cube is fatal, unlike
        // the failures above, which are returned as load errors.
        if (!velor_image::reinterpret_as_cube(image)) {
            velor_utils::fatal("Failed to reinterpret skybox image as array texture");
        }
    } else {
        // Holds the pixels while they still need an uncompressed image; left empty only when
        // compression succeeds.
        std::optional<velor_image::DecodedImage> uncompressed = std::move(*decoded);
        if (settings.enable_compression) {
            // Encoding runs on a task of its own; this load only waits for it.
            auto compressed = std::async(std::launch::async, [&] {
                                  // Moving out through the reference capture works because get()
                                  // blocks until the task ends, so nothing else touches the
                                  // optional meanwhile.
                                  return velor_image::compress_dynamic_to_gpu_with_mips(std::move(*uncompressed),
                                                                                         base.is_srgb);
                              }).get();
            if (compressed) {
                image.width = compressed->width;
                image.height = compressed->height;
                image.mip_levels = compressed->mip_levels;
                image.format = compressed->format;
                image.usages = velor_image::usage::kTextureBinding | velor_image::usage::kCopySrc |
                               velor_image::usage::kCopyDst;
                image.asset_usage = base.asset_usage;
                image.bytes = std::move(compressed->bytes);
                uncompressed.reset();
            } else {
                // The error value is the decoded image handed back, so a refused compression falls
                // through to the uncompressed build rather than failing the load.
                uncompressed = std::move(compressed.error());
            }
        }
        if (uncompressed) {
            image = velor_image::build_uncompressed_maybe_mips(*uncompressed, base.is_srgb, base.asset_usage,
                                                               settings.gen_mipmaps);
        }
    }
    image.sampler = base.sampler;
    return image;
}

}  // namespace velor_app::image
