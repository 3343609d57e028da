#pragma once
// The CPU pick: per pointer, a ray from the cursor through each active window
// camera (in the pixels of the viewport the camera draws into) is tested against every pickable mesh's bounds and then its
// triangles; the nearest hit is the pointer's hovered entity. From that the
// pre-update picking sets produce the press, click and over events and each
// pickable entity's interaction state. No GPU round trip, so tests run
// without frames.

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "render_toolkit/picking/mesh_bvh.hpp"
#include "velor_app/app.hpp"
#include "velor_app/ecs/messages.hpp"

namespace render_toolkit::picking {

// Pre-update sets, in this order.
inline constexpr std::string_view kProcessInputSet = "PickingProcessInput";
inline constexpr std::string_view kBackendSet = "PickingBackend";
inline constexpr std::string_view kHoverSet = "PickingHover";
inline constexpr std::string_view kPostHoverSet = "PickingPostHover";
inline constexpr std::string_view kLastSet = "PickingLast";

struct PointerId {
    enum class Kind : uint8_t { Mouse, Touch, Custom };
    Kind kind = Kind::Mouse;
    uint64_t touch = 0;
    std::array<uint64_t, 2> custom{};
    bool operator==(const PointerId&) const = default;
};

struct Location {
    velor_app::Entity target;  // the window
    Vec2 position;             // logical pixels
};

struct PointerLocation {
    std::optional<Location> location;
};

// Triggered when a pointer entity gets its PointerId.
struct PointerAdded {};

enum class PointerButton : uint8_t { Primary, Secondary, Middle };

struct Press {
    PointerButton button;
};
struct Click {
    PointerButton button;
};
struct Over {};

template <class E>
struct PointerEvent {
    PointerId pointer;
    Location location;
    velor_app::Entity target;
    E event;
};

// What pickable entities carry: the mesh's tree (shared by its instances)
// and, kept by the hover step, the interaction state.
struct PickMesh {
    std::shared_ptr<const MeshBvh> bvh;
};
enum class PickingInteraction : uint8_t { None, Hovered, Pressed };

// The pick result of this frame, per pointer entity.
struct HoverMap {
    struct Entry {
        velor_app::Entity pointer;
        std::optional<velor_app::Entity> hovered;
        float distance = 0.0f;
    };
    std::vector<Entry> entries;
    std::optional<velor_app::Entity> hovered_by(velor_app::Entity pointer) const;
};

// Spawns a pointer entity with its id and an empty location, and announces it.
velor_app::Entity spawn_pointer(velor_app::World& world, PointerId id);

// The ray through a logical cursor position of a camera (none when the
// camera has no target size or the position is not finite).
std::optional<Ray> camera_ray(const Transform& transform, const Projection& projection, const Camera& camera,
                              Vec2 cursor);

// Nearest pickable hit of a ray over all PickMesh entities with a Transform.
std::optional<std::pair<velor_app::Entity, float>> pick_nearest(const velor_app::World& world, const Ray& ray);

class PickingPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "PickingPlugin"; }
    void build(velor_app::App& app) override;
    // Spawns the mouse pointer.
    void finish(velor_app::App& app) override;
};

// The ray-cast backend against meshes; adds PickingPlugin when missing.
class MeshPickingPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "MeshPickingPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit::picking
