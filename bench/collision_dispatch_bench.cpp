// Collision batch dispatch: pairs per second through clear, push and execute
// for 10,000 mixed pairs (seeded random shapes and poses near contact), and
// for a box resting on a 256 × 256 height field (one parent pair and its
// triangle children).

#include <array>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#ifdef VELORIN_HAVE_PEER
#include <mujoco/mujoco.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#endif

#include "bench_main.hpp"
#include "phys_collision/dispatch/batches.hpp"
#include "phys_collision/height_field/height_field.hpp"
#include "qchull/convex_polyhedron.hpp"

namespace {

using namespace phys_collision;
using korvane_math::Quat;
using korvane_math::Vec3;

// The cases time collision work on shapes and poses prepared before the loop. Those that use
// Batches clear it, push pairs by address and execute them, with a Counter receiving the
// manifolds. Shapes such as hulls and height fields are stored in a ShapeContainer and named by
// id, so push and execute get the same container. With VELORIN_HAVE_PEER defined, one seeded list
// of pairs goes both to Batches and, written out as a model file, to MuJoCo.
Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

// Sums over all iterations and is never reset, so the cases divide by the iteration count to get
// figures per iteration. Both overloads are needed because convex and concave pairs report
// different manifold types.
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

// Makes a cube of half size 0.4 as a general convex hull, so that it takes the hull's path and not
// the cuboid's. The returned id has a meaning only together with the container it was inserted
// into.
ShapeId box_hull(ShapeContainer& container) {
    std::array<Vec3, 8> corners{};
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the signs, bit 0 for x, bit 1 for y and bit 2 for z: i = 5 gives
        // (0.4, -0.4, 0.4).
        corners[i] = v((i & 1) ? 0.4f : -0.4f, (i & 2) ? 0.4f : -0.4f, (i & 4) ? 0.4f : -0.4f);
    }
    const auto record = qchull::from_box_corners(corners, qchull::QuickHullConfig::standard());
    ConvexMesh mesh{record->vertices, {}};
    // The hull builder takes triangles, so each face is cut into a fan. Six square faces become 12
    // triangles, or 36 indices.
    for (const auto& t : qchull::fan_triangulation(*record))
        mesh.indices.insert(mesh.indices.end(), t.begin(), t.end());
    return container.set_mut<ConvexHull>().insert(build_hull_from_convex_mesh(mesh)->first);
}

