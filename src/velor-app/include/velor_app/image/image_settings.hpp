#pragma once
// The framework's image loader settings and the texture loader's wrapper
// around them, with their settings-document forms. Reading is strict: every
// key of a record is required unless marked optional, and a repeated or
// unknown key is refused by name.

#include <optional>
#include <string>

#include "velor_app/asset/settings.hpp"
#include "velor_image/decode.hpp"
#include "velor_image/image.hpp"
#include "velor_image/skybox.hpp"

namespace velor_app::image {

// How the file's format is found: from its bytes, from the path's extension, or named.
struct FormatSetting {
    enum class Kind : uint8_t { Guess, FromExtension, Format };
    Kind kind = Kind::Guess;
    velor_image::ImageFileFormat format = velor_image::ImageFileFormat::Png;  // for Format
    bool operator==(const FormatSetting&) const = default;
};

struct ImageLoaderSettings {
    FormatSetting format;
    std::optional<velor_image::TextureFormat> texture_format;  // carried, not applied
    bool is_srgb = true;
    velor_image::Sampler sampler;  // is_default: the framework's default sampler
    velor_image::AssetUsage asset_usage = velor_image::AssetUsage::MainAndRender;
    std::optional<uint32_t> array_layout_rows;  // carried, not applied
    bool operator==(const ImageLoaderSettings&) const = default;

    static velor_utils::Result<ImageLoaderSettings, std::string> from_json(const asset::settings::Json& json);
    asset::settings::Json to_json() const;
};

struct WrappedImageLoaderSettings {
    ImageLoaderSettings image_settings;
    bool gen_mipmaps = false;
    bool enable_compression = false;
    std::optional<velor_image::SkyboxGrid> extract_skybox;
    bool operator==(const WrappedImageLoaderSettings&) const = default;

    static velor_utils::Result<WrappedImageLoaderSettings, std::string> from_json(const asset::settings::Json& json);
    asset::settings::Json to_json() const;
};

}  // namespace velor_app::image
