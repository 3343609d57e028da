// Pair testers: pairs per second for each tester kind, four pairs per call,
// over a ring of seeded random poses in contact or near it.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_main.hpp"
#include "phys_collision/narrow_phase/capsule_cylinder.hpp"
#include "phys_collision/narrow_phase/capsule_hull.hpp"
#include "phys_collision/narrow_phase/capsule_testers.hpp"
#include "phys_collision/narrow_phase/capsule_triangle.hpp"
#include "phys_collision/narrow_phase/cuboid_cuboid.hpp"
#include "phys_collision/narrow_phase/cuboid_triangle.hpp"
#include "phys_collision/narrow_phase/cylinder_testers.hpp"
#include "phys_collision/narrow_phase/ellipsoid_test.hpp"
#include "phys_collision/narrow_phase/hull_testers.hpp"
#include "phys_collision/narrow_phase/infinite_plane_testers.hpp"
#include "phys_collision/narrow_phase/sphere_cylinder.hpp"
#include "phys_collision/narrow_phase/sphere_hull.hpp"
#include "phys_collision/narrow_phase/sphere_triangle.hpp"
#include "phys_collision/narrow_phase/triangle_cylinder.hpp"
#include "phys_collision/narrow_phase/triangle_hull.hpp"
#include "qchull/convex_polyhedron.hpp"

