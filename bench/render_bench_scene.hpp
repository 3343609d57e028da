/*
 * Builds one lit scene together with the device and renderer that own its resources, and hands the
 * same instance to each caller. Setup runs in dependency order: the device, the renderer on it,
 * then the meshes and materials, whose ids go into the frame's instances. The frame is therefore
 * only meaningful to the renderer stored beside it. A caller copies the frame to vary it and pairs
 * it with a view from scene_view().
 */
#pragma once
// The renderer benchmarks' scene: 100 lit geometries on a ground plane under
// a shadowed sun and two point lights, built once on the machine's device.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "velor_gpu/device.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/renderer.hpp"

namespace render_bench {

using velor_pbr::Vec3;

struct Bench {
    // Members are destroyed in reverse order, so the renderer goes before the device it was
    // created on.
    std::unique_ptr<velor_gpu::Device> device;
    std::unique_ptr<velor_pbr::Renderer> renderer;
    velor_pbr::Frame frame;
};

inline Bench& bench() {
    // The static's initializer runs on the first call only, so a benchmark that calls this before
    // its timing loop keeps setup out of the measurement.
    static Bench b = [] {
        Bench out;
        auto device = velor_gpu::Device::create();
        if (!device) {
            std::fprintf(stderr, "%s\n", device.error().c_str());
            std::exit(1);
        }
        out.device = std::move(*device);
        out.renderer = std::move(*velor_pbr::Renderer::create(*out.device));
        velor_pbr::Renderer& r = *out.renderer;
        const velor_pbr::MeshId shapes[] = {*r.add_mesh(velor_pbr::box_mesh(0.2f, 0.2f, 0.2f)),
                                            *r.add_mesh(velor_pbr::sphere_mesh(0.2f)),
                                            *r.add_mesh(velor_pbr::capsule_mesh(0.12f, 0.15f))};
        const velor_pbr::MeshId ground = *r.add_mesh(velor_pbr::plane_mesh(6.0f, 6.0f));
        const velor_pbr::MaterialId grey = *r.add_material({.base_color = {0.5f, 0.5f, 0.5f, 1.0f}});
        velor_pbr::MaterialId colours[4];
        // The four materials step evenly: i = 3 gives base colour (0.8, 0.35, 0.3), metallic 0.75
        // and roughness 0.75.
        for (int i = 0; i < 4; ++i) {
            colours[i] = *r.add_material({.base_color = {0.2f + 0.2f * i, 0.8f - 0.15f * i, 0.3f, 1.0f},
                                          .metallic = 0.25f * i, .perceptual_roughness = 0.3f + 0.15f * i});
        }
        out.frame.instances.push_back({ground, grey});
        // A 10 by 10 grid at unit spacing, centred on the origin. For i = 37 the position is (2.5,
        // -1.5, 0.3), the shape is 37 % 3 = 1, the sphere, and the colour is 37 % 4 = 1.
        for (int i = 0; i < 100; ++i) {
            const Vec3 at{{-4.5f + static_cast<float>(i % 10), -4.5f + static_cast<float>(i / 10), 0.3f}};
            const auto spin = velor_pbr::Quat::from_axis_angle(Vec3{{0.0f, 0.0f, 1.0f}}, 0.37f * static_cast<float>(i));
            out.frame.instances.push_back({shapes[i % 3], colours[i % 4], velor_pbr::compose(at, spin)});
        }
        // The sun must stay the first light, because BM_Render switches shadows through lights[0].
        const Vec3 sun{{0.4f, 0.3f, -1.0f}};
        out.frame.lights.push_back({.intensity = 3.0f, .direction = (1.0f / korvane_math::norm(sun)) * sun,
                                    .shadows = true});
        out.frame.lights.push_back({.kind = velor_pbr::LightKind::Point, .color = {1.0f, 0.8f, 0.6f},
                                    .intensity = 200.0f, .position = Vec3{{-2.0f, -1.0f, 1.5f}}, .range = 8.0f});
        out.frame.lights.push_back({.kind = velor_pbr::LightKind::Point, .color = {0.6f, 0.8f, 1.0f},
                                    .intensity = 200.0f, .position = Vec3{{2.5f, 2.0f, 1.2f}}, .range = 8.0f});
        out.frame.ambient = {{1.0f, 1.0f, 1.0f}, 0.1f};
        return out;
    }();
    return b;
}

// The camera that frames the scene.
inline velor_pbr::View scene_view(uint32_t width, uint32_t height) {
    velor_pbr::View view;
    view.width = width;
    view.height = height;
    // The tilt of 0.98 rad is close to atan(9 / 6) = 0.983, the angle between straight down and
    // the line from this position to the origin.
    view.camera.position = Vec3{{0.0f, -9.0f, 6.0f}};
    view.camera.rotation = velor_pbr::Quat::from_axis_angle(Vec3{{1.0f, 0.0f, 0.0f}}, 0.98f);
    return view;
}

}  // namespace render_bench
