// Renders a scene file's worlds offscreen into a PNG, side by side.
//
//     render-scene <scene file> <out.png> [--worlds N] [--width W] [--height H] [--msaa 1|4] [--camera NAME]
//
// Without --camera the free camera shows every world; with it, each world's
// own camera of that name renders one tile of a grid.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "render_toolkit/io/scene_texture_table.hpp"
#include "velor_gpu/device.hpp"
#include "velor_log/runtime.hpp"
#include "velor_pbr/png_file.hpp"
#include "tool_setup.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "velorin_render/model_visuals.hpp"

namespace {

constexpr const char* kUsage =
    "usage: render-scene <scene file> <out.png> [--worlds N] [--width W] [--height H] [--msaa 1|4] [--camera NAME]\n";

// Images of one size side by side, columns across, rows down.
velor_pbr::RenderedImage tile(const std::vector<velor_pbr::RenderedImage>& images, uint32_t columns) {
    // The size is taken from the first image, so the list must not be empty and the others must
    // have the same size.
    const uint32_t w = images.front().width;
    const uint32_t h = images.front().height;
    // Rounds up: 5 images in 3 columns give (5 + 2) / 3 = 2 rows.
    const uint32_t rows = (static_cast<uint32_t>(images.size()) + columns - 1) / columns;
    // Filled with zeros, so cells without an image stay transparent black. size_t{w} keeps the
    // product from being computed in 32 bits.
    velor_pbr::RenderedImage out{w * columns, h * rows, std::vector<uint8_t>(size_t{w} * columns * h * rows * 4, 0)};
    for (size_t i = 0; i < images.size(); ++i) {
        // With 3 columns, image 4 lands in column 1, row 1, so it starts at (w, h).
        const size_t x0 = (i % columns) * w;
        const size_t y0 = (i / columns) * h;
        for (uint32_t y = 0; y < h; ++y) {
            // Copies one row at a time, because a row of the target is wider than a row of the
            // image. Offsets count pixels, times 4 bytes each.
            std::copy_n(images[i].rgba.begin() + static_cast<std::ptrdiff_t>(size_t{y} * w * 4), size_t{w} * 4,
                        out.rgba.begin() + static_cast<std::ptrdiff_t>(((y0 + y) * out.width + x0) * 4));
        }
    }
    return out;
}

// Returns the exit code, so that callers can report and leave in one statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "render-scene: %s\n", message.c_str());
    return 1;
}

}  // namespace

// Each step that can fail leaves through fail(). The PNG is written last, so an earlier failure
// leaves the output path untouched.
int main(int argc, char** argv) {
    (void)velor_log::runtime::initialize(velor_log::Level::Warn);
    velorin_render::tools::ToolArguments arguments;
    if (auto wrong = velorin_render::tools::parse_tool_arguments(argc, argv, {.msaa = true}, kUsage, arguments)) {
        return fail(*wrong);
    }
    // A structured binding must name every member in declaration order, so out is listed although
    // the output path here is positional[1]. A member added to ToolArguments has to be added here
    // too.
    const auto& [positional, camera, out, worlds, width, height, msaa] = arguments;
    if (positional.size() != 2) return fail(kUsage);

    velorin_render::tools::ToolScene scene;
    if (auto wrong = velorin_render::tools::open_scene(positional[0], scene)) return fail(*wrong);
    const velorin_core::model::Model& model = *scene.model;
    velor_gpu::Device& device = *scene.device;
    velor_pbr::Renderer& renderer = *scene.renderer;
    // Texture files beside the scene file, or where the loader resolved them.
    velorin_render::TextureTable textures;
    // A model without this set leaves the table empty, and the visuals are then created with no
    // textures.
    if (const auto* meshes = model.try_get<velorin_hl::model::mesh::MeshModelSet>()) {
        // Made absolute first, since a bare file name has an empty parent path.
        const std::filesystem::path directory = std::filesystem::absolute(positional[0]).parent_path();
        // A copy, because the model is const and the paths are rewritten below.
        auto named = meshes->textures;
        for (auto& [name, texture] : named) {
            auto* file = std::get_if<korvane_scene_descriptor::visuals::texture_source::File>(&texture.source);
            // Sources other than files give null and are skipped; absolute paths stay. For a scene
            // in /scenes, "grid.png" becomes "/scenes/grid.png".
            if (file != nullptr && std::filesystem::path(file->value).is_relative()) {
                file->value = (directory / file->value).string();
            }
        }
        const auto rooted = render_toolkit::io::rooted_textures(named);
        textures = render_toolkit::io::decode_scene_textures(rooted.textures, rooted.directory, worlds, renderer);
    }
    // The textures must be decoded by now, as the table is handed over here.
    auto visuals = velorin_render::ModelVisuals::create(model, renderer, {}, textures);
    if (!visuals) return fail(visuals.error());

    const auto states = velorin_render::tools::initial_worlds(model, worlds);
    // Needs at least one world, because the grid is laid out from the first world's state.
    const auto offsets = visuals->grid_offsets(states.front(), worlds);
    velor_pbr::Frame frame = visuals->frame(states, offsets);
    frame.environment = render_toolkit::io::scene_environment(model, textures);
    std::vector<velor_pbr::View> views;
    if (camera.empty()) {
        // One view covers all worlds, so a single image comes back and no tiling follows.
        views.push_back(visuals->system_view(frame, worlds, width, height));
        // The environment belongs to the frame but the skybox to a view, so it is set on the view
        // just added.
        views.back().skybox = render_toolkit::io::scene_skybox(model, textures);
    } else {
        // Takes the same offsets as the frame, so each camera moves along with the world it shows.
        auto scene_views = visuals->scene_views(states, offsets, camera, width, height);
        if (!scene_views) return fail(scene_views.error());
        views = std::move(*scene_views);
    }
    // Set here once for both branches, since neither call above takes the sample count.
    for (velor_pbr::View& view : views) view.msaa = msaa;
    auto images = renderer.render(frame, views);
    if (!images) return fail(images.error());
    // The smallest square grid that holds all images: 5 give 3 columns, which tile() fills in 2
    // rows.
    const uint32_t columns = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(images->size()))));
    const velor_pbr::RenderedImage image = images->size() == 1 ? images->front() : tile(*images, columns);
    if (auto written = velor_pbr::write_png(positional[1], image); !written) return fail(written.error());
    std::printf("render-scene: %u world(s), %zu instances, %zu lights on %s: %s (%ux%u)\n", worlds,
                frame.instances.size(), frame.lights.size(), std::string(device.name()).c_str(),
                positional[1].c_str(), image.width, image.height);
    return 0;
}
