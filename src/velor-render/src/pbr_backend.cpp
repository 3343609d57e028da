// The service's scene drawn by the forward renderer: one renderer on the
// process's device, the model's visuals registered at each spawn, and a
// frame built from the instances' link poses whenever a camera is captured.
#include <algorithm>
#include <optional>

#include "velor_gpu/device.hpp"
#include "velor_pbr/renderer.hpp"
#include "velor_render/backend.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_render/model_visuals.hpp"

namespace velor_render::backend {
namespace {

using velorin_hl::model::apparent::Pose;
constexpr float kDegrees = 0.017453292f;

class PbrRenderer final : public SceneRenderer {
public:
    PbrRenderer(std::unique_ptr<velor_gpu::Device> device, std::unique_ptr<velor_pbr::Renderer> renderer)
        : device_(std::move(device)), renderer_(std::move(renderer)) {}
    ~PbrRenderer() override {
        visuals_.reset();
        renderer_.reset();
    }

    velor_utils::Result<void> spawn(const velorin_core::model::Model& model) override {
        auto visuals = velorin_render::ModelVisuals::create(model, *renderer_);
        if (!visuals) return velor_utils::error(visuals.error());
        visuals_.emplace(std::move(*visuals));
        return {};
    }

    velor_utils::Result<velor_pbr::RenderedImage> render(const DrawState& state,
                                                         const capture::CaptureTarget& target) override {
        if (!visuals_ || state.scenes == nullptr) return velor_utils::error(std::string("no scene is loaded"));
        const auto& scenes = *state.scenes;
        const uint32_t worlds = static_cast<uint32_t>(scenes.instances.size());
        std::vector<std::vector<Pose>> poses(worlds);
        std::vector<std::span<const Pose>> views;
        std::vector<velor_pbr::Vec3> offsets;
        for (uint32_t w = 0; w < worlds; ++w) {
            const auto& instance = scenes.instances[w];
            for (const auto& p : instance.link_poses) {
                poses[w].push_back({korvane_math::Quat{p[3], p[4], p[5], p[6]}, korvane_math::Vec3{{p[0], p[1], p[2]}}});
            }
            views.emplace_back(poses[w]);
            offsets.push_back(instance.offset);
        }
        velor_pbr::Frame frame = visuals_->frame(views, offsets);
        std::erase_if(frame.instances, [&](const velor_pbr::Instance& i) {
            return !scenes.instances[i.world].visible || (state.visible_groups & (1u << (i.group % 32))) == 0;
        });
        velor_pbr::View view;
        if (target.kind == capture::CaptureTarget::Kind::SystemCamera) {
            if (!scenes.system_camera) return velor_utils::error(std::string(capture::kNoSystemCamera));
            view = visuals_->system_view(frame, worlds, state.width, state.height);
            view.camera.position = scenes.system_camera->pose.position;
            view.camera.rotation = scenes.system_camera->pose.rotation;
        } else {
            const auto* cameras = velorin::plugins::camera::cameras(*scenes.model);
            const uint64_t w = target.world_index;
            const uint64_t c = target.camera_index;
            if (cameras == nullptr || w >= worlds || c >= scenes.instances[w].cameras.size() ||
                c >= cameras->cameras.size()) {
                return velor_utils::error(fmt::format(fmt::runtime(capture::kNoSceneCamera), w, c));
            }
            const auto& camera = cameras->cameras[c];
            uint32_t width = state.width, height = state.height;
            if (camera.resolution) {
                width = static_cast<uint32_t>(camera.resolution->first);
                height = static_cast<uint32_t>(camera.resolution->second);
            }
            view = visuals_->system_view(velor_pbr::Frame{}, worlds, width, height);
            view.camera.fovy = camera.fovy * kDegrees;
            if (camera.znear > 0.0f) view.camera.near = camera.znear;
            view.camera.position = scenes.instances[w].cameras[c].position + scenes.instances[w].offset;
            view.camera.rotation = scenes.instances[w].cameras[c].rotation;
            std::vector<uint32_t> groups;
            for (uint32_t g = 0; g < velor_pbr::kLayersPerWorld; ++g) {
                if (state.visible_groups & (1u << g)) groups.push_back(g);
            }
            view.camera.layers = velor_pbr::calculate_scene_camera_render_layers(groups, static_cast<uint32_t>(w),
                                                                                  worlds, velor_pbr::kLayersPerWorld);
        }
        auto images = renderer_->render(frame, std::span(&view, 1));
        if (!images) return velor_utils::error(images.error());
        return std::move(images->front());
    }

private:
    std::unique_ptr<velor_gpu::Device> device_;
    std::unique_ptr<velor_pbr::Renderer> renderer_;
    std::optional<velorin_render::ModelVisuals> visuals_;
};

}  // namespace

velor_utils::Result<std::unique_ptr<SceneRenderer>> create_pbr_renderer() {
    auto device = velor_gpu::Device::create();
    if (!device) return velor_utils::error(device.error());
    auto renderer = velor_pbr::Renderer::create(**device);
    if (!renderer) return velor_utils::error(renderer.error());
    return std::unique_ptr<SceneRenderer>(std::make_unique<PbrRenderer>(std::move(*device), std::move(*renderer)));
}

}  // namespace velor_render::backend
