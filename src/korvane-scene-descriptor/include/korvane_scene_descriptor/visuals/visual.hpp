/*
 * Gathers the scene-wide rendering settings into one Visual value made of smaller groups, each
 * with its own constexpr schema description. The member initializers are the single source of the
 * defaults, and the describe functions only name the fields and say whether a document must give
 * them. Visual marks each of its fields as defaulted, while several nested groups mark theirs as
 * required, so such a group can be left out whole but not written in part. FreeCamera is not part
 * of Visual; World holds the two side by side.
 */
#pragma once
// The global render options of a World and the viewer's free camera. The
// World operations neither merge nor rename them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvane_scene_descriptor/schema/schema.hpp"

namespace korvane_scene_descriptor::visuals {

// Brightness and colour are stored apart, so the default is white, (1, 1, 1), at 2000; changing
// the tint leaves the strength alone.
struct AmbientLight {
    float brightness = 2000.0f;
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
    bool operator==(const AmbientLight&) const = default;
};

struct HeadLight {
    float luminous_power = 1000.0f;  // lumens
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
    bool operator==(const HeadLight&) const = default;
};

// Initial parameters of the viewer's free-look camera; angles in degrees.
struct FreeCamera {
    bool orthographic = false;
    float fovy = 45.0f;
    float azimuth = 90.0f;
    float elevation = -45.0f;
    bool operator==(const FreeCamera&) const = default;
};

// A reflection probe capturing the environment within a box.
struct Probe {
    std::optional<std::string> texture;
    std::array<float, 3> position{};
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};  // a unit box; documents always give it
    bool operator==(const Probe&) const = default;
};

// Screen-space global illumination; the renderer bounds the numbers.
struct SsgiSettings {
    bool active = false;
    std::uint32_t resolution_scale = 2;
    std::uint32_t ray_count = 2;
    std::uint32_t step_count = 8;
    float thickness = 0.25f;
    float intensity = 1.0f;
    std::uint32_t gi_denoise_offset = 3;
    std::uint32_t r_ray_count = 64;
    std::uint32_t r_denoise_offset = 3;
    bool operator==(const SsgiSettings&) const = default;
};

// None_ comes first and so has the value 0, which a value-initialized method also yields.
enum class ToneMappingMethod : std::uint8_t { None_, Aces };

struct ToneMapping {
    // Visual takes this default for its own tonemapping member. A ToneMapping newly made from
    // Python starts with Aces instead, through python_default in the bindings, so changing the
    // value here affects scenes but not that constructor.
    ToneMappingMethod method = ToneMappingMethod::None_;
    bool operator==(const ToneMapping&) const = default;
};

struct LidarPointCloudVisual {
    float point_size_px = 3.0f;
    float max_color_distance = 50.0f;
    bool operator==(const LidarPointCloudVisual&) const = default;
};

// A level of grouping: the settings of one kind of sensor sit in a member of their own, and the
// path to the point size is visual.sensor.lidar_point_cloud.point_size_px.
struct SensorVisual {
    LidarPointCloudVisual lidar_point_cloud;
    bool operator==(const SensorVisual&) const = default;
};

struct Visual {
    AmbientLight ambient_light;
    HeadLight head_light;
    float fog_end = 5000.0f;
    // Start and end share one default, so end − start is 5000 − 5000 = 0; code that divides by
    // that difference has to handle it. Both lie 100 times beyond the default z_far of 50.
    float fog_start = 5000.0f;
    std::array<float, 4> fog_color{0.75f, 0.75f, 0.75f, 1.0f};
    float z_near = 0.01f;
    // With the defaults the ratio of far to near is 50 / 0.01 = 5000. Raising z_far or lowering
    // z_near widens it, which costs depth precision in a conventional depth buffer.
    float z_far = 50.0f;
    std::uint32_t dir_shadow_size = 1024;
    std::uint32_t point_shadow_size = 512;
    // An empty optional means no haze was given, which is not the same as a haze of four zeros:
    // the two compare unequal.
    std::optional<std::array<float, 4>> haze;
    std::vector<Probe> probes;
    bool ssao = false;
    SsgiSettings ssgi;
    bool oit = false;
    float env_map_intensity = 1000.0f;
    std::array<float, 4> joint_color{0.2f, 0.6f, 0.8f, 1.0f};
    std::array<float, 4> bv_color{0.0f, 1.0f, 0.0f, 0.5f};
    std::array<float, 4> contact_force_color{0.7f, 0.9f, 0.9f, 1.0f};
    bool no_frustum_cull = false;
    bool disable_near_clip = false;
    ToneMapping tonemapping;
    SensorVisual sensor;
    // Compares every member exactly, floats included, and probes in order. The same probes listed
    // in another order make two Visuals differ, and a NaN in any float makes a Visual unequal to
    // itself.
    bool operator==(const Visual&) const = default;
};

