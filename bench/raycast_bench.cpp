// A closest-hit ray cast among 100 colliders (a ground plane and 99 spheres
// on it) through the candidate pass over the world's broad-phase boxes,
// against the exhaustive cast of every collider's exact shape. Rays start
// above the field and look down at random points.
//
//   raycast-bench     prints CASE raycast_100 ... and the Google Benchmark table

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_raycast/scene_raycast.hpp"
#include "velorin_raycast/shape_raycast.hpp"

namespace {

using korvane_math::Vec3;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "raycast_bench: %s\n", message.c_str());
    std::exit(1);
}

std::string scene() {
    std::string xml = "<mujoco><option gravity=\"0 0 0\"/><worldbody><geom type=\"plane\" size=\"50 50 0.1\"/>";
    for (int k = 0; k < 99; ++k) {
        xml.append("<geom type=\"sphere\" size=\"0.4\" pos=\"")
            .append(std::to_string(2.0 * (k % 10) - 9.0))
            .append(" ")
            .append(std::to_string(2.0 * (k / 10) - 9.0))
            .append(" 0.4\"/>");
    }
    return xml + "</worldbody></mujoco>";
}

struct Scene {
    velorin_core::model::Model model;
    velorin_core::data::InstanceState data;
    std::vector<velorin_raycast::RaycastInfo> rays;
};

Scene& the_scene() {
    static Scene* built = [] {
        const std::string text = scene();
        auto model = velorin::loader::SceneLoaderFromBuf{std::nullopt, std::vector<uint8_t>(text.begin(), text.end()),
                                                         velorin::loader::ModelFormat::Mjcf}
                         .try_load();
        if (!model) fail("cannot load the scene");
        auto* s = new Scene{std::move(*model), {}, {}};
        s->data = velorin_hl::data::make_data(s->model);
        if (!velorin::simulator::step(s->model, s->data)) fail("the scene does not step");
        std::mt19937 random(7);
        std::uniform_real_distribution<float> across(-10.0f, 10.0f);
        for (int k = 0; k < 256; ++k) {
            const Vec3 origin{{across(random), across(random), 5.0f}};
            Vec3 direction{{across(random) - origin[0], across(random) - origin[1], -origin[2]}};
            direction = (1.0f / korvane_math::norm(direction)) * direction;
            s->rays.push_back({origin, direction, 1e30f, false});
        }
        return s;
    }();
    return *built;
}

// Every collider cast exactly, the nearest hit kept.
std::optional<velorin_raycast::RaycastResult> exhaustive(const Scene& s, const velorin_raycast::RaycastInfo& query) {
    const auto& low = s.model.get<velorin_core::model::LowPhyScene>();
    const auto& transforms = s.data.get<velorin_core::data::GlobalTransforms>().transforms;
    const auto* complex = s.model.try_get<velorin_collision::low::model::ComplexLowCollisionShapes>();
    std::optional<velorin_raycast::RaycastResult> best;
    for (uint64_t c = 0; c < low.colliders.size(); ++c) {
        const auto& collider = low.colliders[c];
        const uint64_t node = collider.owner.is_link() ? collider.owner.index : low.links.size() + collider.owner.index;
        const auto& frame = transforms[node];
        const korvane_math::spatial::PluckerTransform pose{frame.rotation * collider.rotation.rotation_matrix(),
                                                           frame.transform_point(collider.translation)};
        const auto hit = velorin_raycast::ray_cast(collider.shape, s.model, complex, pose, low.options_head,
                                                   {query.origin, query.direction}, true, query.max_distance);
        if (hit && (!best || hit->distance < best->distance))
            best = velorin_raycast::RaycastResult{c, hit->distance, hit->normal};
    }
    return best;
}

void BM_candidate_pass(benchmark::State& state) {
    const Scene& s = the_scene();
    velorin_raycast::RaycastCandidates candidates;
    const auto context = velorin_raycast::RaycastContext::of_world(s.model, s.data, candidates);
    if (!context) fail(std::string(context.error().text()));
    size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(context->cast_closest(s.rays[k++ % s.rays.size()]));
}

void BM_exhaustive(benchmark::State& state) {
    const Scene& s = the_scene();
    size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(exhaustive(s, s.rays[k++ % s.rays.size()]));
}

BENCHMARK(BM_candidate_pass);
BENCHMARK(BM_exhaustive);

// Both casts must agree before their times mean anything.
void check_agreement() {
    const Scene& s = the_scene();
    velorin_raycast::RaycastCandidates candidates;
    const auto context = velorin_raycast::RaycastContext::of_world(s.model, s.data, candidates);
    if (!context) fail(std::string(context.error().text()));
    for (const auto& ray : s.rays) {
        const auto a = context->cast_closest(ray);
        const auto b = exhaustive(s, ray);
        if (a.has_value() != b.has_value() || (a && a->collider != b->collider)) fail("the two casts disagree");
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const double ns = run.GetAdjustedRealTime();
            if (run.benchmark_name() == "BM_candidate_pass") candidate_ = ns;
            if (run.benchmark_name() == "BM_exhaustive") exhaustive_ = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (candidate_ > 0 && exhaustive_ > 0)
            std::printf("CASE raycast_100 candidate_us=%.3f exhaustive_us=%.3f candidate_over_exhaustive=%.3f\n",
                        candidate_ / 1e3, exhaustive_ / 1e3, candidate_ / exhaustive_);
    }

private:
    double candidate_ = 0;
    double exhaustive_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    check_agreement();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
