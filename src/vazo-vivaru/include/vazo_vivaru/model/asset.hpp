/*
 * Describes the assets a document may declare as plain records, then maps their members to XML
 * keys. A key with a leading @ stands for an attribute, and a bare key such as "layer" stands for
 * a child element. The keyword tables turn attribute words into enumerators, and the schemas use
 * those enums through the member types. Asset sits at the top and collects the records into one
 * list per kind. No file is opened and no reference is resolved here: paths and the names of other
 * assets stay strings.
 */
#pragma once
// <asset>: meshes, height fields, textures, materials, model files, splat
// clouds and lidar patterns.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/model/keyword.hpp"
#include "vazo_vivaru/model/sensor.hpp"

namespace vazo_vivaru::model {

// The enumerator is D2 because a C++ identifier cannot start with a digit; the word in the
// document is "2d". The keyword table below carries that difference.
enum class TextureType { Cube, D2, Skybox, EnvHDR, EnvDiff, EnvSpec, Probe };
// Builtin and BuiltInMark both have a None, which works because the enums are scoped. An explicit
// "none" is also distinct from an absent attribute: the first gives an optional holding None, the
// second an empty optional.
enum class Builtin { None, Gradient, Checker, Flat, Dynamic };
enum class BuiltInMark { None, Edge, Cross, Random };
enum class TextureColorSpace { Srgb, Linear };
// Unknown has two sources, the literal word "unknown" and any unlisted word, and the stored role
// no longer tells them apart.
enum class MaterialRole { Rgb, Normal, Orm, Emissive, Rgba, DetailNormal, Unknown };

// Mesh can appear under <asset> and also inside a default class, so its attributes are optional:
// an empty one can still be filled from the class, while a written value, even a zero, counts as
// set.
struct Mesh {
    std::optional<std::string> name;
    std::optional<std::string> class_;
    std::optional<std::string> file;
    std::optional<std::array<float, 3>> scale;
    std::optional<std::string> vertex;
    std::optional<std::string> texcoord;
    std::optional<std::string> normal;
    std::optional<std::string> face;
    std::optional<std::array<float, 3>> refpos;
    std::optional<std::array<float, 4>> refquat;
    std::optional<bool> acd;
    SourceInfo info;
};

struct HField {
    std::optional<std::string> name;
    std::optional<std::string> content_type;
    std::optional<std::string> file;
    std::optional<uint32_t> nrow;
    std::optional<uint32_t> ncol;
    std::optional<std::vector<float>> elevation;
    // This is the one height field attribute read as required. The braces only give the array a
    // defined start of four zeros; they are not a fallback size for a document that omits it.
    std::array<float, 4> size{};
    SourceInfo info;
};

struct Texture {
    std::optional<std::string> name;
    std::optional<std::string> file;
    std::optional<Builtin> builtin;
    // Unlike its neighbours this is not optional, so Cube stands both for an omitted type and for
    // type="cube". Texture has no slot in DefaultClass, so no class default needs to know which of
    // the two it was.
    TextureType type_ = TextureType::Cube;
    std::optional<std::array<float, 3>> rgb1;
    std::optional<std::array<float, 3>> rgb2;
    std::optional<float> width;
    std::optional<float> height;
    std::optional<TextureColorSpace> color_space;
    std::optional<BuiltInMark> mark;
    std::optional<std::array<float, 3>> markrgb;
    std::optional<uint8_t> nchannel;
    std::optional<std::array<uint32_t, 2>> gridsize;
    std::optional<std::string> gridlayout;
    std::optional<bool> per_instance;
    SourceInfo info;
};

// One entry of a material's layer list. It carries no SourceInfo of its own, so the nearest
// recorded position is that of the Material holding it.
struct Layer {
    std::string texture;
    // The initialiser covers a Layer built in code. In a document the role key is required, so
    // leaving it out is not the same as writing an unlisted word, which reads as Unknown.
    MaterialRole role = MaterialRole::Unknown;
};

struct Material {
    std::optional<std::string> name;
    std::optional<std::string> class_;
    std::optional<std::array<float, 4>> rgba;
    std::optional<std::string> texture;
    std::optional<bool> tex_uniform;
    std::optional<std::array<float, 2>> tex_repeat;
    std::optional<float> reflectance;
    std::optional<float> metallic;
    std::optional<float> roughness;
    std::optional<std::array<float, 4>> emission;
    // Layers exist beside the single texture attribute above, and a material can hold both. An
    // empty list means that no <layer> child was read, so no optional is needed around the vector.
    std::vector<Layer> layers;
    SourceInfo info;
    std::optional<float> emissionintensity;
    std::optional<std::array<float, 4>> detail_para;
    std::optional<int32_t> depth_bias;
    std::optional<bool> castshadow;
};

namespace asset {
// <model>: a model file that <attach> places.
struct Model {
    std::optional<std::string> name;
    std::string file;
    SourceInfo info;
};
}  // namespace asset

struct GaussianCloud {
    std::string name;
    std::string file;
    std::optional<std::string> content_type;
    SourceInfo info;
};

// Grouping by kind drops the interleaving of different kinds: a mesh, a texture and a second mesh
// become two entries in mesh and one in texture, with nothing in the lists to show that the
// texture stood between them.
struct Asset {
    std::vector<Material> material;
    std::vector<Mesh> mesh;
    std::vector<Texture> texture;
    std::vector<HField> hfield;
    std::vector<GaussianCloud> gsplat;
    std::vector<asset::Model> model;
    std::vector<LidarAsset> lidar;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

// A new enumerator needs its own word here as well, or no document can select it.
VAZO_KEYWORDS(TextureType, VAZO_KEYWORD("cube", E, Cube), VAZO_KEYWORD("2d", E, D2), VAZO_KEYWORD("skybox", E, Skybox),
              VAZO_KEYWORD("envhdr", E, EnvHDR), VAZO_KEYWORD("envdiff", E, EnvDiff),
              VAZO_KEYWORD("envspec", E, EnvSpec), VAZO_KEYWORD("probe", E, Probe));

VAZO_KEYWORDS(Builtin, VAZO_KEYWORD("none", E, None), VAZO_KEYWORD("gradient", E, Gradient),
              VAZO_KEYWORD("checker", E, Checker), VAZO_KEYWORD("flat", E, Flat), VAZO_KEYWORD("dynamic", E, Dynamic));

VAZO_KEYWORDS(BuiltInMark, VAZO_KEYWORD("none", E, None), VAZO_KEYWORD("edge", E, Edge),
              VAZO_KEYWORD("cross", E, Cross), VAZO_KEYWORD("random", E, Random));

// The named form is used because the table's name, "ColorSpace", differs from the C++ type name.
// The word "sRGB" is spelled in mixed case, unlike the lower-case words of the other tables.
VAZO_NAMED_KEYWORDS(TextureColorSpace, "ColorSpace", VAZO_KEYWORD("sRGB", E, Srgb), VAZO_KEYWORD("linear", E, Linear));

// Any word outside the list reads as Unknown: a role never fails.
template <>
struct Keywords<model::MaterialRole> {
    using E = model::MaterialRole;
    // This specialisation is written out by hand because it adds catch_all, which the keyword
    // macros used above are given no argument for.
    static constexpr std::string_view name = "MaterialRole";
    static constexpr std::array words{VAZO_KEYWORD("rgb", E, Rgb),        VAZO_KEYWORD("normal", E, Normal),
                                      VAZO_KEYWORD("orm", E, Orm),        VAZO_KEYWORD("emissive", E, Emissive),
                                      VAZO_KEYWORD("rgba", E, Rgba),      VAZO_KEYWORD("detailnormal", E, DetailNormal),
                                      VAZO_KEYWORD("unknown", E, Unknown)};
    // With this member set, role="gloss" gives Unknown instead of an error. Removing it would take
    // away that fallback and turn unlisted roles into failures.
    static constexpr E catch_all = E::Unknown;
};

// R is the record type being described, as the hand-written Schema for Model further down spells
// out. The keys, not the member names, are the document format: class_ avoids a C++ keyword but is
// read from "@class".
VAZO_SCHEMA(Mesh,
            std::make_tuple(field("@name", &R::name), field("@class", &R::class_), field("@file", &R::file),
                            field("@scale", &R::scale), field("@vertex", &R::vertex), field("@texcoord", &R::texcoord),
                            field("@normal", &R::normal), field("@face", &R::face), field("@refpos", &R::refpos),
                            field("@refquat", &R::refquat), field("@acd", &R::acd), info(&R::info)));

// Only size uses required. The others are optional members, so a height field can come from a file
// or from inline elevation values without this table choosing between them.
VAZO_SCHEMA(HField, std::make_tuple(field("@name", &R::name), field("@content_type", &R::content_type),
                                    field("@file", &R::file), field("@nrow", &R::nrow), field("@ncol", &R::ncol),
                                    field("@elevation", &R::elevation), required("@size", &R::size), info(&R::info)));

// Keys and members do not always match letter for letter: color_space is read from "@colorspace"
// and per_instance from "@_perinstance", where the underscore belongs to the key.
VAZO_SCHEMA(Texture, std::make_tuple(field("@name", &R::name), field("@file", &R::file), field("@builtin", &R::builtin),
                                     field("@type", &R::type_), field("@rgb1", &R::rgb1), field("@rgb2", &R::rgb2),
                                     field("@width", &R::width), field("@height", &R::height),
                                     field("@colorspace", &R::color_space), field("@mark", &R::mark),
                                     field("@markrgb", &R::markrgb), field("@nchannel", &R::nchannel),
                                     field("@gridsize", &R::gridsize), field("@gridlayout", &R::gridlayout),
                                     field("@_perinstance", &R::per_instance), info(&R::info)));

VAZO_SCHEMA(Layer, std::make_tuple(required("@texture", &R::texture), required("@role", &R::role)));

// The bare "layer" key collects child elements, while "@texture" beside it is an attribute.
// Renaming a member is harmless to documents as long as its key string stays the same.
VAZO_SCHEMA(Material,
            std::make_tuple(field("@name", &R::name), field("@class", &R::class_), field("@rgba", &R::rgba),
                            field("@texture", &R::texture), field("@texuniform", &R::tex_uniform),
                            field("@texrepeat", &R::tex_repeat), field("@reflectance", &R::reflectance),
                            field("@metallic", &R::metallic), field("@roughness", &R::roughness),
                            field("@emission", &R::emission), field("layer", &R::layers), info(&R::info),
                            field("@emissionintensity", &R::emissionintensity), field("@detailpara", &R::detail_para),
                            field("@depthbias", &R::depth_bias), field("@castshadow", &R::castshadow)));

// Written out in full because Model lives in the nested asset namespace, whereas the macro uses in
// this file name types that sit directly in model. A member added to Model must be added to this
// tuple too.
template <>
struct Schema<model::asset::Model> {
    using R = model::asset::Model;
    static constexpr std::string_view name = "Model";
    static constexpr auto fields =
        std::make_tuple(field("@name", &R::name), required("@file", &R::file), info(&R::info));
};

// Name and file are both required, which is why the record holds them as plain strings with no
// absent state.
VAZO_SCHEMA(GaussianCloud, std::make_tuple(required("@name", &R::name), required("@file", &R::file),
                                           field("@content_type", &R::content_type), info(&R::info)));

VAZO_SCHEMA(Asset, std::make_tuple(field("material", &R::material), field("mesh", &R::mesh),
                                   field("texture", &R::texture), field("hfield", &R::hfield),
                                   field("gsplat", &R::gsplat), field("model", &R::model), field("lidar", &R::lidar)));

}  // namespace vazo_vivaru::de_wrap
