// <light> into a scene light: its kind, intensity in the light's own unit
// (4π times a given spot or point intensity), pose and tracking.

#include <cmath>

#include "mjcf2kvr/compile.hpp"
#include "velor_log/log.hpp"

namespace mjcf2kvr::compile {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace model = vazo_vivaru::model;

// Builds one scene light and has no way to fail: missing attributes get defaults, and tracking
// modes without support fall back with a warning. compile_light first decides whether the light is
// directional, because both the intensity and the kind depend on it, and then fills in pose,
// colour and the result of track_mode.
inline constexpr const char kLogTarget[] = "mjcf2kvr::compile::body::light";
constexpr float kPi = 3.1415927f;

kvr::visuals::TrackMode track_mode(const std::optional<model::TrackMode>& mode,
                                   const std::optional<std::string>& target) {
    namespace tm = kvr::visuals::track_mode;
    switch (mode.value_or(model::TrackMode::Fixed)) {
        case model::TrackMode::Fixed:
            return tm::Fixed{};
        case model::TrackMode::Track:
            return tm::Track{};
        case model::TrackMode::TrackCom:
            velor_log::warn(kLogTarget, "TrackCom not supported yet. falling back to Track");
            return tm::Track{};
        case model::TrackMode::TargetBody:
            // A missing target becomes an empty name here instead of an error.
            return tm::TargetBody{target.value_or("")};
        case model::TrackMode::TargetBodyCom:
            velor_log::warn(kLogTarget, "TargetBodyCom not supported yet. falling back to TargetBody");
            return tm::TargetBody{target.value_or("")};
    }
    return tm::Fixed{};
}

}  // namespace

kvr::visuals::Light compile_light(const model::Light& light) {
    // Either attribute is enough, and the flag wins over the type: a light marked directional
    // stays so even if its type says Point.
    const bool directional = light.directional.value_or(false) || light.light_type == model::LightType::Directional;
    float intensity = light.intensity.value_or(0.0f);
    if (intensity == 0.0f) {
        // Zero counts as not given. The fallback is divided by the constant attenuation term, so 2
        // gives 1000000 / 2 = 500000 for a spot. The lower bound avoids dividing by zero and caps
        // the factor at about 100000.
        const float f = light.attenuation ? 1.0f / std::max((*light.attenuation)[0], 0.00001f) : 1.0f;
        intensity = (directional ? 10000.0f : 1000000.0f) * f;
    } else if (!directional) {
        // Only a given intensity is scaled, as the fallback is already in the light's own unit:
        // 100 becomes about 1257.
        intensity *= 4.0f * kPi;
    }
    kvr::visuals::Light out;
    out.name = light.name;
    if (directional) {
        out.type_ = kvr::visuals::DirectionalLightDesc{intensity};
    } else if (light.light_type == model::LightType::Point) {
        out.type_ = kvr::visuals::PointLightDesc{intensity, light.bulbradius.value_or(0.02f),
                                                 light.range.value_or(10.0f), light.nearz.value_or(0.1f)};
    } else {
        // Every type other than directional and point ends up here, including a light with no
        // type.
        out.type_ =
            kvr::visuals::SpotLightDesc{intensity, light.cutoff.value_or(45.0f), light.innerangle.value_or(35.0f),
                                        light.range.value_or(10.0f), light.nearz.value_or(0.1f)};
    }
    out.position = vec3(light.pos.value_or(std::array<float, 3>{}));
    out.direction = vec3(light.dir.value_or(std::array<float, 3>{0.0f, 0.0f, -1.0f}));
    out.color = light.diffuse.value_or(std::array<float, 3>{0.7f, 0.7f, 0.7f});
    out.cast_shadows = light.castshadow.value_or(true);
    out.mode = track_mode(light.mode, light.target);
    return out;
}

}  // namespace mjcf2kvr::compile
