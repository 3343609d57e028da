// A window on a few lit shapes to try the camera and selection by hand.
//
//     interaction-demo [--frames N] [--screenshot out.png]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "render_toolkit/window/viewer.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_utils/command_line.hpp"

constexpr const char* kUsage =
    "usage: interaction-demo [--frames N] [--screenshot out.png]\n"
    "A window on a few lit shapes: drag to orbit and pan, W/A/S/D/E/Q fly, click selects, F focuses, C settings.\n"
    "--frames N ends it after N frames; --screenshot writes the last frame to a PNG.\n";

int main(int argc, char** argv) {
    if (velor_utils::command_line::asks_for_help(argc, argv)) return velor_utils::command_line::print_usage(kUsage);
    render_toolkit::window::ViewerOptions options;
    options.title = "interaction-demo: drag to orbit and pan, W/A/S/D/E/Q fly, click selects, F focuses, C settings";
    // Both options take the next argument as their value through ++i. An option that comes last
    // has no value, fails the i + 1 < argc test and ends in the usage branch. A repeated option
    // overwrites the earlier value.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(argv[++i], &end, 10);
            // strtoul leaves end at the first character it can't use, so "12x" stops at the x and
            // is refused. Text without digits gives 0 and is refused too.
            if (*end != '\0' || n == 0) {
                std::fprintf(stderr, "interaction-demo: --frames needs a positive count\n");
                return 1;
            }
            options.frames = uint32_t(n);
        } else if (arg == "--screenshot" && i + 1 < argc) {
            options.screenshot = argv[++i];
        } else {
            std::fputs(kUsage, stderr);
            return 1;
        }
    }
    using render_toolkit::Vec3;
    render_toolkit::window::ViewerScene scene;
    // Meshes and materials are listed in the same order, so one index serves for both: 0 is the
    // ground, 1 to 3 the shapes.
    scene.meshes = {velor_pbr::plane_mesh(4.0f, 4.0f), velor_pbr::box_mesh(0.3f, 0.3f, 0.3f),
                    velor_pbr::sphere_mesh(0.3f), velor_pbr::capsule_mesh(0.2f, 0.25f)};
    scene.materials = {{.base_color = {0.45f, 0.45f, 0.45f, 1.0f}}, {.base_color = {0.8f, 0.2f, 0.15f, 1.0f}},
                       {.base_color = {0.15f, 0.3f, 0.85f, 1.0f}}, {.base_color = {0.85f, 0.7f, 0.2f, 1.0f}}};
    // The renderer's frame is z up; the camera orbits about +Y, so the ground stands as the XZ plane.
    const render_toolkit::Quat flat = render_toolkit::Quat::from_axis_angle(Vec3::unit(0), -1.5707964f);
    scene.objects.push_back({0, 0, {Vec3{{0.0f, -0.3f, 0.0f}}, flat}});
    // i = 0, 1, 2 places shapes 1, 2, 3 at x = -1, 0, 1, with their origins 0.3 above the ground.
    for (int i = 0; i < 3; ++i) {
        scene.objects.push_back({uint32_t(1 + i), uint32_t(1 + i), {Vec3{{-1.0f + float(i), 0.0f, 0.0f}}}});
    }
    velor_pbr::Light sun;
    sun.direction = Vec3{{-0.3f, -1.0f, -0.4f}};
    sun.intensity = 20000.0f;
    scene.lights.push_back(sun);
    scene.ambient = {{1.0f, 1.0f, 1.0f}, 3000.0f};
    // The reciprocal of the sun's intensity, so sunlight scales to 1 and the ambient 3000 to 0.15.
    // Change it together with the intensity.
    scene.exposure = 1.0f / 20000.0f;
    scene.radius = 4.0f;
    auto run = render_toolkit::window::run_viewer(scene, options);
    if (!run) {
        std::fprintf(stderr, "interaction-demo: %s\n", run.error().c_str());
        return 1;
    }
    return 0;
}
