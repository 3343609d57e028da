// Pair testers: pairs per second for each tester kind, four pairs per call,
// over a ring of seeded random poses in contact or near it.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "phys_collision/narrow_phase/capsule_testers.hpp"
#include "phys_collision/narrow_phase/cuboid_cuboid.hpp"
#include "phys_collision/narrow_phase/infinite_plane_testers.hpp"
#include "phys_collision/narrow_phase/sphere_cylinder.hpp"
#include "phys_collision/narrow_phase/sphere_hull.hpp"
#include "phys_collision/narrow_phase/sphere_triangle.hpp"
#include "qchull/convex_polyhedron.hpp"

namespace {

using namespace phys_collision;
using korvane_math::Quat;
using korvane_math::splat;
using korvane_math::Vec3;

struct Group {
    Vec3x4 offset_b;
    UnitQuat3x4 orientation_a;
    UnitQuat3x4 orientation_b;
};

std::vector<Group> groups() {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Group> out(256);
    for (Group& g : out) {
        for (int lane = 0; lane < 4; ++lane) {
            const Vec3 axis_a{{unit(random), unit(random), unit(random) + 0.01f}};
            const Vec3 axis_b{{unit(random) + 0.01f, unit(random), unit(random)}};
            g.offset_b.set_lane(lane, Vec3{{0.3f * unit(random), -0.7f + 0.2f * unit(random), 0.3f * unit(random)}});
            g.orientation_a.set_lane(
                lane, Quat::from_axis_angle((1.0f / korvane_math::norm(axis_a)) * axis_a, 3.0f * unit(random)));
            g.orientation_b.set_lane(
                lane, Quat::from_axis_angle((1.0f / korvane_math::norm(axis_b)) * axis_b, 0.3f * unit(random)));
        }
    }
    return out;
}

template <class Call>
void run(benchmark::State& state, Call&& call, const ShapeContainer* shapes = nullptr) {
    const std::vector<Group> all = groups();
    Convex4ContactManifoldWide manifold;
    for (auto _ : state) {
        for (const Group& g : all) {
            PairWideTestContext context{splat(0.01f), 4, shapes, &g.offset_b, &g.orientation_a, &g.orientation_b};
            call(context, manifold);
            benchmark::DoNotOptimize(manifold);
        }
    }
    state.counters["pairs/s"] = benchmark::Counter(
        4.0 * static_cast<double>(all.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

CuboidWide cube() {
    CuboidWide c;
    c.half_extents = Vec3x4::broadcast(Vec3{{0.4f, 0.3f, 0.5f}});
    return c;
}

void cuboid_cuboid(benchmark::State& state) {
    run(state, [](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        PairWideTest<CuboidWide, CuboidWide>::test(cube(), cube(), c, m);
    });
}
BENCHMARK(cuboid_cuboid);

void cuboid_plane(benchmark::State& state) {
    run(state, [](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        PairWideTest<CuboidWide, InfinitePlaneWide>::test(cube(), {}, c, m);
    });
}
BENCHMARK(cuboid_plane);

void cylinder_plane(benchmark::State& state) {
    run(state, [](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        PairWideTest<CylinderWide, InfinitePlaneWide>::test(CylinderWide{splat(0.4f), splat(0.3f)}, {}, c, m);
    });
}
BENCHMARK(cylinder_plane);

void capsule_capsule(benchmark::State& state) {
    run(state, [](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        PairWideTest<CapsuleWide, CapsuleWide>::test(CapsuleWide{splat(0.4f), splat(0.3f)},
                                                     CapsuleWide{splat(0.3f), splat(0.2f)}, c, m);
    });
}
BENCHMARK(capsule_capsule);

void capsule_cuboid(benchmark::State& state) {
    run(state, [](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        PairWideTest<CapsuleWide, CuboidWide>::test(CapsuleWide{splat(0.4f), splat(0.3f)}, cube(), c, m);
    });
}
BENCHMARK(capsule_cuboid);

void sphere_height_field_triangle(benchmark::State& state) {
    HFieldTriangleWide triangle;
    triangle.a = Vec3x4::broadcast(Vec3{{-1, 0, -1}});
    triangle.b = Vec3x4::broadcast(Vec3{{1, 0, -1}});
    triangle.c = Vec3x4::broadcast(Vec3{{-1, 0, 1}});
    run(state, [&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        PairWideTest<SphereWide, HFieldTriangleWide>::test(SphereWide{splat(0.8f)}, triangle, c, m);
    });
}
BENCHMARK(sphere_height_field_triangle);

void sphere_cylinder(benchmark::State& state) {
    run(state, [](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        PairWideTest<SphereWide, CylinderWide>::test(SphereWide{splat(0.4f)}, CylinderWide{splat(0.4f), splat(0.3f)}, c,
                                                     m);
    });
}
BENCHMARK(sphere_cylinder);

// A box hull of twelve triangles, as cooking makes it.
void sphere_hull(benchmark::State& state) {
    std::array<Vec3, 8> corners{};
    for (int i = 0; i < 8; ++i)
        corners[i] = Vec3{{(i & 1) ? 0.4f : -0.4f, (i & 2) ? 0.3f : -0.3f, (i & 4) ? 0.5f : -0.5f}};
    const auto record = qchull::from_box_corners(corners, qchull::QuickHullConfig::standard());
    ConvexMesh mesh{record->vertices, {}};
    for (const auto& t : qchull::fan_triangulation(*record))
        mesh.indices.insert(mesh.indices.end(), t.begin(), t.end());
    ShapeContainer container;
    ConvexHullWide hulls;
    const ShapeId id = container.set_mut<ConvexHull>().insert(build_hull_from_convex_mesh(mesh)->first);
    for (uint64_t& lane : hulls.ids) lane = id;
    run(
        state,
        [&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            PairWideTest<SphereWide, ConvexHullWide>::test(SphereWide{splat(0.4f)}, hulls, c, m);
        },
        &container);
}
BENCHMARK(sphere_hull);

}  // namespace

BENCHMARK_MAIN();
