// Collision shapes. (1) Quickhull construction rate in input points per second
// for clouds inside a ball (few hull vertices) and on a sphere (every point a
// vertex). (2) Ray casts per second for each shape kind, against rays from
// random directions aimed at random points near the shape, so that most hit.
// (3) Signed-distance pair contacts per second for primitives resting on a
// sampled field.

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_main.hpp"
#include "morton_octree/key.hpp"
#include "phys_collision/height_field/height_field.hpp"
#include "phys_collision/sdf/analytic_fields.hpp"
#include "phys_collision/sdf/sdf_pair_task.hpp"
#include "phys_collision/sdf/sdf_shape.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull.hpp"
#include "phys_raycast/primitive_raycast.hpp"
#include "qchull/convex_polyhedron.hpp"
#include "qchull/quick_hull.hpp"

namespace {

using korvane_math::Vec3;
using phys_raycast::Ray;

// Each case prepares seeded input first, then times one operation and reports it as a rate.
// Normalised Gaussian points feed both the quickhull cases and the hulls for ray casting, with a
// cube-root scaling when they should fill the ball. Each ray case hands cast_all a callable, and
// all of them get the same 1,024 rays, so their rates and hit shares compare directly. A distance
// function sampled at octree cell corners supplies the field for one ray case and the slab that
// the pair contacts rest on.
std::vector<qchull::Vec3d> cloud(bool on_sphere, size_t count) {
    std::mt19937 random(42);
    std::normal_distribution<double> gauss;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<qchull::Vec3d> points;
    while (points.size() < count) {
        qchull::Vec3d p{gauss(random), gauss(random), gauss(random)};
        // Three independent normal draws favour no direction, so scaling to length 1 spreads the
        // points evenly over the sphere. Draws from a cube would crowd towards its corners.
        p = (1.0 / qchull::norm(p)) * p;
        // Volume grows with the cube of the radius, so the cube root fills the ball evenly: half
        // the points lie beyond radius 0.79.
        if (!on_sphere) p = std::cbrt(unit(random)) * p;
        points.push_back(p);
    }
    return points;
}

void quickhull(benchmark::State& state, bool on_sphere) {
    const std::vector<qchull::Vec3d> points = cloud(on_sphere, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto hull = qchull::build_convex_hull(points, qchull::QuickHullConfig::standard());
        benchmark::DoNotOptimize(hull);
    }
    // Input points, not hull vertices, are counted: 10,000 points in 5 ms read as 2 million per
    // second.
    state.counters["points/s"] = benchmark::Counter(
        static_cast<double>(points.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(quickhull, ball, false)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
// With every point a vertex the hull grows with the input: 4,000 points give 2 * 4000 - 4 = 7,996
// triangles. This case therefore stops at far smaller clouds than the ball.
BENCHMARK_CAPTURE(quickhull, sphere, true)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// Origins lie at 3 times the reach from the centre, and targets in a cube of half size reach. The
// cube's corners are only 1.73 times the reach away, so origin and target never coincide and the
// direction can always be normalised.
std::vector<Ray> rays(float reach) {
    std::mt19937 random(7);
    std::normal_distribution<float> gauss;
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Ray> out;
    for (int i = 0; i < 1024; ++i) {
        Vec3 origin{{gauss(random), gauss(random), gauss(random)}};
        origin = (3.0f * reach / korvane_math::norm(origin)) * origin;
        const Vec3 target{{reach * unit(random), reach * unit(random), reach * unit(random)}};
        Vec3 direction = target - origin;
        out.push_back(Ray{origin, (1.0f / korvane_math::norm(direction)) * direction});
    }
    return out;
}

template <class Cast>
void cast_all(benchmark::State& state, float reach, Cast&& cast) {
    const std::vector<Ray> all = rays(reach);
    size_t hits = 0;
    for (auto _ : state) {
        // The callable must return something with has_value(), as an optional does. Using each
        // result in the sum keeps the casts from being optimised away.
        for (const Ray& ray : all) hits += cast(ray).has_value() ? 1 : 0;
    }
    benchmark::DoNotOptimize(hits);
    state.counters["rays/s"] = benchmark::Counter(
        static_cast<double>(all.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The rays are the same in every iteration, so this equals the share of a single pass. A
    // change in it means that the shape or its ray cast now gives other results, not just another
    // speed.
    state.counters["hit share"] =
        static_cast<double>(hits) / (static_cast<double>(all.size()) * static_cast<double>(state.iterations()));
}

template <class Shape>
void primitive_raycast(benchmark::State& state, Shape shape) {
    cast_all(state, 1.0f, [&](const Ray& ray) { return phys_raycast::raycast(shape, ray, true, 100.0f); });
}
// The bounded shapes in this group extend exactly 1 from the centre along their longest axis,
// which matches the reach of 1 that the rays are aimed with.
BENCHMARK_CAPTURE(primitive_raycast, sphere, phys_geom::Sphere{1.0f});
BENCHMARK_CAPTURE(primitive_raycast, capsule, phys_geom::Capsule{0.5f, 0.5f});
BENCHMARK_CAPTURE(primitive_raycast, cylinder, phys_geom::Cylinder{1.0f, 0.5f});
BENCHMARK_CAPTURE(primitive_raycast, cuboid, phys_geom::Cuboid{Vec3{{1.0f, 0.5f, 0.75f}}});
BENCHMARK_CAPTURE(primitive_raycast, ellipsoid, phys_geom::Ellipsoid{Vec3{{1.0f, 0.5f, 0.75f}}});
BENCHMARK_CAPTURE(primitive_raycast, plane, phys_geom::InfinitePlane{});

// Points on a sphere all become hull vertices, so the count sets the hull's size. They are made in
// double precision and narrowed to float for the hull builder.
phys_collision::ConvexHull hull_of(size_t count) {
    std::vector<Vec3> points;
    for (const qchull::Vec3d& p : cloud(true, count)) {
        points.push_back(Vec3{{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}});
    }
    const auto record = qchull::from_points(points, qchull::QuickHullConfig::standard());
    phys_collision::ConvexMesh mesh{record->vertices, {}};
    for (const auto& t : qchull::fan_triangulation(*record))
        mesh.indices.insert(mesh.indices.end(), t.begin(), t.end());
    return phys_collision::build_hull_from_convex_mesh(mesh)->first;
}

void hull_raycast(benchmark::State& state) {
    const phys_collision::ConvexHull hull = hull_of(static_cast<size_t>(state.range(0)));
    // Reported so that the ray rate can be read against the size of the hull.
    state.counters["faces"] = static_cast<double>(hull.face_count());
    cast_all(state, 1.0f, [&](const Ray& ray) { return hull.raycast(ray, true, 100.0f); });
}
BENCHMARK(hull_raycast)->Arg(8)->Arg(64)->Arg(256);

// A field sampled from a distance function on a uniform octree of `depth` over root.
template <class Distance>
phys_collision::SdfShape sampled_shape(const phys_geom::Aabb3& root, uint8_t depth, const phys_geom::Aabb3& shape_box,
                                       Distance&& distance) {
    std::vector<morton_octree::MortonLeaf<phys_collision::CornerValues>> leaves;
    // There are 2^depth cells along each axis, so the work grows eightfold per level: depth 5
    // makes 32,768 leaves and depth 6 makes 262,144, each with 8 samples.
    const uint32_t cells = 1u << depth;
    // Worked out per axis, so a root that is not a cube gets cells that are not cubes.
    const Vec3 size = (1.0f / static_cast<float>(cells)) * (root.max - root.min);
    for (uint32_t i = 0; i < cells; ++i) {
        for (uint32_t j = 0; j < cells; ++j) {
            for (uint32_t k = 0; k < cells; ++k) {
                phys_collision::CornerValues values{};
                for (int c = 0; c < 8; ++c) {
                    // Corner c has x in bit 2, y in bit 1 and z in bit 0, so c = 6 is the corner
                    // at +x, +y and low z. Neighbouring cells sample their common corners again.
                    const Vec3 p{{root.min[0] + size[0] * static_cast<float>(i + ((c >> 2) & 1)),
                                  root.min[1] + size[1] * static_cast<float>(j + ((c >> 1) & 1)),
                                  root.min[2] + size[2] * static_cast<float>(k + (c & 1))}};
                    values[c] = distance(p);
                }
                leaves.push_back({values, *morton_octree::key_from_grid_coord({i, j, k}, depth, depth)});
            }
        }
    }
    return phys_collision::SdfShape::create(*phys_collision::SdfOctreeField::build(root, depth, leaves, shape_box));
}

void sdf_raycast(benchmark::State& state) {
    const phys_geom::Aabb3 root{Vec3{{-1.5f, -1.5f, -1.5f}}, Vec3{{1.5f, 1.5f, 1.5f}}};
    // The distance to a unit sphere, negative inside. The root is 3 wide, so a cell is 3 / 32,
    // about 0.094.
    const auto shape = sampled_shape(root, 5, root, [](const Vec3& p) { return korvane_math::norm(p) - 1.0f; });
    cast_all(state, 1.0f, [&](const Ray& ray) { return shape.raycast(ray, true, 100.0f); });
}
BENCHMARK(sdf_raycast);

struct NoReports final : phys_collision::CollisionCallBack {
    uint64_t contacts = 0;
    void on_pair_complete(uint64_t, const phys_collision::Convex4ContactManifold&) override {}
    // Only concave manifolds add to the count; the convex overload drops what it gets.
    void on_pair_complete(uint64_t, const phys_collision::ConcaveManifold& m) override { contacts += m.count; }
};

// Signed-distance pair contacts per second: a primitive resting 1 mm deep on
// the top face of a sampled slab 2 × 0.5 × 2, at 64 seeded poses (turned about
// the vertical, offset sideways), with the default settings; contacts/pair is
// what each pair reports.
void sdf_pair_contacts(benchmark::State& state, phys_collision::SdfPairShape partner, float reach, bool lying) {
    // The root goes past the slab by 0.2 sideways and 0.25 up and down, so that the field also has
    // samples outside the surface, where the partner rests.
    const phys_geom::Aabb3 root{Vec3{{-1.2f, -0.5f, -1.2f}}, Vec3{{1.2f, 0.5f, 1.2f}}};
    const Vec3 half{{1.0f, 0.25f, 1.0f}};
    // Used only to supply exact distances while the field is sampled; the contacts run on the
    // sampled copy.
    const phys_collision::AnalyticCuboidField slab_distance(root, phys_geom::Aabb3{-half, half}, half);
    phys_collision::ShapeContainer container;
    const phys_collision::ShapeId slab = container.set_mut<phys_collision::SdfShape>().insert(sampled_shape(
        root, 6, phys_geom::Aabb3{-half, half}, [&](const Vec3& p) { return slab_distance.sample(p)->value; }));
    phys_collision::BatchesReductionContext pairs;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<phys_collision::SdfPairTask> tasks;
    for (int i = 0; i < 64; ++i) {
        korvane_math::Quat turned = korvane_math::Quat::from_axis_angle(Vec3{{0, 1, 0}}, 3.1415927f * unit(random));
        // The quarter turn about z is on the right and acts first: it lays the local y axis flat,
        // and the turn about the vertical then only changes its heading.
        if (lying) turned = turned * korvane_math::Quat::from_axis_angle(Vec3{{0, 0, 1}}, 1.5707964f);
        // The height puts the partner's lowest point 0.001 below the top face at 0.25: for the
        // sphere, 0.25 + 0.1 - 0.001 = 0.349. For this, reach must be the half height as posed.
        // Sideways offsets stay within 0.5, so the partner never hangs over the edge at 1.
        tasks.push_back({phys_collision::sdf_pair_shape::Sdf{slab}, partner, korvane_math::Quat::identity(), turned,
                         pairs.create_reduction_pair(static_cast<uint64_t>(i)),
                         Vec3{{0.5f * unit(random), 0.25f + reach - 0.001f, 0.5f * unit(random)}}, 0.0f, false});
    }
    NoReports reports;
    // The same tasks and reduction context serve every iteration, so building them is not timed.
    for (auto _ : state) {
        phys_collision::execute_sdf_pair_batch(tasks, pairs, reports, &container, {});
    }
    state.counters["contacts/pair"] =
        static_cast<double>(reports.contacts) / static_cast<double>(tasks.size() * state.iterations());
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(tasks.size() * state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(sdf_pair_contacts, sphere, phys_collision::sdf_pair_shape::Sphere{0.1f}, 0.1f, false);
BENCHMARK_CAPTURE(sdf_pair_contacts, cuboid, phys_collision::sdf_pair_shape::Cuboid{Vec3{{0.1f, 0.08f, 0.06f}}},
                  0.08f, false);
// Lying down, the capsule is only as high as its radius, so the reach is 0.05 and leaves out the
// half length.
BENCHMARK_CAPTURE(sdf_pair_contacts, lying_capsule, phys_collision::sdf_pair_shape::Capsule{0.1f, 0.05f}, 0.05f,
                  true);

void height_field_raycast(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    std::vector<float> heights(n * n);
    for (uint64_t r = 0; r < n; ++r) {
        for (uint64_t c = 0; c < n; ++c) heights[r * n + c] = 0.1f * std::sin(0.3f * r) * std::cos(0.2f * c);
    }
    // Keeps the field 2 wide whatever n is, with cells of 0.133 for 16 samples and 0.0078 for 256.
    // It needs n of at least 2. The ripples follow the sample index, so the larger field also has
    // more of them.
    const float cell = 2.0f / static_cast<float>(n - 1);
    const auto field = *phys_collision::HeightField::new_basic(n, n, heights, cell, cell);
    cast_all(state, 1.0f, [&](const Ray& ray) { return field.raycast(ray, true, 100.0f); });
}
BENCHMARK(height_field_raycast)->Arg(16)->Arg(256);

}  // namespace

VELORIN_BENCHMARK_MAIN()
