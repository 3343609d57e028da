/*
 * Draws a panel that edits the render settings of the running world and loads keyframes. One pass
 * goes through lights, view ranges and geometry groups, screen-space effects and the keyframe row,
 * in that order. The widgets for ranges, groups and effects edit the shared VisualConfig in place,
 * and when one reports a change the new values are passed on to the world, such as to the
 * components that hold the occlusion settings. Light widgets write to the light components or the
 * environment resources instead. Some resources are optional and their section is then left out,
 * but KeyframeConfig must exist.
 */
#include "dazoduda/ui/scenes_view.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "dazoduda/visual/render_config.hpp"
#include "dazoduda/visual/system_camera.hpp"
#include "dazoduda/visual/visibility_ranges.hpp"
#include "korvane_editor/add_panel.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/render_utils/render_layers.hpp"
#include "render_toolkit/ssao/ssao_settings.hpp"
#include "render_toolkit/visual/visual_config.hpp"
#include "velor_app/render/components.hpp"
#include "velor_app/render/simple_env.hpp"
#include "velor_image/srgb.hpp"
#include "velor_pbr/render_layers.hpp"
#include "velor_utils/fatal.hpp"

namespace dazoduda::ui::scenes {

namespace {

// Resolution divisors in the order the combo shows them. Each needs its own case in
// ssgi_resolution_text, or it would be listed as "None".
constexpr std::array<uint32_t, 4> kDivisors{1, 2, 4, 8};
constexpr float kGroupToggleWidth = 80.0f;

// ImGui's slider works on int, so the value goes through a copy and is written back only on a
// change. AlwaysClamp holds typed input to min..max as well, which keeps the cast back to unsigned
// from seeing a negative number.
bool uint_slider(const char* label, uint32_t& value, uint32_t min, uint32_t max) {
    ImGui::TextUnformatted(label);
    // The sliders share the hidden label "##slider"; the pushed label is what gives each its own
    // id.
    ImGui::PushID(label);
    int v = static_cast<int>(value);
    const bool changed = ImGui::SliderInt("##slider", &v, static_cast<int>(min), static_cast<int>(max), "%d",
                                          ImGuiSliderFlags_AlwaysClamp);
    if (changed) value = static_cast<uint32_t>(v);
    ImGui::PopID();
    return changed;
}

bool float_slider(const char* label, float& value, float min, float max) {
    ImGui::TextUnformatted(label);
    ImGui::PushID(label);
    const bool changed = ImGui::SliderFloat("##slider", &value, min, max, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopID();
    return changed;
}

// The first light's slider; a change carries over to every other one.
// Returns the new intensity when it changed.
std::optional<float> env_map_lights(velor_app::World& world) {
    using velor_app::render::EnvironmentMapLight;
    const auto lights = world.with<EnvironmentMapLight>();
    if (lights.empty()) return std::nullopt;
    // The first light stands for the whole group. Lights with other intensities keep them until
    // the slider is moved.
    float intensity = world.get<EnvironmentMapLight>(lights.front())->intensity;
    ImGui::PushID("env_map");
    const bool changed =
        ImGui::SliderFloat("##intensity", &intensity, 0.0f, 10000.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopID();
    if (!changed) return std::nullopt;
    for (const velor_app::Entity e : lights) world.get_mut<EnvironmentMapLight>(e)->intensity = intensity;
    return intensity;
}

// "Head Light" over the illuminance of the one directional head light; none or several: nothing.
void head_light(velor_app::World& world) {
    using render_toolkit::app::Light3d;
    const auto lights = world.with<Light3d, visual::CameraHeadLight>();
    if (lights.size() != 1 || world.get<Light3d>(lights.front())->light.kind != velor_pbr::LightKind::Directional) {
        return;
    }
    // Read through const access; the mutable component is fetched only after the slider has moved.
    float illuminance = world.get<Light3d>(lights.front())->light.intensity;
    ImGui::TextUnformatted("Head Light");
    ImGui::SameLine();
    if (ImGui::SliderFloat("##head_light", &illuminance, 0.0f, 10000.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp)) {
        world.get_mut<Light3d>(lights.front())->light.intensity = illuminance;
    }
}

// The global ambient light: its linear colour and brightness, written back every frame.
void global_ambient(velor_app::World& world) {
    auto* ambient = world.resource_mut<render_toolkit::app::AmbientLight>();
    if (ambient == nullptr) return;
    // The picker shows and edits the linear values as they are, without the sRGB conversion that
    // draw_lights does for the simple environment's colour.
    std::array<float, 3> linear = ambient->ambient.color;
    ImGui::TextUnformatted("Ambient");
    ImGui::SameLine();
    ImGui::ColorEdit3("##global_ambient", linear.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
    ImGui::SameLine();
    ImGui::SliderFloat("##ambient_brightness", &ambient->ambient.brightness, 0.0f, 10000.0f, "%.3f",
                       ImGuiSliderFlags_AlwaysClamp);
    ambient->ambient.color = linear;
}

// Has two modes. Without an enabled simple environment it offers the global ambient light, the
// head light and, if such lights exist, the environment map intensity. With one, the ambient
// swatch edits the environment's own colour, and the intensity slider updates both the map lights
// and the config.
void draw_lights(velor_app::World& world) {
    auto* env = world.resource<velor_app::render::SimpleEnvConfig>();
    if (env == nullptr || !env->enabled) {
        global_ambient(world);
        head_light(world);
        if (!world.with<velor_app::render::EnvironmentMapLight>().empty()) {
            ImGui::TextUnformatted("Env Map Intensity");
            env_map_lights(world);
        }
        return;
    }
    std::array<float, 3> srgb{};
    // The stored colour is linear while this picker works on sRGB values, so it is converted for
    // display and converted back after an edit.
    for (size_t i = 0; i < 3; ++i) srgb[i] = linear_to_srgb(env->color[i]);
    ImGui::TextUnformatted("Ambient");
    ImGui::SameLine();
    if (ImGui::ColorEdit3("##ambient", srgb.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
        auto* edited = world.resource_mut<velor_app::render::SimpleEnvConfig>();
        edited->color = ambient_from_srgb8(srgb);
        if (const auto* modified = world.resource<velor_app::render::SimpleEnvModified>()) {
            modified->flag.mark_modified();
        }
    }
    if (const auto intensity = env_map_lights(world)) {
        // Keeps the config's intensity equal to the one just given to the lights.
        world.resource_mut<velor_app::render::SimpleEnvConfig>()->intensity = *intensity;
    }
    head_light(world);
}

// A slider over a range's end v; the range becomes max(v - 1, 0)..v. True when moved.
bool view_range_slider(const char* label, render_toolkit::visual::ViewRange& range, float min, float max) {
    ImGui::TextUnformatted(label);
    ImGui::PushID(label);
    float v = range.end;
    const bool changed = ImGui::SliderFloat("##view", &v, min, max, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopID();
    // Assigned even if the slider was not moved, so the start always follows from the end. The
    // return value still reports only real moves.
    range = view_range_ending_at(v);
    return changed;
}

void draw_view_ranges_and_groups(velor_app::World& world, render_toolkit::visual::VisualConfig& config) {
    // start_view is optional; without it the && skips the slider, and nothing is drawn for it.
    bool moved = config.start_view && view_range_slider("Start View", *config.start_view, 0.01f, 5.0f);
    // Uses |= and not ||, because || would skip the call, and the End View slider with it, in a
    // frame where Start View moved.
    moved |= view_range_slider("End View", config.end_view, 5.0f, 200.0f);
    if (moved) dazoduda::visual::set_visibility_ranges(world, config);
    ImGui::TextUnformatted(oit_label(config.oit_enabled).data());
    ImGui::TextUnformatted("Geometry Groups");
    std::array<bool, 4> shown{};
    // Bit g of the mask stands for group g: a mask of 5 (binary 0101) shows groups 0 and 2.
    for (uint32_t g = 0; g < 4; ++g) shown[g] = (config.geometry_group_mask >> g) & 1u;
    bool clicked = false;
    for (uint32_t g = 0; g < 4; ++g) {
        // Odd groups join the line of the even one before them, which gives two toggles per row.
        if (g % 2 == 1) ImGui::SameLine();
        const std::string label = fmt::format("Group {}", g);
        clicked |= ImGui::Selectable(label.c_str(), &shown[g], 0, ImVec2(kGroupToggleWidth, 0.0f));
    }
    if (!clicked) return;
    // The mask is rebuilt from the four toggles as a whole, then handed to the cameras so that
    // their render layers follow it.
    config.geometry_group_mask = group_mask(shown);
    render_toolkit::render_utils::update_cameras_render_layers(world, config.geometry_group_mask,
                                                               velor_pbr::kLayersPerWorld);
}

// Thickness and quality are edited in the config first. After a change both are copied to each
// entity with the occlusion component, so the two values always arrive together.
void draw_occlusion(velor_app::World& world, render_toolkit::visual::VisualConfig& config) {
    using render_toolkit::ssao::QualityKind;
    if (!config.ssao_enabled) {
        ImGui::TextUnformatted("SSAO: Off");
        return;
    }
    bool changed = float_slider("SSAO Thickness", config.ssao_thickness, 0.001f, 10.0f);
    ImGui::TextUnformatted("SSAO Quality");
    const std::string current(render_toolkit::ssao::quality_name(config.ssao_quality.kind));
    if (ImGui::BeginCombo("##ssao_quality", current.c_str())) {
        for (const QualityKind kind : {QualityKind::Low, QualityKind::Medium, QualityKind::High, QualityKind::Ultra}) {
            const std::string name(render_toolkit::ssao::quality_name(kind));
            if (ImGui::Selectable(name.c_str(), kind == config.ssao_quality.kind)) {
                config.ssao_quality = {kind};
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    if (!changed) return;
    using render_toolkit::ssao::ScreenSpaceAmbientOcclusion;
    for (const velor_app::Entity e : world.with<ScreenSpaceAmbientOcclusion>()) {
        auto* component = world.get_mut<ScreenSpaceAmbientOcclusion>(e);
        component->quality_level = config.ssao_quality;
        component->constant_object_thickness = config.ssao_thickness;
    }
}

// Occlusion comes first and does not depend on SSGI; the early return below skips just the SSGI
// and SSR controls.
void draw_effects(velor_app::World& world, render_toolkit::visual::VisualConfig& config) {
    draw_occlusion(world, config);
    if (!config.ssgi_enabled) {
        ImGui::TextUnformatted("SSGI: Off");
        return;
    }
    auto& ssgi = config.ssgi_settings;
    ImGui::Text("SSGI Resolution 1:%u", ssgi.resolution_scale);
    bool changed = false;
    // A scale that is not among the divisors shows as "None" until one is picked.
    if (ImGui::BeginCombo("##ssgi_resolution", ssgi_resolution_text(ssgi.resolution_scale).data())) {
        for (const uint32_t divisor : kDivisors) {
            if (ImGui::Selectable(ssgi_resolution_text(divisor).data(), divisor == ssgi.resolution_scale)) {
                ssgi.resolution_scale = divisor;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    // Each slider call stands on the right of |=, so it runs, and is drawn, whatever changed
    // before it. The settings are then copied once at the end, not once per slider.
    changed |= uint_slider("SSGI Rays", ssgi.num_ray, 1, 16);
    changed |= uint_slider("SSGI Steps", ssgi.num_step, 1, 64);
    changed |= float_slider("SSGI Thickness", ssgi.thickness, 0.0f, 10.0f);
    changed |= float_slider("SSGI Intensity", ssgi.intensity, 0.0f, 16.0f);
    changed |= uint_slider("SSGI Denoise Offset", ssgi.gi_denoise_offset, 0, 3);
    changed |= uint_slider("SSR Steps", ssgi.r_num_step, 32, 512);
    changed |= uint_slider("SSR Denoise Offset", ssgi.r_denoise_offset, 0, 3);
    if (changed) visual::copy_ssgi_settings(world, ssgi);
}

}  // namespace

float linear_to_srgb(float c) { return velor_image::linear_to_srgb(c); }

float srgb_to_linear(float c) { return velor_image::srgb_to_linear(c); }

// Rounds each channel to the 8-bit step it stands for before converting it to linear, and sets
// alpha to 1. A channel of 0.5 becomes 127.5, rounds to 128, and 128/255 gives about 0.216 in
// linear light. Values outside 0..1 are clamped first.
std::array<float, 4> ambient_from_srgb8(const std::array<float, 3>& srgb) {
    std::array<float, 4> out{0.0f, 0.0f, 0.0f, 1.0f};
    for (size_t i = 0; i < 3; ++i) {
        // The colour button's 8-bit channel, as the user picked it.
        const float byte = std::round(std::clamp(srgb[i], 0.0f, 1.0f) * 255.0f);
        out[i] = srgb_to_linear(byte / 255.0f);
    }
    return out;
}

// The range is one unit long and cannot start below zero: 5 gives 4..5, while 0.5 gives 0..0.5.
render_toolkit::visual::ViewRange view_range_ending_at(float v) { return {std::max(v - 1.0f, 0.0f), v}; }

// Packs the toggles with group 0 in the lowest bit: groups 0 and 2 shown gives 1 + 4 = 5. Bits
// above the fourth are zero.
uint32_t group_mask(const std::array<bool, 4>& shown) {
    uint32_t mask = 0;
    for (uint32_t g = 0; g < 4; ++g) mask |= uint32_t(shown[g]) << g;
    return mask;
}

std::string_view oit_label(bool enabled) { return enabled ? "OIT: On" : "OIT: Off"; }

// Returns views of string literals, which are null-terminated; the combo passes data() straight to
// ImGui and relies on that.
std::string_view ssgi_resolution_text(uint32_t divisor) {
    switch (divisor) {
        case 1: return "1:1";
        case 2: return "1:2";
        case 4: return "1:4";
        case 8: return "1:8";
        default: return "None";
    }
}

// draw_scenes treats a missing KeyframeConfig as fatal, so it is created here before the panel can
// be drawn.
void ScenesViewPlugin::build(velor_app::App& app) { app.world().init_resource<KeyframeConfig>(); }

void Scenes::on_register(velor_app::App& app) {
    korvane_editor::add_panel::register_add_panel<Scenes>(app, kTitle, false);
}

void Scenes::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    draw_scenes(context.world);
}

void draw_scenes(velor_app::World& world) {
    draw_lights(world);
    // Without a VisualConfig its two sections are skipped, but the lights and the keyframe row
    // still appear.
    if (auto* config = world.resource_mut<render_toolkit::visual::VisualConfig>()) {
        draw_view_ranges_and_groups(world, *config);
        draw_effects(world, *config);
    }

    KeyframeConfig* keyframes = world.resource_mut<KeyframeConfig>();
    if (keyframes == nullptr) velor_utils::fatal(kKeyframeConfigMissing);
    // Past this point there is at least one name, so falling back to index 0 below is a valid
    // access.
    if (keyframes->keyframe_names.empty()) return;
    // The click loads the keyframe chosen before this frame's combo.
    const uint64_t before = keyframes->selected;
    const bool load = ImGui::Button("Load key");
    ImGui::SameLine();
    ImGui::PushID("Keyframe names");
    // The stored index may lie past the end of the current list of names; the combo then shows the
    // first one.
    uint64_t selected = before < keyframes->keyframe_names.size() ? before : 0;
    if (ImGui::BeginCombo("##keyframe", keyframes->keyframe_names[selected].c_str())) {
        for (size_t i = 0; i < keyframes->keyframe_names.size(); ++i) {
            if (ImGui::Selectable(keyframes->keyframe_names[i].c_str(), i == selected)) selected = i;
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    keyframes->selected = selected;
    // Triggered after the last use of the keyframes pointer, so a handler that changes the
    // resource cannot disturb this function.
    if (load) world.trigger(LoadKeyframeEvent{before});
}

}  // namespace dazoduda::ui::scenes