namespace {

using namespace phys_collision;
using korvane_math::Quat;
using korvane_math::splat;
using korvane_math::Vec3;

// The poses of four pairs, one per lane. PairWideTestContext receives the address of each member,
// so a group must outlive the call that tests it.
struct Group {
    Vec3x4 offset_b;
    UnitQuat3x4 orientation_a;
    UnitQuat3x4 orientation_b;
};

std::vector<Group> groups() {
    // The fixed seed gives each benchmark the same poses, since run() calls this function afresh.
    // The draws come from one sequence, so adding, dropping or reordering one changes the poses
    // that follow and makes results incomparable with earlier ones.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Group> out(256);
    for (Group& g : out) {
        for (int lane = 0; lane < 4; ++lane) {
            const Vec3 axis_a{{unit(random), unit(random), unit(random) + 0.01f}};
            const Vec3 axis_b{{unit(random) + 0.01f, unit(random), unit(random)}};
            // The y offset lies between −0.9 and −0.5 and the two others within ±0.3, which is
            // near the size of the shapes below, so some pairs touch and others just miss.
            g.offset_b.set_lane(lane, Vec3{{0.3f * unit(random), -0.7f + 0.2f * unit(random), 0.3f * unit(random)}});
            // The axis is scaled to length 1, as an axis-angle rotation needs. Shape A turns by up
            // to 3 radians either way, almost any attitude.
            g.orientation_a.set_lane(
                lane, Quat::from_axis_angle((1.0f / korvane_math::norm(axis_a)) * axis_a, 3.0f * unit(random)));
            // Shape B tilts by 0.3 radians at most, about 17 degrees, so a plane or triangle in
            // that place stays close to level.
            g.orientation_b.set_lane(
                lane, Quat::from_axis_angle((1.0f / korvane_math::norm(axis_b)) * axis_b, 0.3f * unit(random)));
        }
    }
    return out;
}

template <class Call>
void run(benchmark::State& state, Call&& call, const ShapeContainer* shapes = nullptr) {
    // Built before the loop, so drawing the poses is not timed. One iteration walks all 256
    // groups, or 1,024 pairs.
    const std::vector<Group> all = groups();
    // One manifold serves all calls, and run() does not reset it between them. A body that wants
    // the existence marks cleared does so itself, inside the timed call.
    Convex4ContactManifoldWide manifold;
    for (auto _ : state) {
        for (const Group& g : all) {
            // The context points into the group and copies no poses. The shape container stays
            // null except for the hull benchmarks, whose wide shapes hold only ids.
            PairWideTestContext context{splat(0.01f), 4, shapes, &g.offset_b, &g.orientation_a, &g.orientation_b};
            call(context, manifold);
            benchmark::DoNotOptimize(manifold);
        }
    }
    // Four pairs for each of 256 groups: 1,000 iterations in 0.1 s give 1,024,000 / 0.1 = 10.24
    // million pairs per second.
    state.counters["pairs/s"] = benchmark::Counter(
        4.0 * static_cast<double>(all.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

CuboidWide cube() {
    CuboidWide c;
    // A box of 0.8 by 0.6 by 1.0 with three different sides, the same in all four lanes. The calls
    // below build it inside the timed body, so the broadcast is part of their time.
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
        // The plane takes no size here; its place and tilt come from the pose of B.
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

HFieldTriangleWide ground_triangle() {
    HFieldTriangleWide triangle;
    // A right triangle in the plane y = 0 with legs of length 2 along x and z. In the order a, b,
    // c its right-hand normal points to −y; swapping two corners would turn it over.
    triangle.a = Vec3x4::broadcast(Vec3{{-1, 0, -1}});
    triangle.b = Vec3x4::broadcast(Vec3{{1, 0, -1}});
    triangle.c = Vec3x4::broadcast(Vec3{{-1, 0, 1}});
    return triangle;
}
// The same corners wrapped in the type that the mesh triangle testers take.
TriangleWide mesh_triangle() { return TriangleWide{ground_triangle()}; }

void capsule_cylinder(benchmark::State& state) {
    run(state, [](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        PairWideTest<CapsuleWide, CylinderWide>::test(CapsuleWide{splat(0.4f), splat(0.3f)},
                                                      CylinderWide{splat(0.4f), splat(0.3f)}, c, m);
    });
}
BENCHMARK(capsule_cylinder);

void capsule_triangle(benchmark::State& state) {
    run(state, [](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        PairWideTest<CapsuleWide, TriangleWide>::test(CapsuleWide{splat(0.4f), splat(0.3f)}, mesh_triangle(), c, m);
    });
}
BENCHMARK(capsule_triangle);

void cuboid_triangle(benchmark::State& state) {
    run(state, [](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        PairWideTest<CuboidWide, TriangleWide>::test(cube(), mesh_triangle(), c, m);
    });
}
BENCHMARK(cuboid_triangle);

void cuboid_cylinder(benchmark::State& state) {
    run(state, [](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        PairWideTest<CuboidWide, CylinderWide>::test(cube(), CylinderWide{splat(0.4f), splat(0.3f)}, c, m);
    });
}
BENCHMARK(cuboid_cylinder);

void cylinder_cylinder(benchmark::State& state) {
    run(state, [](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        // The manifold still carries the previous group's result, so its existence marks are reset
        // before the test.
        m.clear_existence();
        PairWideTest<CylinderWide, CylinderWide>::test(CylinderWide{splat(0.4f), splat(0.3f)},
                                                       CylinderWide{splat(0.4f), splat(0.3f)}, c, m);
    });
}
BENCHMARK(cylinder_cylinder);

void triangle_cylinder(benchmark::State& state) {
    run(state, [](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        m.clear_existence();
        // The triangle is shape A here, so it takes the wide turns of up to 3 radians and the
        // cylinder the small tilt, the reverse of capsule_triangle.
        PairWideTest<TriangleWide, CylinderWide>::test(mesh_triangle(), CylinderWide{splat(0.4f), splat(0.3f)}, c, m);
    });
}
BENCHMARK(triangle_cylinder);

void ellipsoid_cuboid(benchmark::State& state) {
    // Built once outside the body and captured by reference, so its set-up is not timed, whereas
    // cube() is rebuilt in each call.
    EllipsoidWide ellipsoid;
    ellipsoid.semi_axes = Vec3x4::broadcast(Vec3{{0.4f, 0.3f, 0.5f}});
    run(state, [&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        ellipsoid_tootbird_test(ellipsoid, cube(), c, m);
    });
}
BENCHMARK(ellipsoid_cuboid);

void sphere_height_field_triangle(benchmark::State& state) {
    HFieldTriangleWide triangle;
    // The same corners as ground_triangle(), but held outside the timed body.
    triangle.a = Vec3x4::broadcast(Vec3{{-1, 0, -1}});
    triangle.b = Vec3x4::broadcast(Vec3{{1, 0, -1}});
    triangle.c = Vec3x4::broadcast(Vec3{{-1, 0, 1}});
    run(state, [&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
        // With the plane of an untilted triangle 0.5 to 0.9 away, a radius of 0.8 gives both hits
        // and near misses.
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

// A box hull of twelve triangles, as cooking makes it, in every lane.
struct BoxHulls {
    // Owns the hull that the ids in the next member refer to. The two belong together: whoever
    // tests these hulls must pass this container to run().
    ShapeContainer container;
    ConvexHullWide hulls;
    BoxHulls() {
        std::array<Vec3, 8> corners{};
        for (int i = 0; i < 8; ++i) {
            // Each bit of i picks the sign of one axis: i = 5 is binary 101 and gives (0.4, −0.3,
            // 0.5). The half extents equal those of cube(), so hull and cuboid timings are for the
            // same box.
            corners[i] = Vec3{{(i & 1) ? 0.4f : -0.4f, (i & 2) ? 0.3f : -0.3f, (i & 4) ? 0.5f : -0.5f}};
        }
        const auto record = qchull::from_box_corners(corners, qchull::QuickHullConfig::standard());
        // The mesh takes the record's own vertices rather than the corners array, because the
        // triangle indices appended below refer to the record.
        ConvexMesh mesh{record->vertices, {}};
        // Six faces of four corners split into two triangles each, 36 indices in all.
        for (const auto& t : qchull::fan_triangulation(*record))
            mesh.indices.insert(mesh.indices.end(), t.begin(), t.end());
        const ShapeId id = container.set_mut<ConvexHull>().insert(build_hull_from_convex_mesh(mesh)->first);
        // All four lanes share one stored hull; only their poses differ.
        for (uint64_t& lane : hulls.ids) lane = id;
    }
};

template <class A>
void against_hull(benchmark::State& state, const A& a) {
    // The hull is built before run() starts timing and lives until it returns, as the body and the
    // container pointer both refer to it.
    const BoxHulls b;
    run(
        state,
        [&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            m.clear_existence();
            PairWideTest<A, ConvexHullWide>::test(a, b.hulls, c, m);
        },
        &b.container);
}

// The sphere is a temporary held by reference; it lives until this call ends, so it covers the
// whole run. The hull is always shape B in against_hull.
void sphere_hull(benchmark::State& state) { against_hull(state, SphereWide{splat(0.4f)}); }
BENCHMARK(sphere_hull);
void capsule_hull(benchmark::State& state) { against_hull(state, CapsuleWide{splat(0.4f), splat(0.3f)}); }
BENCHMARK(capsule_hull);
void cuboid_hull(benchmark::State& state) { against_hull(state, cube()); }
BENCHMARK(cuboid_hull);
void triangle_hull(benchmark::State& state) {
    const BoxHulls b;
    run(
        state,
        [&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            m.clear_existence();
            // Builds the triangle within each timed call, unlike against_hull, which gets a
            // finished shape.
            PairWideTest<TriangleWide, ConvexHullWide>::test(mesh_triangle(), b.hulls, c, m);
        },
        &b.container);
}
BENCHMARK(triangle_hull);
void cylinder_hull(benchmark::State& state) { against_hull(state, CylinderWide{splat(0.4f), splat(0.3f)}); }
BENCHMARK(cylinder_hull);

void hull_hull(benchmark::State& state) {
    const BoxHulls both;
    run(
        state,
        [&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            m.clear_existence();
            // Both sides use the same ids, so one container serves both and the hulls differ only
            // in pose.
            PairWideTest<ConvexHullWide, ConvexHullWide>::test(both.hulls, both.hulls, c, m);
        },
        &both.container);
}
BENCHMARK(hull_hull);

void hull_plane(benchmark::State& state) {
    const BoxHulls a;
    run(
        state,
        [&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            m.clear_existence();
            // The hull is shape A here and takes the wide turns, so different corners and faces
            // come down towards the plane.
            PairWideTest<ConvexHullWide, InfinitePlaneWide>::test(a.hulls, {}, c, m);
        },
        &a.container);
}
BENCHMARK(hull_plane);

}  // namespace

VELORIN_BENCHMARK_MAIN()
