/*
 * Keeps the settings of the visual section in plain records whose member initialisers are the
 * defaults, and binds them to XML names in the schemas below. Reading assigns a member only when
 * its attribute is present, so a missing element or attribute leaves the initial value standing.
 * Visual gathers the records; probes may repeat, while a second element for one of the other tags
 * is refused as a duplicate field.
 */
#pragma once
// <visual>: head light, free camera, quality, clipping and colours, and the
// renderer's probes, ambient occlusion, global illumination and tone mapping.
// Every single child and almost every attribute has a default.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/model/keyword.hpp"

namespace vazo_vivaru::model {

enum class ToneMappingMethod { None, Aces };

struct HeadLight {
    std::array<float, 3> ambient{0.1f, 0.1f, 0.1f};
    std::array<float, 3> diffuse{0.4f, 0.4f, 0.4f};
    std::array<float, 3> specular{0.5f, 0.5f, 0.5f};
    // A small number, not a bool: "1" is read but "true" fails, and the text must fit 0 to 255.
    uint8_t active = 1;
    SourceInfo info;
};

struct VisualGlobal {
    bool orthographic = false;
    float fovy = 45;
    float azimuth = 90;
    float elevation = -45;
    bool no_frustum_cull = false;
    bool disable_near_clip = false;
    SourceInfo info;
};

// Neither size has a default; an empty optional means the document gave none, and whoever uses the
// record has to choose.
struct Quality {
    std::optional<uint32_t> dir_shadow_size;
    std::optional<uint32_t> point_shadow_size;
    SourceInfo info;
};

struct Mapping {
    // Start and end are equal by default, so the fog interval has zero length: fogend - fogstart
    // is 5000 - 5000 = 0 and must not be divided by unchecked.
    float fogstart = 5000;
    float fogend = 5000;
    float z_near = 0.01f;
    float z_far = 50;
    SourceInfo info;
    float env_map_intensity = 1000;
};

struct VisualColor {
    // A colour attribute needs exactly four numbers; "1 0 0" fails with three found where four are
    // due, it is not completed with an alpha.
    std::array<float, 4> fog{0.75f, 0.75f, 0.75f, 1};
    // The one colour without a default, so that "not given" stays distinct from any written
    // colour.
    std::optional<std::array<float, 4>> haze;
    std::array<float, 4> joint{0.2f, 0.6f, 0.8f, 1};
    std::array<float, 4> bv{0, 1, 0, 0.5f};
    std::array<float, 4> contact_force{0.7f, 0.9f, 0.9f, 1};
    SourceInfo info;
};

// Every member is optional and no position is kept, so an empty probe element still adds an entry
// to the list, with nothing set in it.
struct Probe {
    std::optional<std::string> texture;
    std::optional<std::array<float, 3>> position;
    std::optional<std::array<float, 3>> scale;
};

struct Ssao {
    bool active = false;
};

struct Ssgi {
    bool active = false;
    uint32_t resolution_scale = 2;
    uint32_t ray_count = 2;
    uint32_t step_count = 8;
    float thickness = 0.25f;
    float intensity = 1;
    uint32_t gi_denoise_offset = 3;
    uint32_t r_ray_count = 64;
    uint32_t r_denoise_offset = 3;
};

struct Tonemapping {
    // This default holds when the tonemapping element is absent. Once the element is written, its
    // schema requires the method attribute.
    ToneMappingMethod method = ToneMappingMethod::None;
};

struct Visual {
    HeadLight head_light;
    VisualGlobal global;
    Quality quality;
    Mapping map;
    VisualColor rgba;
    std::vector<Probe> probes;
    Ssao ssao;
    Ssgi ssgi;
    Tonemapping tonemapping;
    SourceInfo info;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

VAZO_KEYWORDS(ToneMappingMethod, VAZO_KEYWORD("none", E, None), VAZO_KEYWORD("aces", E, Aces));

VAZO_SCHEMA(HeadLight, std::make_tuple(field("@ambient", &R::ambient), field("@diffuse", &R::diffuse),
                                       field("@specular", &R::specular), field("@active", &R::active), info(&R::info)));

// The leading underscore of two names is part of the attribute name and has to be written in the
// document, as names are compared exactly.
VAZO_SCHEMA(VisualGlobal, std::make_tuple(field("@orthographic", &R::orthographic), field("@fovy", &R::fovy),
                                          field("@azimuth", &R::azimuth), field("@elevation", &R::elevation),
                                          field("@_nofrustumcull", &R::no_frustum_cull),
                                          field("@_disable_near_clip", &R::disable_near_clip), info(&R::info)));

VAZO_SCHEMA(Quality, std::make_tuple(field("@shadowsize", &R::dir_shadow_size),
                                     field("@pointshadowsize", &R::point_shadow_size), info(&R::info)));

// The order of the entries, with info before the last attribute, has no effect on lookup, which
// goes by name.
VAZO_SCHEMA(Mapping, std::make_tuple(field("@fogstart", &R::fogstart), field("@fogend", &R::fogend),
                                     field("@znear", &R::z_near), field("@zfar", &R::z_far), info(&R::info),
                                     field("@envmapintensity", &R::env_map_intensity)));

VAZO_SCHEMA(VisualColor,
            std::make_tuple(field("@fog", &R::fog), field("@haze", &R::haze), field("@joint", &R::joint),
                            field("@bv", &R::bv), field("@contactforce", &R::contact_force), info(&R::info)));

VAZO_SCHEMA(Probe, std::make_tuple(field("@texture", &R::texture), field("@position", &R::position),
                                   field("@scale", &R::scale)));

VAZO_SCHEMA(Ssao, std::make_tuple(field("@active", &R::active)));

VAZO_SCHEMA(Ssgi,
            std::make_tuple(field("@active", &R::active), field("@resolutionscale", &R::resolution_scale),
                            field("@raycount", &R::ray_count), field("@stepcount", &R::step_count),
                            field("@thickness", &R::thickness), field("@intensity", &R::intensity),
                            field("@gidenoiseoffset", &R::gi_denoise_offset), field("@rraycount", &R::r_ray_count),
                            field("@rdenoiseoffset", &R::r_denoise_offset)));

VAZO_SCHEMA(Tonemapping, std::make_tuple(required("@method", &R::method)));

// The tag is the singular probe while the member is the list probes; each probe element appends
// one record.
VAZO_SCHEMA(Visual, std::make_tuple(field("headlight", &R::head_light), field("global", &R::global),
                                    field("quality", &R::quality), field("map", &R::map), field("rgba", &R::rgba),
                                    field("probe", &R::probes), field("ssao", &R::ssao), field("ssgi", &R::ssgi),
                                    field("tonemapping", &R::tonemapping), info(&R::info)));

}  // namespace vazo_vivaru::de_wrap