constexpr auto describe(std::type_identity<AmbientLight>) {
    using namespace schema;
    return record("AmbientLight", defaulted("brightness", &AmbientLight::brightness),
                  defaulted("color", &AmbientLight::color));
}
constexpr auto describe(std::type_identity<HeadLight>) {
    using namespace schema;
    return record("HeadLight", defaulted("luminous_power", &HeadLight::luminous_power),
                  defaulted("color", &HeadLight::color));
}
constexpr auto describe(std::type_identity<FreeCamera>) {
    using namespace schema;
    // All four are required although the struct has defaults: the initializers serve cameras built
    // in code, and a document that gives a camera gives it completely.
    return record("FreeCamera", required("orthographic", &FreeCamera::orthographic),
                  required("fovy", &FreeCamera::fovy), required("azimuth", &FreeCamera::azimuth),
                  required("elevation", &FreeCamera::elevation));
}
constexpr auto describe(std::type_identity<Probe>) {
    using namespace schema;
    // Only the texture may be missing; the box always comes with both its position and its scale.
    return record("Probe", optional("texture", &Probe::texture), required("position", &Probe::position),
                  required("scale", &Probe::scale));
}
constexpr auto describe(std::type_identity<SsgiSettings>) {
    using namespace schema;
    using S = SsgiSettings;
    // All nine fields are required, so a document cannot set active alone. Leaving out ssgi in
    // Visual gives the struct's defaults, with active false.
    return record("SsgiSettings", required("active", &S::active), required("resolution_scale", &S::resolution_scale),
                  required("ray_count", &S::ray_count), required("step_count", &S::step_count),
                  required("thickness", &S::thickness), required("intensity", &S::intensity),
                  required("gi_denoise_offset", &S::gi_denoise_offset), required("r_ray_count", &S::r_ray_count),
                  required("r_denoise_offset", &S::r_denoise_offset));
}
constexpr auto describe(std::type_identity<ToneMappingMethod>) {
    // Listed in enumerator order, since position is the only link: "None_" is 0 and "Aces" is 1.
    // The underscore is part of the name in the schema too.
    return schema::unit_enum("ToneMappingMethod", "None_", "Aces");
}
constexpr auto describe(std::type_identity<ToneMapping>) {
    using namespace schema;
    return record("ToneMapping", required("method", &ToneMapping::method));
}
constexpr auto describe(std::type_identity<LidarPointCloudVisual>) {
    using namespace schema;
    return record("LidarPointCloudVisual", defaulted("point_size_px", &LidarPointCloudVisual::point_size_px),
                  defaulted("max_color_distance", &LidarPointCloudVisual::max_color_distance));
}
constexpr auto describe(std::type_identity<SensorVisual>) {
    using namespace schema;
    // Defaulted at this level and again inside LidarPointCloudVisual, so a document may stop at
    // any depth: an empty sensor entry still yields a point size of 3 and a colour distance of 50.
    return record("SensorVisual", defaulted("lidar_point_cloud", &SensorVisual::lidar_point_cloud));
}
constexpr auto describe(std::type_identity<Visual>) {
    using namespace schema;
    using V = Visual;
    // A new member of Visual needs an entry here as well; without one it would still count in
    // comparisons, but the schema would not know it. Marking it defaulted keeps documents written
    // before it readable.
    return record(
        "Visual", defaulted("ambient_light", &V::ambient_light), defaulted("head_light", &V::head_light),
        defaulted("fog_end", &V::fog_end), defaulted("fog_start", &V::fog_start), defaulted("fog_color", &V::fog_color),
        defaulted("z_near", &V::z_near), defaulted("z_far", &V::z_far),
        defaulted("dir_shadow_size", &V::dir_shadow_size), defaulted("point_shadow_size", &V::point_shadow_size),
        defaulted("haze", &V::haze), defaulted("probes", &V::probes), defaulted("ssao", &V::ssao),
        defaulted("ssgi", &V::ssgi), defaulted("oit", &V::oit), defaulted("env_map_intensity", &V::env_map_intensity),
        defaulted("joint_color", &V::joint_color), defaulted("bv_color", &V::bv_color),
        defaulted("contact_force_color", &V::contact_force_color), defaulted("no_frustum_cull", &V::no_frustum_cull),
        defaulted("disable_near_clip", &V::disable_near_clip), defaulted("tonemapping", &V::tonemapping),
        defaulted("sensor", &V::sensor));
}

}  // namespace korvane_scene_descriptor::visuals
