#pragma once
// Which debug drawings are on, with their colours and sizes: one resource,
// every switch off at start, read by the drawing every frame.

#include <array>

namespace dazoduda::gizmos {

struct GizmosSettings {
    std::array<float, 4> joint_color{1.0f, 1.0f, 0.0f, 1.0f};            // sRGBA
    std::array<float, 4> bounding_volume_color{0.0f, 1.0f, 1.0f, 1.0f};  // sRGBA
    std::array<float, 4> contact_color{0.0f, 0.0f, 1.0f, 1.0f};          // sRGBA
    std::array<float, 4> frustum_color{0.0f, 1.0f, 1.0f, 1.0f};          // sRGBA
    float contact_scale = 0.1f;
    float joint_size = 1.0f;
    std::array<float, 3> dynamic_collider_color{0.0f, 0.5019608f, 0.0f};  // RGB
    std::array<float, 3> static_collider_color{0.991f, 0.199f, 0.292f};   // RGB
    float frustum_scale = 1.0f;
    bool draw_axes = false;
    bool draw_dynamic_colliders = false;
    bool draw_static_colliders = false;
    bool draw_convex_hulls = false;
    bool draw_joints = false;
    bool draw_hierarchy = false;
    bool draw_contacts = false;
    bool draw_init_bound = false;
    bool draw_collider_aabbs = false;
    bool draw_bounding_volumes = false;
    bool draw_bvh = false;
    bool draw_bp_grid = false;
    bool draw_velocity = false;
    bool draw_sites = false;
    bool draw_camera_frustums = false;
};

}  // namespace dazoduda::gizmos