// Owns its shapes because PairInput takes them by address; the vector of pairs is not changed once
// the timing starts.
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
    // The fixed seed repeats the same pairs in each run of one build. The standard fixes the
    // engine's sequence but not the distributions', so another standard library may give other
    // pairs.
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> kind(0, kinds.size() - 1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Pair> pairs;
    for (int i = 0; i < 10000; ++i) {
        Vec3 direction = v(unit(random), unit(random), unit(random));
        // The floor of 1e-3 guards the division: a draw close to zero gives a short vector instead
        // of an infinite one.
        direction = (1.0f / std::max(korvane_math::norm(direction), 1e-3f)) * direction;
        const Quat qa = Quat::from_axis_angle(v(0, 1, 0), 3.0f * unit(random));
        const Quat qb = Quat::from_axis_angle(v(1, 0, 0), 3.0f * unit(random));
        // Centres lie 0.3 to 0.9 apart. Two spheres of radius 0.45 touch at 0.9 and so overlap
        // throughout, while flatter pairs may overlap deeply or just miss.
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
    // A figure under 10,000 means that some pushed pairs ended without a report.
    state.counters["reports/iter"] = static_cast<double>(counter.reports) / static_cast<double>(state.iterations());
}
BENCHMARK(mixed_pairs)->Unit(benchmark::kMillisecond);

void box_on_height_field(benchmark::State& state) {
    constexpr uint64_t kSize = 256;
    ShapeContainer container;
    std::vector<float> heights(kSize * kSize);
    for (uint64_t r = 0; r < kSize; ++r) {
        for (uint64_t c = 0; c < kSize; ++c) {
            // Row-major storage, with heights staying within 0.05 of zero.
            heights[r * kSize + c] =
                0.05f * std::sin(0.3f * static_cast<float>(r)) * std::cos(0.2f * static_cast<float>(c));
        }
    }
    // Samples are 0.25 apart, so the field is 255 * 0.25 = 63.75 wide and the box, 1 wide, covers
    // only a few cells.
    const Shape field = shape_kind::HeightField{
        container.set_mut<HeightField>().insert(*HeightField::new_basic(kSize, kSize, heights, 0.25f, 0.25f))};
    const Shape box = shape_kind::Cuboid{v(0.5f, 0.25f, 0.5f)};
    Batches batches;
    Counter counter;
    uint64_t children = 0;
    for (auto _ : state) {
        batches.clear();
        // The box's centre is at 0.27 and its half height is 0.25, so its bottom is at 0.02,
        // within the field's height range of -0.05 to 0.05.
        batches.push(
            0,
            PairInput{&field, &box, v(0.3f, 0.27f, -0.6f), Quat::identity(), Quat::from_axis_angle(v(0, 1, 0), 0.4f)},
            &container, 0.01f);
        // Counted between push and execute, while the queue holds what this push put there. The
        // input never changes, so the last iteration's count stands for all.
        children = batches.queues().kind<27>().size();
        batches.execute(&container, counter);
    }
    // Counts the one parent pair per iteration, not its triangle children.
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["children"] = static_cast<double>(children);
    state.counters["contacts/iter"] = static_cast<double>(counter.contacts) / static_cast<double>(state.iterations());
}
BENCHMARK(box_on_height_field);

#ifdef VELORIN_HAVE_PEER
// Side by side with the peer simulator: 1,000 isolated pairs in contact (box–box,
// sphere–box, capsule–box, capsule–capsule, sphere–sphere, cylinder–sphere),
// each pair 10 apart from the next. Ours: clear, push and execute the pairs;
// the peer: its collision step on the same model (its broad phase included).
struct PeerPair {
    int a_kind, b_kind;  // 0 box, 1 sphere, 2 capsule, 3 cylinder
    // The meaning depends on the kind: half extents for a box, the radius alone for a sphere, and
    // radius then half length for a capsule or cylinder.
    Vec3 a_size, b_size;
    Vec3 a_pos, b_pos;
    Quat a_quat, b_quat;
};

// The product p * q, which turns by q first and then by p. The braces fill the fields in the order
// x, y, z, w.
Quat compose(const Quat& p, const Quat& q) {
    return Quat{p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

std::vector<PeerPair> peer_pairs() {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // The combinations take turns by i % 6. As 1000 = 6 * 166 + 4, the first four get 167 pairs
    // and the last two 166.
    const int kinds[6][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {1, 1}, {3, 1}};
    const Vec3 sizes[4] = {v(0.4f, 0.3f, 0.5f), v(0.4f, 0, 0), v(0.2f, 0.4f, 0), v(0.3f, 0.4f, 0)};
    const float reach[4] = {0.4f, 0.4f, 0.45f, 0.45f};
    std::vector<PeerPair> pairs;
    for (int i = 0; i < 1000; ++i) {
        const int* k = kinds[i % 6];
        Vec3 d = v(unit(random), unit(random), unit(random));
        d = (1.0f / std::max(korvane_math::norm(d), 1e-3f)) * d;
        // A grid 32 wide, where the integer division gives the row: pair 70 is at (60, 20, 5).
        const Vec3 base = v(10.0f * static_cast<float>(i % 32), 10.0f * static_cast<float>(i / 32), 5.0f);
        // The reach is a rough distance from centre to surface, and taking off 0.1 makes the pair
        // overlap. Two spheres of radius 0.4 end up 0.7 apart, 0.1 deep.
        const float gap = reach[k[0]] + reach[k[1]] - 0.1f;
        pairs.push_back({k[0], k[1], sizes[k[0]], sizes[k[1]], base, base + gap * d,
                         Quat::from_axis_angle(v(0, 0, 1), 3.0f * unit(random)),
                         Quat::from_axis_angle(v(1, 0, 0), 3.0f * unit(random))});
    }
    return pairs;
}

// Each geom gets a body with a free joint, since MuJoCo does not collide geoms that are both fixed
// to the world. The quaternion is written w first, as the format wants, and nine significant
// digits carry a float over exactly.
std::string peer_geom(int kind, const Vec3& size, const Vec3& pos, const Quat& q) {
    static const char* names[] = {"box", "sphere", "capsule", "cylinder"};
    char text[400];
    std::snprintf(
        text, sizeof(text),
        R"(<body><freejoint/><geom type="%s" size="%.9g %.9g %.9g" pos="%.9g %.9g %.9g" quat="%.9g %.9g %.9g %.9g"/></body>)",
        names[kind], size[0], kind == 1 ? 0.0f : size[1], kind == 0 ? size[2] : 0.0f, pos[0], pos[1], pos[2], q.w, q.x,
        q.y, q.z);
    return text;
}

// The size holds the radius first, while Capsule and Cylinder here take the half height first,
// hence the swap.
Shape our_shape(int kind, const Vec3& size) {
    switch (kind) {
        case 0:
            return shape_kind::Cuboid{size};
        case 1:
            return shape_kind::Sphere{size[0]};
        case 2:
            return shape_kind::Capsule{size[1], size[0]};
        default:
            return shape_kind::Cylinder{size[1], size[0]};
    }
}
// Capsules and cylinders: the peer's axis is local z, ours local y.
Quat our_orientation(int kind, const Quat& q) {
    // The quarter turn about x is on the right, so it acts first, in the shape's own frame, and
    // takes local y to z before q applies.
    return kind >= 2 ? compose(q, Quat::from_axis_angle(v(1, 0, 0), 1.5707964f)) : q;
}

void peer_pairs_ours(benchmark::State& state) {
    const auto pairs = peer_pairs();
    std::vector<std::pair<Shape, Shape>> shapes;
    for (const PeerPair& p : pairs) shapes.emplace_back(our_shape(p.a_kind, p.a_size), our_shape(p.b_kind, p.b_size));
    Batches batches;
    Counter counter;
    for (auto _ : state) {
        batches.clear();
        for (size_t i = 0; i < pairs.size(); ++i) {
            const PeerPair& p = pairs[i];
            // The offset is relative to a, so the grid position drops out. These four kinds carry
            // their sizes in the shape itself and use no stored id, which is why no container is
            // passed.
            batches.push(i,
                         PairInput{&shapes[i].first, &shapes[i].second, p.b_pos - p.a_pos,
                                   our_orientation(p.a_kind, p.a_quat), our_orientation(p.b_kind, p.b_quat)},
                         nullptr, 0.0f);
        }
        batches.execute(nullptr, counter);
    }
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pairs.size(), benchmark::Counter::kIsRate);
    state.counters["contacts/iter"] = static_cast<double>(counter.contacts) / static_cast<double>(state.iterations());
}
BENCHMARK(peer_pairs_ours);

void peer_pairs_peer(benchmark::State& state) {
    const auto pairs = peer_pairs();
    std::string mjcf = "<mujoco><option><flag gravity=\"disable\"/></option><size nconmax=\"20000\"/><worldbody>";
    for (const PeerPair& p : pairs) {
        mjcf += peer_geom(p.a_kind, p.a_size, p.a_pos, p.a_quat);
        mjcf += peer_geom(p.b_kind, p.b_size, p.b_pos, p.b_quat);
    }
    mjcf += "</worldbody></mujoco>";
    const auto path = std::filesystem::temp_directory_path() / "collision_dispatch_bench_peer.xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(path) << mjcf;
    char error[1000] = "";
    mjModel* model = mj_loadXML(path.c_str(), nullptr, error, sizeof(error));
    // Comes before the error check, so the file is also removed when loading fails.
    std::filesystem::remove(path);
    if (model == nullptr) {
        state.SkipWithError(error);
        return;
    }
    mjData* data = mj_makeData(model);
    mj_kinematics(model, data);  // geom poses, all the collision step reads
    for (auto _ : state) mj_collision(model, data);
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pairs.size(), benchmark::Counter::kIsRate);
    // ncon is the count from the last call and not a running sum, so unlike ours it isn't divided
    // by the iterations.
    state.counters["contacts/iter"] = static_cast<double>(data->ncon);
    mj_deleteData(data);
    mj_deleteModel(model);
}
BENCHMARK(peer_pairs_peer);
#endif

}  // namespace

VELORIN_BENCHMARK_MAIN()
