// <visual>, <statistic> and <extension>: repeated sections folded into one
// (a later attribute wins, lists join), then the viewer settings, the free
// camera, the scene statistic and the plug-in declarations.

#include <algorithm>
#include <tuple>

#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/model/merge.hpp"

namespace mjcf2kvr::compile {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace model = vazo_vivaru::model;

// Needs at least one section, as front() of an empty vector is undefined; compile_statistic checks
// for that first. Each section is copied before it is merged, which leaves the input untouched.
template <class Section>
Section folded(const std::vector<Section>& sections) {
    Section out = sections.front();
    for (std::size_t i = 1; i < sections.size(); ++i) {
        (void)model::merge(out, Section(sections[i]), velor_utils::merge::MergeStrategy::Overwrite);
    }
    return out;
}

// The tuple holds references into its argument, so it must be compared while that object lives. A
// setting added to Ssgi has to be listed here as well, or a section that changes just that setting
// would count as unwritten.
auto fields(const model::Ssgi& s) {
    return std::tie(s.active, s.resolution_scale, s.ray_count, s.step_count, s.thickness, s.intensity,
                    s.gi_denoise_offset, s.r_ray_count, s.r_denoise_offset);
}

// The reader fills unwritten children with their defaults, so a child is taken
// from a later section only where that section wrote it (it has a source
// position, or differs from the default where the reader keeps none); an
// included file's <visual> then changes only what it writes.
model::Visual fold_visual(const std::vector<model::Visual>& sections) {
    // With no sections at all the result is a default-constructed Visual, so compile_visual needs
    // no empty check.
    model::Visual out;
    const model::Ssgi default_ssgi;
    for (const model::Visual& v : sections) {
        // The child is taken whole: attributes the later section left out arrive with their
        // defaults and replace what an earlier section wrote.
        if (!v.head_light.info.empty()) out.head_light = v.head_light;
        if (!v.global.info.empty()) out.global = v.global;
        if (!v.quality.info.empty()) {
            // These two are optionals and fold one by one, so one section can set the directional
            // size and another the point size and both survive.
            if (v.quality.dir_shadow_size) out.quality.dir_shadow_size = v.quality.dir_shadow_size;
            if (v.quality.point_shadow_size) out.quality.point_shadow_size = v.quality.point_shadow_size;
        }
        if (!v.map.info.empty()) out.map = v.map;
        if (!v.rgba.info.empty()) out.rgba = v.rgba;
        // Probes add up over the sections in document order; none replaces another.
        out.probes.insert(out.probes.end(), v.probes.begin(), v.probes.end());
        // A later section can replace active settings with its own active ones but cannot switch
        // them off.
        if (v.ssao.active) out.ssao = v.ssao;
        // A section that spells out the default values looks the same as one that says nothing, so
        // it does not reset an earlier one. The same holds for a tone mapping of none below.
        if (fields(v.ssgi) != fields(default_ssgi)) out.ssgi = v.ssgi;
        if (v.tonemapping.method != model::ToneMappingMethod::None) out.tonemapping = v.tonemapping;
    }
    return out;
}

// Brings values outside the renderer settings' ranges back without a message: 100 rays become 16,
// and 8 reflection rays become 32.
kvr::visuals::SsgiSettings compile_ssgi(const model::Ssgi& s) {
    kvr::visuals::SsgiSettings out;
    out.active = s.active;
    // The scale must be one of these four, so it is looked up, not clamped: 3 lies inside the
    // range but still falls back to 2.
    const std::uint32_t scales[] = {1, 2, 4, 8};
    out.resolution_scale = std::find(std::begin(scales), std::end(scales), s.resolution_scale) != std::end(scales)
                               ? s.resolution_scale
                               : 2;
    out.ray_count = std::clamp<std::uint32_t>(s.ray_count, 1, 16);
    out.step_count = std::clamp<std::uint32_t>(s.step_count, 1, 64);
    out.thickness = std::clamp(s.thickness, 0.0f, 10.0f);
    out.intensity = std::clamp(s.intensity, 0.0f, 16.0f);
    // Unsigned, so the lower bound of 0 needs no test.
    out.gi_denoise_offset = std::min<std::uint32_t>(s.gi_denoise_offset, 3);
    out.r_ray_count = std::clamp<std::uint32_t>(s.r_ray_count, 32, 512);
    out.r_denoise_offset = std::min<std::uint32_t>(s.r_denoise_offset, 3);
    return out;
}

}  // namespace

