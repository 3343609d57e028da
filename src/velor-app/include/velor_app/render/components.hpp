#pragma once
// The records the main world's environment-light code and the renderer
// share: the 3D camera marker, the image-based light a camera or a light
// probe carries, and
// the flag that one-shot GPU work waits behind in both worlds.

#include <array>
#include <atomic>

#include "velor_app/asset/handle.hpp"
#include "velor_image/image.hpp"

namespace velor_app::render {

using ImageHandle = asset::Handle<velor_image::ImageAsset>;

// A camera that renders the 3D scene (main world).
struct Camera3d {};

// Cube maps and intensity of a camera's image-based light; `rotation` is a
// quaternion (x, y, z, w).
struct EnvironmentMapLight {
    ImageHandle diffuse_map;
    ImageHandle specular_map;
    float intensity = 0.0f;
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
    bool affects_lightmapped_mesh_diffuse = true;
    bool operator==(const EnvironmentMapLight&) const = default;
};

// A cube image shown behind everything a camera sees; `brightness` as an
// environment light's intensity, `rotation` a quaternion (x, y, z, w).
struct Skybox {
    ImageHandle image;
    float brightness = 0.0f;
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
};

// A local light probe (main world): its EnvironmentMapLight lights what lies
// in its volume, the cube from -0.5 to 0.5 on each axis of its Transform.
struct LightProbe {};

// "Work may be waiting": raised and lowered through shared access.
class ModifiedFlag {
public:
    explicit ModifiedFlag(bool raised = false) : raised_(raised) {}
    ModifiedFlag(ModifiedFlag&& other) noexcept : raised_(other.raised_.load(std::memory_order_relaxed)) {}
    ModifiedFlag& operator=(ModifiedFlag&& other) noexcept {
        raised_.store(other.raised_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    void mark_modified() const { raised_.store(true, std::memory_order_relaxed); }
    void lower() const { raised_.store(false, std::memory_order_relaxed); }
    bool raised() const { return raised_.load(std::memory_order_relaxed); }
    // Lowers the flag and says whether it was raised.
    bool take() const { return raised_.exchange(false, std::memory_order_relaxed); }

private:
    mutable std::atomic<bool> raised_;
};

}  // namespace velor_app::render
