/*
 * Describes a surface as one plain value, with constexpr schema descriptions beside it that name
 * its fields and enumerators. A Material refers to textures by name in two places, its own
 * texture_name and the one in each Layer, where the role tells what the image supplies. Code that
 * renames or checks texture references therefore has to visit both. The AlphaMode alternative is
 * stored with its parameter, so a cutoff exists only while Mask is held. The values stay as given
 * until validate is called, since no constructor or setter checks them.
 */
#pragma once
// Physically based surface materials and their texture layers. Materials live
// by name in the asset set and name their textures.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/name.hpp"
#include "korvane_scene_descriptor/visuals/color.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::visuals {

// The enumerators have no explicit values, so they run from 0 (Rgb) to 7 (Metallic) in the order
// that describe repeats; add or move one in both places.
enum class MaterialRole : std::uint8_t {
    Rgb,
    Normal,
    Orm,  // packed occlusion, roughness, metallic
    Emissive,
    Rgba,
    DetailNormal,
    Roughness,  // grayscale
    Metallic,   // grayscale
};

enum class TexcoordOrigin : std::uint8_t { TopLeft, BottomLeft };

namespace alpha_mode {
struct Opaque {
    bool operator==(const Opaque&) const = default;
};
using Mask = schema::Newtype<float, struct MaskTag>;  // the alpha cutoff
struct Blend {
    bool operator==(const Blend&) const = default;
};
struct Multiply {
    bool operator==(const Multiply&) const = default;
};
}  // namespace alpha_mode

// Mask alone carries a value, a float; its tag type keeps it distinct from other Newtypes over
// float.
KORVANE_VARIANT_ENUM(AlphaMode, alpha_mode::Opaque, alpha_mode::Mask, alpha_mode::Blend, alpha_mode::Multiply);

struct Layer {
    std::optional<std::string> texture_name;
    // The initializer serves layers built in C++; the schema marks role as required, so a document
    // has to state it.
    MaterialRole role = MaterialRole::Rgb;
    bool operator==(const Layer&) const = default;
};

struct Material {
    std::string name;
    Color color{{0.5f, 0.5f, 0.5f, 1.0f}};
    // All zero, alpha included, unlike the other colours here, whose alpha starts at 1.
    Color emissive{{0.0f, 0.0f, 0.0f, 0.0f}};
    float emissive_intensity = 1000.0f;
    Color specular_color{{1.0f, 1.0f, 1.0f, 1.0f}};
    std::optional<std::string> texture_name;
    std::array<float, 2> tex_repeat{1.0f, 1.0f};
    std::array<float, 2> tex_translation{0.0f, 0.0f};
    bool tex_uniform = false;
    TexcoordOrigin tex_origin = TexcoordOrigin::TopLeft;
    float reflectance = 0.0f;
    float ior = 1.0f;
    float transmisive = 0.0f;  // spelled so in documents and Python alike
    float metallic = 0.5f;
    float roughness = 0.5f;
    bool flip_tangent_u = false;
    bool flip_tangent_v = false;
    // An ordered list in which a role may occur more than once; equality depends on the order too.
    std::vector<Layer> layers;
    AlphaMode alpha_mode;
    std::array<float, 2> detail_repeat{1.0f, 1.0f};
    float detail_strength = 1.0f;
    bool both_side = false;
    std::uint32_t depth_bias = 0;
    bool cast_shadow = true;
    bool operator==(const Material&) const = default;

    // Logs a warning for several Roughness or Metallic layers, or a packed Orm
    // layer beside them; never fails.
    velor_utils::Result<void> validate() const;
    bool use_normal_map() const;
};

constexpr auto describe(std::type_identity<MaterialRole>) {
    // Names match enumerators by position alone: "DetailNormal" is the sixth string and
    // MaterialRole::DetailNormal has the value 5. A swapped pair would still compile and give
    // documents the wrong role.
    return schema::unit_enum("MaterialRole", "Rgb", "Normal", "Orm", "Emissive", "Rgba", "DetailNormal", "Roughness",
                             "Metallic");
}
constexpr auto describe(std::type_identity<TexcoordOrigin>) {
    return schema::unit_enum("TexcoordOrigin", "TopLeft", "BottomLeft");
}
constexpr auto describe(std::type_identity<AlphaMode>) {
    using namespace schema;
    // Same order as the alternatives of AlphaMode; newtype marks the one with a payload, unit the
    // empty ones.
    return variant_enum("AlphaMode", unit("Opaque"), newtype("Mask"), unit("Blend"), unit("Multiply"));
}
constexpr auto describe(std::type_identity<Layer>) {
    using namespace schema;
    return record("Layer", optional("texture_name", &Layer::texture_name), required("role", &Layer::role));
}
constexpr auto describe(std::type_identity<Material>) {
    using namespace schema;
    using M = Material;
    // Every field is defaulted, name included, so a material may arrive with an empty name. The
    // marker is chosen per field and does not follow from the member's type: texture_name is a
    // std::optional here and in Layer, yet Layer marks it optional.
    return record("Material", defaulted("name", &M::name), defaulted("color", &M::color),
                  defaulted("emissive", &M::emissive), defaulted("emissive_intensity", &M::emissive_intensity),
                  defaulted("specular_color", &M::specular_color), defaulted("texture_name", &M::texture_name),
                  defaulted("tex_repeat", &M::tex_repeat), defaulted("tex_translation", &M::tex_translation),
                  defaulted("tex_uniform", &M::tex_uniform), defaulted("tex_origin", &M::tex_origin),
                  defaulted("reflectance", &M::reflectance), defaulted("ior", &M::ior),
                  defaulted("transmisive", &M::transmisive), defaulted("metallic", &M::metallic),
                  defaulted("roughness", &M::roughness), defaulted("flip_tangent_u", &M::flip_tangent_u),
                  defaulted("flip_tangent_v", &M::flip_tangent_v), defaulted("layers", &M::layers),
                  defaulted("alpha_mode", &M::alpha_mode), defaulted("detail_repeat", &M::detail_repeat),
                  defaulted("detail_strength", &M::detail_strength), defaulted("both_side", &M::both_side),
                  defaulted("depth_bias", &M::depth_bias), defaulted("cast_shadow", &M::cast_shadow));
}

// The material's name (always, also when empty), its main texture and the
// textures of its layers.
void modify_name_with_kind(Material& material, NameKind kind, std::string_view affix, bool skip_assets);

}  // namespace korvane_scene_descriptor::visuals
