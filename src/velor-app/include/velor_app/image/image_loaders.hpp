#pragma once
// Image loaders for the asset server. ImageLoader is the framework's own
// (KTX2 textures as stored, Radiance HDR panoramas as float images, with the
// plain conversion); TextureLoader reads scene textures (PNG, JPEG, OpenEXR)
// into block-compressed or mip-mapped images, or cuts a skybox sheet into a
// cube, as its settings say.

#include <string_view>

#include "velor_app/asset/loader.hpp"
#include "velor_app/image/image_settings.hpp"

namespace velor_app::image {

class ImageLoader final : public asset::Loader<velor_image::ImageAsset, ImageLoaderSettings> {
public:
    std::string_view type_path() const override { return "velor_app::image::ImageLoader"; }
    std::vector<std::string> extensions() const override { return {"ktx2", "hdr"}; }
    velor_utils::Result<velor_image::ImageAsset, std::string> load(std::span<const uint8_t> bytes,
                                                                   const ImageLoaderSettings& settings,
                                                                   const asset::LoadContext& context) const override;
};

class TextureLoader final : public asset::Loader<velor_image::ImageAsset, WrappedImageLoaderSettings> {
public:
    static constexpr std::string_view kTypePath = "render_toolkit::io::texture::MipTextureLoader";
    std::string_view type_path() const override { return kTypePath; }
    std::vector<std::string> extensions() const override { return {"png", "jpg", "jpeg", "exr"}; }
    velor_utils::Result<velor_image::ImageAsset, std::string> load(std::span<const uint8_t> bytes,
                                                                   const WrappedImageLoaderSettings& settings,
                                                                   const asset::LoadContext& context) const override;
};

}  // namespace velor_app::image
