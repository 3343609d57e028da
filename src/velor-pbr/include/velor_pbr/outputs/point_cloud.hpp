#pragma once
// Point clouds (lidar hits) drawn as screen-facing discs of a fixed size in
// pixels: the points go to the device once per revision as a storage
// buffer, and one instanced quad per point is cut to a disc with a soft rim
// and a brighter core, alpha-blended without depth writes. Laid into a
// view's image, the discs are tested against the depth of its surfaces, each
// at the front of a ball of its own size: a point on a surface shows whole,
// one behind a body does not.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_pbr/renderer.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr::outputs {

// The storage-buffer element, the same on both sides.
struct PointCloudPoint {
    std::array<float, 4> position_size{};  // xyz in the cloud's frame, w: diameter in pixels
    std::array<float, 4> color{};          // rgba, as drawn
};
static_assert(sizeof(PointCloudPoint) == 32);

struct PointCloud {
    std::vector<PointCloudPoint> points;
    uint64_t revision = 0;  // change it with the points: the device copy follows revisions only
    Mat4 transform = Mat4::identity();
};

// The device copy of one cloud. An empty cloud holds one blank point and
// draws nothing; the buffer grows by recreation and keeps its capacity when
// the cloud shrinks.
class GpuPointCloud {
public:
    GpuPointCloud(velor_gpu::Device& device, const PointCloud& cloud);
    // Takes the transform every time and uploads the points only when the
    // revision differs from the last one uploaded.
    void update(velor_gpu::Device& device, const PointCloud& cloud);

    const velor_gpu::Buffer& points() const { return points_; }
    uint32_t point_count() const { return point_count_; }
    uint32_t capacity() const { return capacity_; }
    uint64_t revision() const { return revision_; }
    const Mat4& transform() const { return transform_; }

private:
    void upload(velor_gpu::Device& device, const PointCloud& cloud);

    velor_gpu::Buffer points_;
    Mat4 transform_ = Mat4::identity();
    uint32_t point_count_ = 0;
    uint32_t capacity_ = 0;
    uint64_t revision_ = 0;
};

// The disc's shading at squared quad radius r2 (1 at the rim): the factor on
// the colour and on its alpha; none past the rim (the fragment is dropped).
struct DiscShade {
    float color_scale;
    float alpha_scale;
};
DiscShade disc_shade(float r2);

class PointCloudRenderer {
public:
    static velor_utils::Result<std::unique_ptr<PointCloudRenderer>> create(velor_gpu::Device& device);
    ~PointCloudRenderer();

    // The clouds through one camera over a transparent black image: rgba
    // bytes of the blended linear values, rows top first.
    velor_utils::Result<RenderedImage> render(std::span<const GpuPointCloud> clouds, const Camera& camera,
                                              uint32_t width, uint32_t height);
    // The same for clouds held elsewhere.
    velor_utils::Result<RenderedImage> render(std::span<const GpuPointCloud* const> clouds, const Camera& camera,
                                              uint32_t width, uint32_t height);
    // The clouds into a view's image in the renderer's overlay pass.
    void record(std::span<const GpuPointCloud* const> clouds, const ViewOverlay::Pass& pass);

    struct State;

private:
    explicit PointCloudRenderer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Each view's share of the clouds, laid into its image by Renderer::render.
class PointCloudOverlay final : public ViewOverlay {
public:
    PointCloudOverlay(PointCloudRenderer& renderer, std::vector<std::vector<const GpuPointCloud*>> clouds_of_view)
        : renderer_(renderer), clouds_(std::move(clouds_of_view)) {}
    bool draws(size_t view) const override { return view < clouds_.size() && !clouds_[view].empty(); }
    void record(size_t view, const Pass& pass) override { renderer_.record(clouds_[view], pass); }

private:
    PointCloudRenderer& renderer_;
    std::vector<std::vector<const GpuPointCloud*>> clouds_;
};

}  // namespace velor_pbr::outputs
