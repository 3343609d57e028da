// A closest-hit ray cast among 100 colliders (a ground plane and 99 spheres
// on it) through the candidate pass over the world's broad-phase boxes,
// against the exhaustive cast of every collider's exact shape. Rays start
// above the field and look down at random points. Then one ray straight down
// onto one sphere with 10, 1,000 and 4,000 colliders in all, the others far
// from the ray: fixed to the world (walked through the root colliders' grid),
// or each on a free body (through the link tree's nodes).
//
//   raycast-bench     prints CASE raycast_100 ..., CASE raycast_far ... and the Google Benchmark table

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_main.hpp"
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

// Does not return, so the callers may dereference a model, context or step result right after
// their check.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "raycast_bench: %s\n", message.c_str());
    std::exit(1);
}

// Lays the spheres on a 10-wide grid 2 m apart, centred on the plane: k = 37 sits at x = 2·7 − 9 =
// 5, y = 2·3 − 9 = −3. The centre height equals the radius, 0.4, so each sphere touches the plane,
// and neighbours keep a gap of 1.2 m. With k up to 98 the last row holds nine, which with the
// plane makes 100 colliders.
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

// A model with the state made from it and the rays to cast into it. The state is read together
// with its own model, so the two travel as one.
struct Scene {
    velorin_core::model::Model model;
    velorin_core::data::InstanceState data;
    std::vector<velorin_raycast::RaycastInfo> rays;
};

// Built on the first call and kept for the life of the process, so the agreement check and both
// benchmarks cast the same rays into the same state.
Scene& the_scene() {
    static Scene* built = [] {
        const std::string text = scene();
        auto model = velorin::loader::SceneLoaderFromBuf{std::nullopt, std::vector<uint8_t>(text.begin(), text.end()),
                                                         velorin::loader::ModelFormat::Mjcf}
                         .try_load();
        if (!model) fail("cannot load the scene");
        auto* s = new Scene{std::move(*model), {}, {}};
        // Made from the model in its final place, since the loader's result has been moved from by
        // now.
        s->data = velorin_hl::data::make_data(s->model);
        if (!velorin::simulator::step(s->model, s->data)) fail("the scene does not step");
        // The fixed seed repeats the same 256 rays from run to run, which keeps the timings
        // comparable.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> across(-10.0f, 10.0f);
        for (int k = 0; k < 256; ++k) {
            const Vec3 origin{{across(random), across(random), 5.0f}};
            // Aims at a random point of the ground: the target's height is 0, so the z part is −5
            // before scaling. Normalizing makes the hit distance a length along the ray, and the
            // reach of 1e30 leaves it in effect unbounded.
            Vec3 direction{{across(random) - origin[0], across(random) - origin[1], -origin[2]}};
            direction = (1.0f / korvane_math::norm(direction)) * direction;
            s->rays.push_back({origin, direction, 1e30f, false});
        }
        return s;
    }();
    return *built;
}

// One sphere under the ray at the origin; the other colliders spheres at least
// 20 m away, on the world or each on a free body.
std::string far_scene(int colliders, bool on_bodies) {
    // The sphere under the ray counts as one of the colliders, hence the loop from 1. Without
    // gravity the free bodies do not fall during the step that precedes the casts.
    std::string xml = "<mujoco><option gravity=\"0 0 0\"/><worldbody><geom type=\"sphere\" size=\"0.5\"/>";
    for (int k = 1; k < colliders; ++k) {
        // Rows of 100 along x, half a metre apart: k = 250 lands at x = 20 + 0.5·50 = 45, y = −10
        // + 0.5·2 = −9. At radius 0.2 neighbours stay 0.1 m clear of each other, so no contacts
        // arise among them.
        const std::string at =
            std::to_string(20.0 + 0.5 * (k % 100)) + " " + std::to_string(-10.0 + 0.5 * (k / 100)) + " 0";
        if (on_bodies) {
            xml.append("<body pos=\"").append(at).append("\"><freejoint/><geom type=\"sphere\" size=\"0.2\"/></body>");
        } else {
            xml.append("<geom type=\"sphere\" size=\"0.2\" pos=\"").append(at).append("\"/>");
        }
    }
    return xml + "</worldbody></mujoco>";
}

Scene load_stepped(const std::string& text) {
    auto model = velorin::loader::SceneLoaderFromBuf{std::nullopt, std::vector<uint8_t>(text.begin(), text.end()),
                                                     velorin::loader::ModelFormat::Mjcf}
                     .try_load();
    if (!model) fail("cannot load the scene");
    Scene s{std::move(*model), {}, {}};
    s.data = velorin_hl::data::make_data(s.model);
    if (!velorin::simulator::step(s.model, s.data)) fail("the scene does not step");
    // Straight down from 5 m onto the sphere of radius 0.5 at the origin: the hit is at distance
    // 4.5.
    s.rays.push_back({Vec3{{0.0f, 0.0f, 5.0f}}, Vec3{{0.0f, 0.0f, -1.0f}}, 1e30f, false});
    return s;
}

