#pragma once
// How a spawned scene is described to the renderer: the root entity of each
// shown world (SceneMeta) and the entities spawned for it (SceneMember: the
// framework has no hierarchy), a visual's material for one world or one per
// world (MaterialBinding), the prepared render assets of every geometry, and
// DespawnAllScenes, which clears every spawned scene.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/io/texture_loading.hpp"
#include "velor_app/ecs/world.hpp"
#include "velor_app/render/orm_synthesis.hpp"

namespace render_toolkit::scene {

inline constexpr std::string_view kSceneTarget = "render_toolkit::scene";
inline constexpr std::string_view kBindingOutOfRange =
    "PerWorld material binding out of range: world_id={}, count={}, falling back to first";
inline constexpr std::string_view kClearScenes = "Clear exist scenes";

using MaterialHandle = velor_app::asset::Handle<app::TexturedMaterial>;

struct SceneMeta {
    uint32_t world = 0;
    korvane_math::Vec3 offset = korvane_math::Vec3::zero();
};

struct SceneMember {
    velor_app::Entity root;
};

using BoxedHandle = std::unique_ptr<velor_app::material::BoxedMaterialHandle>;

// A visual's material, type-erased: shared, one entry for every world; per
// world, entry w for world w, never empty. Copies clone the handles (the
// materials are shared).
class MaterialBinding {
public:
    static MaterialBinding shared(BoxedHandle handle);
    static MaterialBinding per_world(std::vector<BoxedHandle> handles);
    // The scene's own material kind.
    static MaterialBinding shared(MaterialHandle handle);
    static MaterialBinding per_world(std::vector<MaterialHandle> handles);
    MaterialBinding(const MaterialBinding& other);
    MaterialBinding& operator=(const MaterialBinding& other);
    MaterialBinding(MaterialBinding&&) noexcept = default;
    MaterialBinding& operator=(MaterialBinding&&) noexcept = default;

    // A fresh clone of world w's handle for the caller; out of range: the
    // first entry's, with kBindingOutOfRange logged.
    BoxedHandle resolve(uint32_t world) const;
    bool is_per_world() const { return per_world_; }

private:
    MaterialBinding(std::vector<BoxedHandle> handles, bool per_world);
    std::vector<BoxedHandle> handles_;
    bool per_world_ = false;
};

using MeshHandle = velor_app::asset::Handle<app::MeshAsset>;

// A part's mesh is shared by every geometry that draws the same shape; its
// local transform places it in the geometry's frame (a mesh file's own
// placement, a mirror as a negative scale) and sizes a unit primitive.
struct GeomMeshBundle {
    MeshHandle mesh;
    MaterialBinding material;
    Transform local;
};

// On a drawn part whose local transform moves or turns it: whatever sets the
// part's pose from its geometry's composes this (placed_part).
struct PartOffset {
    korvane_math::Vec3 translation = korvane_math::Vec3::zero();
    korvane_math::Quat rotation = korvane_math::Quat::identity();
};

// The part's global transform from its geometry's pose (which has no scale).
Transform placed_part(const Transform& geometry, const Transform& local);

// The drawn parts of one geometry, in its own frame; empty for a geometry
// that is not drawn. A geometry of a mesh variant set also holds the parts
// of each variant, in the set's order (a variant whose mesh is not loaded
// has none).
struct GeomRenderAsset {
    std::vector<GeomMeshBundle> bundles;
    std::vector<std::vector<GeomMeshBundle>> variants;
    uint32_t group = 0;
    bool infinite_plane = false;  // drawn only in worlds that ask for the extras
    bool ground = false;          // an infinite plane or a height field
};

// The primitives' shared meshes: a cube of half extents 1, a sphere of
// radius 1 and a cylinder of radius 1 and half height 1 along z.
struct UnitMeshes {
    MeshHandle cube;
    MeshHandle sphere;
    MeshHandle cylinder;
};

// What the selection view names a spawned scene's assets by: every material
// made from a scene material (with the geometry's override colour), every
// mesh made from a mesh file's canonical mesh (its index as decimal text).
struct RenderAssetLabels {
    struct Material {
        std::optional<std::array<float, 4>> override_color;  // sRGB with alpha
        std::string name;
    };
    std::map<velor_app::asset::AssetKey, Material> materials;
    std::map<velor_app::asset::AssetKey, std::string> meshes;
};

struct SceneRenderAssets {
    std::vector<GeomRenderAsset> geoms;  // index i: geometry i of the apparent model
    UnitMeshes unit_meshes;
    RenderAssetLabels labels;
    io::TextureLoadResult textures;
    // Roughness and metallic maps waiting to be packed into their placeholders.
    std::vector<velor_app::render::PendingOrmEntry> pending_orm;
};

// Main world resource of the spawned scene: its unit meshes and every
// geometry's variant meshes (per geometry, per variant, one per part), for
// the code that switches a geometry's shape later.
struct SceneMeshAssets {
    UnitMeshes unit_meshes;
    std::vector<std::vector<std::vector<MeshHandle>>> variants;
    std::vector<std::vector<std::vector<Transform>>> variant_locals;  // each variant part's local transform
};

// Main world resource: the spawned scene's dynamic textures by name, for the
// code that writes their pixels at run time.
struct DynamicTextureMap {
    std::map<std::string, io::DynamicTextureEntry> textures;
};

// Despawns every SceneMeta entity and the entities spawned for it, drops
// the simple environment light's configuration and cubes, the dynamic
// textures and the scene's mesh assets, and puts the system camera's render-mode status back to colour.
void despawn_all_scenes(velor_app::World& world);

}  // namespace render_toolkit::scene
