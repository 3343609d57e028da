// Collision batch dispatch: pairs per second through clear, push and execute
// for 10,000 mixed pairs (seeded random shapes and poses near contact), and
// for a box resting on a 256 × 256 height field (one parent pair and its
// triangle children).

#include <array>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "phys_collision/dispatch/batches.hpp"
#include "phys_collision/height_field/height_field.hpp"
#include "qchull/convex_polyhedron.hpp"

namespace {

using namespace phys_collision;
using korvane_math::Quat;
using korvane_math::Vec3;

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

struct Counter final : CollisionCallBack {
    uint64_t reports = 0;
    uint64_t contacts = 0;
    void on_pair_complete(uint64_t, const Convex4ContactManifold& m) override {
        ++reports;
        contacts += m.count;
    }
    void on_pair_complete(uint64_t, const ConcaveManifold& m) override {
        ++reports;
        contacts += m.count;
    }
};

ShapeId box_hull(ShapeContainer& container) {
    std::array<Vec3, 8> corners{};
    for (int i = 0; i < 8; ++i) {
        corners[i] = v((i & 1) ? 0.4f : -0.4f, (i & 2) ? 0.4f : -0.4f, (i & 4) ? 0.4f : -0.4f);
    }
    const auto record = qchull::from_box_corners(corners, qchull::QuickHullConfig::standard());
    ConvexMesh mesh{record->vertices, {}};
    for (const auto& t : qchull::fan_triangulation(*record))
        mesh.indices.insert(mesh.indices.end(), t.begin(), t.end());
    return container.set_mut<ConvexHull>().insert(build_hull_from_convex_mesh(mesh)->first);
}

struct Pair {
    Shape a;
    Shape b;
    Vec3 offset_b;
    Quat orientation_a;
    Quat orientation_b;
};

void mixed_pairs(benchmark::State& state) {
    ShapeContainer container;
    const ShapeId hull = box_hull(container);
    const std::array<Shape, 6> kinds{shape_kind::Cuboid{v(0.4f, 0.3f, 0.5f)},
                                     shape_kind::Sphere{0.45f},
                                     shape_kind::Capsule{0.3f, 0.2f},
                                     shape_kind::Cylinder{0.3f, 0.35f},
                                     shape_kind::ConvexHull{hull},
                                     shape_kind::Ellipsoid{v(0.5f, 0.3f, 0.4f)}};
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> kind(0, kinds.size() - 1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Pair> pairs;
    for (int i = 0; i < 10000; ++i) {
        Vec3 direction = v(unit(random), unit(random), unit(random));
        direction = (1.0f / std::max(korvane_math::norm(direction), 1e-3f)) * direction;
        const Quat qa = Quat::from_axis_angle(v(0, 1, 0), 3.0f * unit(random));
        const Quat qb = Quat::from_axis_angle(v(1, 0, 0), 3.0f * unit(random));
        pairs.push_back({kinds[kind(random)], kinds[kind(random)], (0.6f + 0.3f * unit(random)) * direction, qa, qb});
    }
    Batches batches;
    Counter counter;
    for (auto _ : state) {
        batches.clear();
        for (size_t i = 0; i < pairs.size(); ++i) {
            const Pair& p = pairs[i];
            batches.push(i, PairInput{&p.a, &p.b, p.offset_b, p.orientation_a, p.orientation_b}, &container, 0.01f);
        }
        batches.execute(&container, counter);
    }
    benchmark::DoNotOptimize(counter.contacts);
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pairs.size(), benchmark::Counter::kIsRate);
    state.counters["reports/iter"] = static_cast<double>(counter.reports) / static_cast<double>(state.iterations());
}
BENCHMARK(mixed_pairs)->Unit(benchmark::kMillisecond);

void box_on_height_field(benchmark::State& state) {
    constexpr uint64_t kSize = 256;
    ShapeContainer container;
    std::vector<float> heights(kSize * kSize);
    for (uint64_t r = 0; r < kSize; ++r) {
        for (uint64_t c = 0; c < kSize; ++c) {
            heights[r * kSize + c] =
                0.05f * std::sin(0.3f * static_cast<float>(r)) * std::cos(0.2f * static_cast<float>(c));
        }
    }
    const Shape field = shape_kind::HeightField{
        container.set_mut<HeightField>().insert(*HeightField::new_basic(kSize, kSize, heights, 0.25f, 0.25f))};
    const Shape box = shape_kind::Cuboid{v(0.5f, 0.25f, 0.5f)};
    Batches batches;
    Counter counter;
    uint64_t children = 0;
    for (auto _ : state) {
        batches.clear();
        batches.push(
            0,
            PairInput{&field, &box, v(0.3f, 0.27f, -0.6f), Quat::identity(), Quat::from_axis_angle(v(0, 1, 0), 0.4f)},
            &container, 0.01f);
        children = batches.queues().kind<27>().size();
        batches.execute(&container, counter);
    }
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["children"] = static_cast<double>(children);
    state.counters["contacts/iter"] = static_cast<double>(counter.contacts) / static_cast<double>(state.iterations());
}
BENCHMARK(box_on_height_field);

}  // namespace

BENCHMARK_MAIN();