// Every collider cast exactly, the nearest hit kept.
std::optional<velorin_raycast::RaycastResult> exhaustive(const Scene& s, const velorin_raycast::RaycastInfo& query) {
    const auto& low = s.model.get<velorin_core::model::LowPhyScene>();
    const auto& transforms = s.data.get<velorin_core::data::GlobalTransforms>().transforms;
    const auto* complex = s.model.try_get<velorin_collision::low::model::ComplexLowCollisionShapes>();
    std::optional<velorin_raycast::RaycastResult> best;
    for (uint64_t c = 0; c < low.colliders.size(); ++c) {
        const auto& collider = low.colliders[c];
        // The transforms hold the links first and the other owners after them: with 3 links, a
        // non-link owner of index 2 reads entry 5.
        const uint64_t node = collider.owner.is_link() ? collider.owner.index : low.links.size() + collider.owner.index;
        const auto& frame = transforms[node];
        // The collider's pose in the world: its owner's frame composed with its own offset in that
        // frame.
        const korvane_math::spatial::PluckerTransform pose{frame.rotation * collider.rotation.rotation_matrix(),
                                                           frame.transform_point(collider.translation)};
        // The reach stays the query's own and is not shortened to the best hit so far, so every
        // collider is cast in full.
        const auto hit = velorin_raycast::ray_cast(collider.shape, s.model, complex, pose, low.options_head,
                                                   {query.origin, query.direction}, true, query.max_distance);
        // The strict comparison keeps the lower collider index on equal distances.
        if (hit && (!best || hit->distance < best->distance))
            best = velorin_raycast::RaycastResult{c, hit->distance, hit->normal};
    }
    return best;
}

// The context is built once outside the timed loop, so an iteration is one cast alone. The index
// wraps around the 256 rays, in the same order as the exhaustive benchmark takes them.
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

// The reporter finds these runs by their names, so a renamed function must be renamed there too.
BENCHMARK(BM_candidate_pass);
BENCHMARK(BM_exhaustive);

// Args: the collider count, and 1 for colliders on free bodies.
void BM_far_colliders(benchmark::State& state) {
    // The library may call this function several times per case while it settles the iteration
    // count; the map loads each scene once. Its nodes do not move on later insertions, so
    // references to a scene stay valid.
    static std::map<std::pair<int64_t, int64_t>, Scene> scenes;
    const auto key = std::pair{state.range(0), state.range(1)};
    if (!scenes.contains(key)) scenes.emplace(key, load_stepped(far_scene(int(key.first), key.second != 0)));
    const Scene& s = scenes.at(key);
    velorin_raycast::RaycastCandidates candidates;
    const auto context = velorin_raycast::RaycastContext::of_world(s.model, s.data, candidates);
    if (!context) fail(std::string(context.error().text()));
    const auto hit = context->cast_closest(s.rays[0]);
    const auto expected = exhaustive(s, s.rays[0]);
    // Checked before timing, with distances compared for exact equality rather than within a
    // tolerance.
    if (!hit || !expected || hit->collider != expected->collider || hit->distance != expected->distance)
        fail("the ray misses the sphere under it");
    for (auto _ : state) benchmark::DoNotOptimize(context->cast_closest(s.rays[0]));
}

BENCHMARK(BM_far_colliders)->ArgsProduct({{10, 1000, 4000}, {0, 1}});

// Both casts must agree before their times mean anything.
void check_agreement() {
    const Scene& s = the_scene();
    velorin_raycast::RaycastCandidates candidates;
    const auto context = velorin_raycast::RaycastContext::of_world(s.model, s.data, candidates);
    if (!context) fail(std::string(context.error().text()));
    for (const auto& ray : s.rays) {
        const auto a = context->cast_closest(ray);
        const auto b = exhaustive(s, ray);
        // Two misses count as agreement; for two hits the collider must match, while the distance
        // is not compared.
        if (a.has_value() != b.has_value() || (a && a->collider != b->collider)) fail("the two casts disagree");
    }
}

// Prints the usual table and gathers the times on the way, then derives the CASE lines once all
// runs are in.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions, the medians stand for the runs.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const double ns = run.GetAdjustedRealTime();
            const std::string name = run.run_name.str();
            // A later report replaces an earlier one, so with repetitions the median, reported
            // after its runs, is what remains.
            if (name == "BM_candidate_pass") candidate_ = ns;
            if (name == "BM_exhaustive") exhaustive_ = ns;
            if (name.rfind("BM_far_colliders/", 0) == 0) far_.emplace_back(name, ns);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Either time is still 0 when a benchmark filter left its run out, and then there is no
        // ratio to print.
        if (candidate_ > 0 && exhaustive_ > 0)
            std::printf("CASE raycast_100 candidate_us=%.3f exhaustive_us=%.3f candidate_over_exhaustive=%.3f\n",
                        candidate_ / 1e3, exhaustive_ / 1e3, candidate_ / exhaustive_);
        // BM_far_colliders/COUNT/ON_BODIES, each against the 10-collider case of its kind.
        std::map<std::string, double> ten;
        for (const auto& [name, ns] : far_) {
            // "BM_far_colliders/1000/1" splits into count "1000" and kind "bodies"; a last part of
            // "0" gives "world".
            const auto first = name.find('/');
            const auto second = name.find('/', first + 1);
            const std::string count = name.substr(first + 1, second - first - 1);
            const std::string kind = name.substr(second + 1) == "1" ? "bodies" : "world";
            if (count == "10") ten[kind] = ns;
            // Relies on the 10-collider run of a kind coming before its larger ones, as the
            // registration orders them. If it was filtered out, the run is its own base and the
            // ratio prints as 1.00.
            const double base = ten.contains(kind) ? ten[kind] : ns;
            std::printf("CASE raycast_far colliders=%s on=%s us=%.3f over_10=%.2f\n", count.c_str(), kind.c_str(),
                        ns / 1e3, ns / base);
        }
    }

private:
    double candidate_ = 0;
    double exhaustive_ = 0;
    std::vector<std::pair<std::string, double>> far_;
};

}  // namespace

int main(int argc, char** argv) {
    if (bench_main::answered_help(argc, argv)) return 0;
    benchmark::Initialize(&argc, argv);
    // Runs whichever benchmarks are selected, and also builds the shared scene before any timing
    // starts.
    check_agreement();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
