/*
 * Shares out what spawning and clearing a scene both need: the placement of a mesh part within its
 * geometry, the choice of a material by world, and the teardown of whatever was spawned. A
 * MaterialBinding owns type-erased handles that are checked once at construction, and resolve
 * gives out clones so the binding keeps its own. despawn_all_scenes finds entities through
 * SceneMember and SceneMeta, so one spawned with neither outlives its scene.
 */
#include "render_toolkit/scene/scene_data.hpp"

#include "render_toolkit/render_utils/camera_modes.hpp"
#include "velor_app/render/simple_env.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"

namespace render_toolkit::scene {

// Turns the part's offset by the geometry's rotation before adding the geometry's position: a
// geometry at (1, 0, 0) turned 90 degrees about Z puts a part at (1, 0, 0) on (1, 1, 0). The
// result takes the part's scale; the geometry's is not used.
Transform placed_part(const Transform& geometry, const Transform& local) {
    return Transform{geometry.translation + geometry.rotation.rotation_matrix() * local.translation,
                     geometry.rotation * local.rotation, local.scale};
}

namespace {

BoxedHandle boxed(MaterialHandle handle) {
    return std::make_unique<velor_app::material::BoxedHandleOf<app::TexturedMaterial>>(std::move(handle));
}

std::vector<BoxedHandle> clones(const std::vector<BoxedHandle>& handles) {
    std::vector<BoxedHandle> out;
    out.reserve(handles.size());
    for (const BoxedHandle& handle : handles) out.push_back(handle->clone_box());
    return out;
}

}  // namespace

MaterialBinding::MaterialBinding(std::vector<BoxedHandle> handles, bool per_world)
    : handles_(std::move(handles)), per_world_(per_world) {
    // With no empty list and no null handle let in, resolve can call front() and clone_box()
    // without checks.
    if (handles_.empty()) velor_utils::fatal("a material binding without a material");
    for (const BoxedHandle& handle : handles_) {
        if (handle == nullptr) velor_utils::fatal("a material binding without a material");
    }
}

MaterialBinding MaterialBinding::shared(BoxedHandle handle) {
    std::vector<BoxedHandle> handles;
    handles.push_back(std::move(handle));
    return MaterialBinding(std::move(handles), false);
}

MaterialBinding MaterialBinding::per_world(std::vector<BoxedHandle> handles) {
    return MaterialBinding(std::move(handles), true);
}

MaterialBinding MaterialBinding::shared(MaterialHandle handle) { return shared(boxed(std::move(handle))); }

MaterialBinding MaterialBinding::per_world(std::vector<MaterialHandle> handles) {
    std::vector<BoxedHandle> out;
    out.reserve(handles.size());
    for (MaterialHandle& handle : handles) out.push_back(boxed(std::move(handle)));
    return per_world(std::move(out));
}

MaterialBinding::MaterialBinding(const MaterialBinding& other)
    : handles_(clones(other.handles_)), per_world_(other.per_world_) {}

MaterialBinding& MaterialBinding::operator=(const MaterialBinding& other) {
    if (this != &other) {
        handles_ = clones(other.handles_);
        per_world_ = other.per_world_;
    }
    return *this;
}

// A shared binding ignores the world number. A per-world one with three handles gives world 2 the
// third, while world 3 logs an error and falls back to the first.
BoxedHandle MaterialBinding::resolve(uint32_t world) const {
    if (!per_world_) return handles_.front()->clone_box();
    if (world < handles_.size()) return handles_[world]->clone_box();
    velor_log::error(kSceneTarget, fmt::runtime(kBindingOutOfRange), world, handles_.size());
    return handles_.front()->clone_box();
}

void despawn_all_scenes(velor_app::World& world) {
    velor_log::info(kSceneTarget, "{}", kClearScenes);
    for (const velor_app::Entity member : world.with<SceneMember>()) world.despawn(member);
    for (const velor_app::Entity root : world.with<SceneMeta>()) world.despawn(root);
    // These resources describe the scene being cleared, so a spawn has to insert its own after
    // this call, not before it.
    world.remove_resource<velor_app::render::SimpleEnvConfig>();
    world.remove_resource<velor_app::render::SimpleEnvResources>();
    world.remove_resource<DynamicTextureMap>();
    world.remove_resource<SceneMeshAssets>();
    world.remove_resource<RenderAssetLabels>();
    // The next system camera starts in colour; the status says so too.
    if (const auto* status = world.resource<render_utils::CameraRenderModeStatus>();
        status != nullptr && *status != render_utils::CameraRenderModeStatus{}) {
        render_utils::render_world_reset(*world.resource_mut<render_utils::CameraRenderModeStatus>(), 0);
    }
}

}  // namespace render_toolkit::scene
