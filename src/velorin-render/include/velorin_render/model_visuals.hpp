#pragma once
// The visual side of a compiled model for the forward renderer: every
// geometry as a mesh (primitives tessellated, mesh assets from the model's
// mesh set) with its material, registered once; then per frame the instances
// and lights of each world at that world's poses, each world moved by its
// render offset and on its own render layers (a directional light of
// several worlds once, world 0's, lighting them all; with shared lights,
// every light so), and the free camera framing them all.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velor_pbr/renderer.hpp"
#include "velorin_render/geometry_mesh.hpp"
#include "velorin_render/material_creation.hpp"
#include "velorin_render/scene_lights.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_render {

inline constexpr std::string_view kCameraNotFound = "camera {} not found";

struct VisualOptions {
    bool shadows = true;
    bool simplify_meshes = false;  // mesh assets drawn simplified (geometry_mesh)
    // Only world 0's lights, at its poses, lighting every world: one set of
    // lights (and shadow maps) however many worlds there are.
    bool share_lights = false;
    // EV100 of 12: the scene description's light and ambient values land in a displayable range.
    float exposure = 1.0f / (1.2f * 4096.0f);
};

class ModelVisuals {
public:
    // Registers the model's meshes and materials with the renderer, the
    // materials' textures looked up in textures (decoded by the caller).
    // Fails on a model without the geometry views, or a mesh the renderer refuses.
    static velor_utils::Result<ModelVisuals> create(const velorin_core::model::Model& model,
                                                    velor_pbr::Renderer& renderer, const VisualOptions& options = {},
                                                    const TextureTable& textures = {});
    // Roughness and metallic pairs waiting to be combined into their placeholders.
    const std::vector<PendingOrmSynthesis>& pending_orm() const { return pending_orm_; }

    // The instances and lights of every world at its current poses (forward
    // kinematics already run); world w moves by offsets[w]. With several
    // worlds, planes shrink to the cell around their world (half the least
    // distance between two offsets along X or Y), so that the grounds of
    // neighbouring worlds do not overlap.
    velor_pbr::Frame frame(std::span<const velorin_core::data::InstanceState> worlds,
                           std::span<const velor_pbr::Vec3> offsets) const;
    // The same from given poses: link_poses[w] holds world w's pose of every
    // apparent link, in link order.
    velor_pbr::Frame frame(std::span<const std::span<const velorin_hl::model::apparent::Pose>> link_poses,
                           std::span<const velor_pbr::Vec3> offsets) const;
    // The free camera of the model aimed at the finite geometry of the frame,
    // seeing display groups 0 to 2 of every world.
    velor_pbr::View system_view(const velor_pbr::Frame& frame, uint32_t world_count, uint32_t width,
                                uint32_t height) const;
    // The scene camera of that name in every world, at the world's camera
    // pose moved by its render offset, seeing display groups 0 to 2 of its
    // own world only.
    velor_utils::Result<std::vector<velor_pbr::View>> scene_views(
        std::span<const velorin_core::data::InstanceState> worlds, std::span<const velor_pbr::Vec3> offsets,
        std::string_view name, uint32_t width, uint32_t height) const;
    // Offsets that lay n worlds out side by side on a grid, apart by the
    // finite geometry's extent of one world.
    std::vector<velor_pbr::Vec3> grid_offsets(const velorin_core::data::InstanceState& world, uint32_t n) const;

    size_t drawn_geometry_count() const { return geometries_.size(); }
    // The drawn geometries in the order a frame lists each world's
    // instances: apparent index, shape frame, and whether it is a plane
    // (whose frame a frame shrinks to its world's cell).
    struct DrawnGeometry {
        uint64_t index = 0;
        velor_pbr::Mat4 local = velor_pbr::Mat4::identity();
        bool plane = false;
    };
    std::vector<DrawnGeometry> drawn_geometries() const;
    // The mesh a drawn geometry registered under that id, made again (for a
    // second renderer that keeps meshes of its own); none for another id.
    std::optional<velor_pbr::MeshData> mesh_data(velor_pbr::MeshId mesh) const;

private:
    // link_pose(world, link): the apparent link's pose in that world.
    template <class LinkPose>
    velor_pbr::Frame frame_at(uint32_t world_count, std::span<const velor_pbr::Vec3> offsets,
                              const LinkPose& link_pose) const;

    struct Geometry {
        uint64_t index = 0;  // apparent geometry
        velor_pbr::MeshId mesh = 0;
        velor_pbr::MaterialId material = 0;
        velor_pbr::Mat4 local = velor_pbr::Mat4::identity();  // shape frame in the geometry's frame (scale, mesh placement)
        uint32_t group = 0;
        bool finite = true;     // planes take no part in framing
        float plane_half_x = 0.0f;  // planes: their half extents
        float plane_half_y = 0.0f;
    };

    const velorin_core::model::Model* model_ = nullptr;
    VisualOptions options_;
    std::vector<Geometry> geometries_;
    std::vector<PendingOrmSynthesis> pending_orm_;
    std::vector<std::optional<uint64_t>> light_targets_;  // per model light (light_target_links)
};

// Logged, the light keeping its own direction (scene validation refuses such names first).
inline constexpr std::string_view kLightTargetMissing = "Target body not found: {}";

}  // namespace velorin_render
