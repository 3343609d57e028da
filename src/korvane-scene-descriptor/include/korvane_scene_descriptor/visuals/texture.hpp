#pragma once
// Texture assets: where the pixels come from and how the texture is used.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvane_scene_descriptor/schema/schema.hpp"

namespace korvane_scene_descriptor::visuals {

enum class TextureType : std::uint8_t { D2, Skybox, EnvHDR, EnvDiff, EnvSpec, Probe };
enum class ColorSpace : std::uint8_t { Srgb, Linear };
enum class Mark : std::uint8_t { None_, Edge, Cross, Random };
enum class SkyboxLayout : std::uint8_t { Right, Left, Up, Down, Front, Back, Ignore, Unsupported };

// Parameters of a procedurally generated texture.
struct BuildinAttr {
    std::array<float, 3> rgb1{};
    std::array<float, 3> rgb2{};
    float width = 0.0f;   // pixels
    float height = 0.0f;  // pixels
    Mark mark = Mark::None_;
    std::array<float, 3> markrgb{};
    bool operator==(const BuildinAttr&) const = default;
};

// A texture whose pixels are supplied at run time.
struct DynamicTextureDesc {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 3;  // 3 (RGB) or 4 (RGBA)
    bool per_instance = false;  // one texture per scene instance through an atlas
    bool operator==(const DynamicTextureDesc&) const = default;
};

namespace texture_source {
using File = schema::Newtype<std::string, struct FileTag>;  // path of the image file
using Gradient = schema::Newtype<BuildinAttr, struct GradientTag>;
using Checker = schema::Newtype<BuildinAttr, struct CheckerTag>;
using Flat = schema::Newtype<BuildinAttr, struct FlatTag>;
}  // namespace texture_source

// A new source is a flat texture with every attribute zero. Two file sources
// are equal when their paths have the same components: repeated and trailing
// separators and inner "." components do not count (a//b/ is a/b); a leading
// "." does (./a is not a).
struct TextureSource : std::variant<texture_source::File, texture_source::Gradient, texture_source::Checker,
                                    texture_source::Flat, DynamicTextureDesc> {
    using variant::variant;
    using variant::operator=;
    TextureSource() : variant(std::in_place_type<texture_source::Flat>) {}
    bool operator==(const TextureSource& other) const;
};

struct Texture {
    std::optional<std::string> name;
    TextureSource source;
    TextureType type_ = TextureType::D2;
    ColorSpace color_space = ColorSpace::Srgb;
    bool gen_mipmaps = false;
    bool compress = false;
    std::optional<std::array<std::uint32_t, 2>> grid_size;
    std::optional<std::vector<SkyboxLayout>> grid_layout;  // one role per grid cell
    bool operator==(const Texture&) const = default;
};

constexpr auto describe(std::type_identity<TextureType>) {
    return schema::unit_enum("TextureType", "D2", "Skybox", "EnvHDR", "EnvDiff", "EnvSpec", "Probe");
}
constexpr auto describe(std::type_identity<ColorSpace>) { return schema::unit_enum("ColorSpace", "Srgb", "Linear"); }
constexpr auto describe(std::type_identity<Mark>) {
    return schema::unit_enum("Mark", "None_", "Edge", "Cross", "Random");
}
constexpr auto describe(std::type_identity<SkyboxLayout>) {
    return schema::unit_enum("SkyboxLayout", "Right", "Left", "Up", "Down", "Front", "Back", "Ignore", "Unsupported");
}
constexpr auto describe(std::type_identity<BuildinAttr>) {
    using namespace schema;
    return record("BuildinAttr", required("rgb1", &BuildinAttr::rgb1), required("rgb2", &BuildinAttr::rgb2),
                  required("width", &BuildinAttr::width), required("height", &BuildinAttr::height),
                  required("mark", &BuildinAttr::mark), required("markrgb", &BuildinAttr::markrgb));
}
constexpr auto describe(std::type_identity<DynamicTextureDesc>) {
    using namespace schema;
    return record("DynamicTextureDesc", required("width", &DynamicTextureDesc::width),
                  required("height", &DynamicTextureDesc::height), defaulted("channels", &DynamicTextureDesc::channels),
                  defaulted("per_instance", &DynamicTextureDesc::per_instance));
}
constexpr auto describe(std::type_identity<TextureSource>) {
    using namespace schema;
    return variant_enum("TextureSource", path_newtype("File"), newtype("Gradient"), newtype("Checker"), newtype("Flat"),
                        newtype("Dynamic"));
}
constexpr auto describe(std::type_identity<Texture>) {
    using namespace schema;
    return record("Texture", optional("name", &Texture::name), required("source", &Texture::source),
                  required("type_", &Texture::type_), required("color_space", &Texture::color_space),
                  required("gen_mipmaps", &Texture::gen_mipmaps), defaulted("compress", &Texture::compress),
                  optional("grid_size", &Texture::grid_size), optional("grid_layout", &Texture::grid_layout));
}

}  // namespace korvane_scene_descriptor::visuals
