/*
 * Pairs plain value types for light sources with constexpr descriptions that give the schema code
 * their field and alternative names. A Light holds one LightType value, and the alternative held
 * decides which parameters exist; its TrackMode is a separate choice, open to every kind. The
 * describe overloads take an empty std::type_identity tag, so no light has to be built to describe
 * one, and they sit in the described types' namespace, where argument-dependent lookup can find
 * them. Members and descriptions are kept in step by hand: the defaulted comparisons cover a new
 * member by themselves, the describe functions do not.
 */
#pragma once
// Light sources: where a light sits and points, its kind with the parameters
// of that kind, and how it follows its parent body.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/name.hpp"

namespace korvane_scene_descriptor::visuals {

struct DirectionalLightDesc {
    float illuminance = 100000.0f;  // lux
    bool operator==(const DirectionalLightDesc&) const = default;
};

struct SpotLightDesc {
    float intensity = 8000.0f;  // lumens
    // The two angles start out equal, so the band between them in a new spot is 45 − 45 = 0
    // degrees wide.
    float outer_angle = 45.0f;  // degrees
    float inner_angle = 45.0f;  // degrees
    float range = 20.0f;
    float shadow_map_near_z = 0.1f;
    bool operator==(const SpotLightDesc&) const = default;
};

struct PointLightDesc {
    float intensity = 4000.0f;
    float radius = 0.0f;
    float range = 20.0f;
    float shadow_map_near_z = 0.1f;
    bool operator==(const PointLightDesc&) const = default;
};

struct RectLightDesc {
    float intensity = 1000.0f;
    bool normalize = false;
    float width = 1.0f;
    float height = 1.0f;
    // The default axes are unit vectors at right angles, and height_axis × width_axis = (0, 0,
    // −1), which is also Light's default direction; changing one of these defaults alone ends that
    // agreement.
    Vec3 width_axis{{1.0f, 0.0f, 0.0f}};
    Vec3 height_axis{{0.0f, 1.0f, 0.0f}};
    float range = 20.0f;
    float shadow_map_near_z = 0.1f;
    bool operator==(const RectLightDesc&) const = default;
};

KORVANE_VARIANT_ENUM(LightType, DirectionalLightDesc, SpotLightDesc, PointLightDesc, RectLightDesc);

namespace track_mode {
// Without members the defaulted comparison is always true, so equality of two modes rests on which
// alternative they hold.
struct Fixed {
    bool operator==(const Fixed&) const = default;
};
struct Track {
    bool operator==(const Track&) const = default;
};
using TargetBody = schema::Newtype<std::string, struct TargetBodyTag>;
}  // namespace track_mode

// TargetBody is the one alternative with a payload, a body name, and so the one that renaming has
// to reach.
KORVANE_VARIANT_ENUM(TrackMode, track_mode::Fixed, track_mode::Track, track_mode::TargetBody);

struct Light {
    std::optional<std::string> name;
    // Named explicitly because Directional, not Spot, is the first alternative of LightType.
    LightType type_ = SpotLightDesc{};
    Vec3 position{};
    Vec3 direction{{0.0f, 0.0f, -1.0f}};  // consumers read all zeros as (0, 0, −1)
    bool cast_shadows = true;
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
    TrackMode mode;
    bool operator==(const Light&) const = default;
};

constexpr auto describe(std::type_identity<DirectionalLightDesc>) {
    using namespace schema;
    return record("DirectionalLightDesc", defaulted("illuminance", &DirectionalLightDesc::illuminance));
}
constexpr auto describe(std::type_identity<SpotLightDesc>) {
    using namespace schema;
    return record("SpotLightDesc", defaulted("intensity", &SpotLightDesc::intensity),
                  defaulted("outer_angle", &SpotLightDesc::outer_angle),
                  defaulted("inner_angle", &SpotLightDesc::inner_angle), defaulted("range", &SpotLightDesc::range),
                  defaulted("shadow_map_near_z", &SpotLightDesc::shadow_map_near_z));
}
constexpr auto describe(std::type_identity<PointLightDesc>) {
    using namespace schema;
    return record("PointLightDesc", defaulted("intensity", &PointLightDesc::intensity),
                  defaulted("radius", &PointLightDesc::radius), defaulted("range", &PointLightDesc::range),
                  defaulted("shadow_map_near_z", &PointLightDesc::shadow_map_near_z));
}
constexpr auto describe(std::type_identity<RectLightDesc>) {
    using namespace schema;
    return record("RectLightDesc", defaulted("intensity", &RectLightDesc::intensity),
                  defaulted("normalize", &RectLightDesc::normalize), defaulted("width", &RectLightDesc::width),
                  defaulted("height", &RectLightDesc::height), defaulted("width_axis", &RectLightDesc::width_axis),
                  defaulted("height_axis", &RectLightDesc::height_axis), defaulted("range", &RectLightDesc::range),
                  defaulted("shadow_map_near_z", &RectLightDesc::shadow_map_near_z));
}
constexpr auto describe(std::type_identity<LightType>) {
    using namespace schema;
    // The names carry no type, so only their position ties them to the alternatives of LightType:
    // the second, "Spot", stands for SpotLightDesc. Reorder both lists together.
    return variant_enum("LightType", newtype("Directional"), newtype("Spot"), newtype("Point"), newtype("Rect"));
}
constexpr auto describe(std::type_identity<TrackMode>) {
    using namespace schema;
    return variant_enum("TrackMode", unit("Fixed"), unit("Track"), newtype("TargetBody"));
}
constexpr auto describe(std::type_identity<Light>) {
    using namespace schema;
    // The strings are the spelling used outside C++, including the trailing underscore of "type_";
    // renaming a member leaves them as they are, while editing one changes the format.
    return record("Light", defaulted("name", &Light::name), defaulted("type_", &Light::type_),
                  defaulted("position", &Light::position), defaulted("direction", &Light::direction),
                  defaulted("cast_shadows", &Light::cast_shadows), defaulted("color", &Light::color),
                  defaulted("mode", &Light::mode));
}

// The light's name and, in TargetBody mode, the target body's name.
void modify_name_with_kind(Light& light, NameKind kind, std::string_view affix, bool skip_assets);

}  // namespace korvane_scene_descriptor::visuals