// Folds the sections first and reads only the folded result, so what is written below does not
// depend on how many <visual> elements there were. It has no failure path: values out of range are
// clamped or replaced.
std::pair<kvr::visuals::Visual, kvr::visuals::FreeCamera> compile_visual(const std::vector<model::Visual>& sections) {
    const model::Visual v = fold_visual(sections);
    kvr::visuals::Visual out;
    for (const model::Probe& p : v.probes) {
        out.probes.push_back({p.texture, p.position.value_or(std::array<float, 3>{0, 0, 0}),
                              p.scale.value_or(std::array<float, 3>{1, 1, 1})});
    }
    // With the headlight off, its written colours are dropped for fixed dim ones, 0.1 ambient and
    // 0.4 diffuse, so the scene does not go black.
    const bool headlight = v.head_light.active != 0;
    out.ambient_light = {1000.0f, headlight ? v.head_light.ambient : std::array<float, 3>{0.1f, 0.1f, 0.1f}};
    out.head_light = {1000.0f, headlight ? v.head_light.diffuse : std::array<float, 3>{0.4f, 0.4f, 0.4f}};
    out.fog_color = v.rgba.fog;
    out.joint_color = v.rgba.joint;
    out.bv_color = v.rgba.bv;
    out.contact_force_color = v.rgba.contact_force;
    out.haze = v.rgba.haze;
    out.fog_start = v.map.fogstart;
    out.fog_end = v.map.fogend;
    out.z_near = v.map.z_near;
    out.z_far = v.map.z_far;
    out.env_map_intensity = v.map.env_map_intensity;
    out.dir_shadow_size = v.quality.dir_shadow_size.value_or(1024);
    out.point_shadow_size = v.quality.point_shadow_size.value_or(512);
    // Global illumination includes its own occlusion term.
    out.ssao = v.ssao.active && !v.ssgi.active;
    out.ssgi = compile_ssgi(v.ssgi);
    out.oit = false;
    out.no_frustum_cull = v.global.no_frustum_cull;
    out.disable_near_clip = v.global.disable_near_clip;
    // Methods other than Aces fall back to none without a warning.
    out.tonemapping.method = v.tonemapping.method == model::ToneMappingMethod::Aces
                                 ? kvr::visuals::ToneMappingMethod::Aces
                                 : kvr::visuals::ToneMappingMethod::None_;
    out.sensor.lidar_point_cloud = {3.0f, 50.0f};
    const kvr::visuals::FreeCamera camera{v.global.orthographic, v.global.fovy, v.global.azimuth, v.global.elevation};
    return {std::move(out), camera};
}

// Reads one face role per character, in order, and is case-sensitive: ".U" gives Ignore then Up,
// while "u" gives Unsupported. The length is not compared with the grid size.
std::vector<kvr::visuals::SkyboxLayout> convert_skybox_layout(std::string_view text) {
    using L = kvr::visuals::SkyboxLayout;
    std::vector<L> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // One role per character: the continuation bytes of a longer UTF-8
        // character add none.
        if ((c & 0xC0) == 0x80) continue;
        switch (c) {
            case 'R':
                out.push_back(L::Right);
                break;
            case 'L':
                out.push_back(L::Left);
                break;
            case 'U':
                out.push_back(L::Up);
                break;
            case 'D':
                out.push_back(L::Down);
                break;
            case 'F':
                out.push_back(L::Front);
                break;
            case 'B':
                out.push_back(L::Back);
                break;
            case '.':
                out.push_back(L::Ignore);
                break;
            default:
                // Keeps the entry so that later ones stay at their grid position. A two-byte
                // character such as é adds one entry here, for its first byte; the second is
                // skipped above.
                out.push_back(L::Unsupported);
        }
    }
    return out;
}

kvr::others::SceneStatistic compile_statistic(const std::vector<model::SceneStatistic>& sections) {
    kvr::others::SceneStatistic out;
    // folded() reads the first section, so an empty list has to leave before it.
    if (sections.empty()) return out;
    const model::SceneStatistic s = folded(sections);
    // The model has one extent for the whole scene, and the scene wants one per axis: 2 becomes
    // {2, 2, 2}. Unwritten, it stays at the default.
    if (s.extent) out.extent = std::array<float, 3>{*s.extent, *s.extent, *s.extent};
    out.center = s.center;
    return out;
}

// Plug-ins are keyed by name across all sections, while instances stay a list in written order, in
// which equal names are not merged.
kvr::extension::Extension compile_extension(const std::vector<model::Extension>& sections) {
    kvr::extension::Extension out;
    for (const model::Extension& section : sections) {
        for (const model::PluginDeclear& declared : section.plugin) {
            kvr::extension::Plugin plugin{declared.plugin, {}};
            for (const model::PluginInstance& instance : declared.instance) {
                kvr::extension::PluginInstance compiled{instance.name, {}};
                // Of two entries with the same key, the later value stays.
                for (const model::PluginConfig& c : instance.config) compiled.config.insert_or_assign(c.key, c.value);
                plugin.instances.push_back(std::move(compiled));
            }
            // A later declaration of the same plug-in replaces the earlier one whole.
            out.plugins.insert_or_assign(declared.plugin, std::move(plugin));
        }
    }
    return out;
}

}  // namespace mjcf2kvr::compile
