/*
 * Plain value types for surface appearance, with no behaviour beyond member-wise equality.
 * Materials and their layers refer to textures by name, while a Texture holds its own source, so
 * matching names to textures is left to the code that uses them.
 */
#pragma once
// Materials and textures of the scene description, as mesh files and model
// files define them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvane_scene_descriptor::visuals {

using Color = std::array<float, 4>;

// The values are implicit and count from 0, so Rgb is 0 and Metallic is 7; inserting a role in the
// middle shifts those after it.
enum class MaterialRole { Rgb, Normal, Orm, Emissive, Rgba, DetailNormal, Roughness, Metallic };
enum class AlphaMode { Opaque, Mask, Blend, Multiply };
enum class TextureOrigin { TopLeft, BottomLeft };

struct Layer {
    std::optional<std::string> texture_name;
    MaterialRole role = MaterialRole::Rgb;
    bool operator==(const Layer&) const = default;
};

struct Material {
    std::string name;
    std::vector<Layer> layers;
    // Separate from the texture names in layers: either, both or neither may be set, and changing
    // one does not update the other.
    std::optional<std::string> texture_name;
    AlphaMode alpha_mode = AlphaMode::Opaque;
    Color color{0.5f, 0.5f, 0.5f, 1.0f};
    Color emissive{0.0f, 0.0f, 0.0f, 0.0f};
    Color specular_color{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 2> tex_repeat{1.0f, 1.0f};
    std::array<float, 2> tex_translation{0.0f, 0.0f};
    std::array<float, 2> detail_repeat{1.0f, 1.0f};
    float emissive_intensity = 1000.0f;
    float reflectance = 0.0f;
    float ior = 1.0f;
    float transmisive = 0.0f;
    float metallic = 0.5f;
    float roughness = 0.5f;
    float detail_strength = 1.0f;
    float depth_bias = 0.0f;
    bool tex_uniform = false;
    TextureOrigin tex_origin = TextureOrigin::TopLeft;
    bool flip_tangent_u = false;
    bool flip_tangent_v = false;
    bool both_side = false;
    bool cast_shadow = true;
    bool operator==(const Material&) const = default;
};

enum class TextureType { D2, Skybox, EnvHDR, EnvDiff, EnvSpec, Probe };
enum class ColorSpace { Srgb, Linear };

// Only file sources arise from mesh files; the built-in and dynamic sources
// belong to model files.
struct TextureFile {
    std::filesystem::path path;
    bool operator==(const TextureFile&) const = default;
};
using TextureSource = std::variant<TextureFile>;

struct Texture {
    // Optional here, while Material::name is a plain string; a texture without a name cannot be
    // reached through a texture_name.
    std::optional<std::string> name;
    // A default Texture already holds a TextureFile, with an empty path, because that is the
    // variant's first alternative.
    TextureSource source;
    TextureType type_ = TextureType::D2;
    ColorSpace color_space = ColorSpace::Srgb;
    bool gen_mipmaps = false;
    bool compress = false;
    std::optional<std::array<uint32_t, 2>> grid_size;
    bool operator==(const Texture&) const = default;
};

}  // namespace korvane_scene_descriptor::visuals
