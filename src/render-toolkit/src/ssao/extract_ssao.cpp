/*
 * Gathers the ambient occlusion settings of active cameras that have a projection, keyed by camera
 * entity, and leaves out multisampled ones with an error in the log.
 */
#include "render_toolkit/ssao/extract_ssao.hpp"

#include <fmt/format.h>

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/camera.hpp"
#include "velor_log/log.hpp"

namespace render_toolkit::ssao {

// Both 0 and 1 give "Off", while 4 gives "Sample4".
std::string msaa_name(uint32_t samples) { return samples <= 1 ? "Off" : fmt::format("Sample{}", samples); }

std::unordered_map<velor_app::Entity, ScreenSpaceAmbientOcclusion> extract_ssao_settings(const velor_app::World& main) {
    std::unordered_map<velor_app::Entity, ScreenSpaceAmbientOcclusion> out;
    // Limits the error to one per call: with cameras at 4 and 8 samples, only the first one met is
    // reported.
    bool logged = false;
    for (const velor_app::Entity e : main.with<Camera, Projection, ScreenSpaceAmbientOcclusion>()) {
        if (!main.get<Camera>(e)->is_active) continue;
        const auto* view = main.get<app::ViewSettings>(e);
        // A camera without ViewSettings counts as single-sampled and is kept.
        const uint32_t samples = view != nullptr ? view->msaa : 1;
        if (samples > 1) {
            // The cameras after it keep theirs: only a multisampled camera goes without.
            if (!logged) velor_log::error(kSsaoTarget, fmt::runtime(kSsaoNeedsMsaaOff), msaa_name(samples));
            logged = true;
            continue;
        }
        out.emplace(e, *main.get<ScreenSpaceAmbientOcclusion>(e));
    }
    return out;
}

}  // namespace render_toolkit::ssao
