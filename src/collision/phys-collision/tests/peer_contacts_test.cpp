// Contacts of convex pairs through the batch dispatch against the peer
// simulator's collision step on the same poses: the deepest depth and the
// contact normal must agree. The peer is z-up with capsule, cylinder and
// plane axes along local z; ours are along local y, so those shapes take the
// peer's orientation turned by +90° about x (local y onto local z).
#include <mujoco/mujoco.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "phys_collision/dispatch/batches.hpp"

namespace phys_collision {
namespace {

using korvane_math::Quat;

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }
Quat about(const Vec3& axis, float angle) {
    return Quat::from_axis_angle((1.0f / korvane_math::norm(axis)) * axis, angle);
}
Quat compose(const Quat& p, const Quat& q) {
    return Quat{p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}
const Quat kYOntoZ = about(v(1, 0, 0), 1.5707964f);

struct PeerShape {
    enum Kind { Sphere, Box, Capsule, Cylinder, Plane } kind;
    Vec3 size;  // sphere (r), box (half extents), capsule and cylinder (r, half length)
    Vec3 position;
    Quat orientation;

    std::string mjcf() const {
        static const char* names[] = {"sphere", "box", "capsule", "cylinder", "plane"};
        char text[400];
        const int sizes = kind == Box ? 3 : kind == Sphere ? 1 : kind == Plane ? 3 : 2;
        const float s2 = kind == Plane ? 0.1f : size[2];
        std::snprintf(text, sizeof(text),
                      R"(<geom type="%s" size="%.9g %.9g %.9g" pos="%.9g %.9g %.9g" quat="%.9g %.9g %.9g %.9g"/>)",
                      names[kind], size[0], sizes > 1 ? size[1] : 0.0f, sizes > 2 ? s2 : 0.0f, position[0], position[1],
                      position[2], orientation.w, orientation.x, orientation.y, orientation.z);
        if (kind == Plane) return text;
        std::string body = "<body><freejoint/>";
        return body + text + "</body>";
    }
    Shape ours() const {
        switch (kind) {
            case Sphere:
                return shape_kind::Sphere{size[0]};
            case Box:
                return shape_kind::Cuboid{size};
            case Capsule:
                return shape_kind::Capsule{size[1], size[0]};
            case Cylinder:
                return shape_kind::Cylinder{size[1], size[0]};
            case Plane:
                return shape_kind::InfinitePlane{};
        }
        return shape_kind::Sphere{0.0f};
    }
    Quat our_orientation() const {
        return kind == Capsule || kind == Cylinder || kind == Plane ? compose(orientation, kYOntoZ) : orientation;
    }
};

struct PeerContacts {
    int count = 0;
    float deepest = -1e9f;
    Vec3 normal = Vec3::zero();  // from the second shape toward the first, at the deepest contact
    std::string error;
};

PeerContacts peer_contacts(const PeerShape& a, const PeerShape& b) {
    const std::string mjcf = "<mujoco><option><flag gravity=\"disable\"/></option><worldbody>" + a.mjcf() + b.mjcf() +
                             "</worldbody></mujoco>";
    // The peer reads models from files; one file per process and call (tests run in parallel).
    static int calls = 0;
    const auto path =
        std::filesystem::temp_directory_path() /
        ("phys_collision_peer_contacts_" + std::to_string(::getpid()) + "_" + std::to_string(++calls) + ".xml");
    std::ofstream(path) << mjcf;
    char text[1000] = "";
    mjModel* model = mj_loadXML(path.c_str(), nullptr, text, sizeof(text));
    std::filesystem::remove(path);
    PeerContacts out;
    if (model == nullptr) {
        out.error = text;
        return out;
    }
    mjData* data = mj_makeData(model);
    mj_forward(model, data);
    out.count = data->ncon;
    for (int i = 0; i < data->ncon; ++i) {
        const mjContact& c = data->contact[i];
        const float depth = static_cast<float>(-c.dist);
        if (depth <= out.deepest) continue;
        out.deepest = depth;
        // The peer's normal points from geom1 toward geom2; geom 0 is our A.
        const float sign = c.geom1 == 0 ? -1.0f : 1.0f;
        out.normal = v(sign * static_cast<float>(c.frame[0]), sign * static_cast<float>(c.frame[1]),
                       sign * static_cast<float>(c.frame[2]));
    }
    mj_deleteData(data);
    mj_deleteModel(model);
    return out;
}

struct Recorder final : CollisionCallBack {
    std::vector<Convex4ContactManifold> manifolds;
    void on_pair_complete(uint64_t, const Convex4ContactManifold& m) override { manifolds.push_back(m); }
    void on_pair_complete(uint64_t, const ConcaveManifold&) override { ADD_FAILURE() << "concave report"; }
};

TEST(PeerContacts, ConvexPairsAgreeWithThePeer) {
    const Quat tilt = about(v(1, 1, 0), 0.3f);
    const Quat turn = compose(about(v(0, 0, 1), 0.4f), about(v(1, 0, 0), 0.2f));
    const PeerShape plane{PeerShape::Plane, v(0, 0, 0), v(0, 0, 0), Quat::identity()};
    struct Case {
        const char* name;
        PeerShape a, b;
    };
    // The plane is the peer's world geom (geom 0), so it comes first.
    const Case cases[] = {
        {"sphere-sphere",
         {PeerShape::Sphere, v(0.5f, 0, 0), v(0, 0, 1), Quat::identity()},
         {PeerShape::Sphere, v(0.4f, 0, 0), v(0.24f, 0.32f, 1.48f), Quat::identity()}},
        {"plane-box", plane, {PeerShape::Box, v(0.5f, 0.3f, 0.4f), v(0.1f, 0.2f, 0.45f), tilt}},
        {"plane-capsule", plane, {PeerShape::Capsule, v(0.2f, 0.4f, 0), v(0, 0, 0.3f), tilt}},
        {"plane-cylinder", plane, {PeerShape::Cylinder, v(0.3f, 0.4f, 0), v(0, 0, 0.42f), about(v(1, 0, 0), 0.2f)}},
        {"plane-sphere", plane, {PeerShape::Sphere, v(0.3f, 0, 0), v(0.5f, -0.2f, 0.27f), Quat::identity()}},
        {"box-box",
         {PeerShape::Box, v(0.5f, 0.5f, 0.5f), v(0, 0, 1), Quat::identity()},
         {PeerShape::Box, v(0.4f, 0.4f, 0.4f), v(0.2f, 0.1f, 1.85f), turn}},
        {"sphere-box",
         {PeerShape::Sphere, v(0.5f, 0, 0), v(0.3f, 0.2f, 2.4f), Quat::identity()},
         {PeerShape::Box, v(1, 1, 1), v(0, 0, 1), Quat::identity()}},
        {"capsule-capsule",
         {PeerShape::Capsule, v(0.2f, 0.5f, 0), v(0, 0, 1), about(v(0, 1, 0), 1.5707964f)},
         {PeerShape::Capsule, v(0.25f, 0.4f, 0), v(0.1f, 0, 1.4f), about(v(1, 0, 0), 1.5707964f)}},
        {"capsule-box",
         {PeerShape::Capsule, v(0.2f, 0.5f, 0), v(0.1f, 0, 1.83f), about(v(0, 1, 0), 1.2f)},
         {PeerShape::Box, v(0.5f, 0.5f, 0.5f), v(0, 0, 1), Quat::identity()}},
        {"sphere-cylinder",
         {PeerShape::Sphere, v(0.3f, 0, 0), v(0.1f, 0.1f, 1.65f), Quat::identity()},
         {PeerShape::Cylinder, v(0.4f, 0.4f, 0), v(0, 0, 1), Quat::identity()}},
    };
    for (const Case& c : cases) {
        const PeerContacts peer = peer_contacts(c.a, c.b);
        ASSERT_TRUE(peer.error.empty()) << c.name << ": " << peer.error;
        ASSERT_GT(peer.count, 0) << c.name;

        Batches batches;
        Recorder recorder;
        const Shape a = c.a.ours();
        const Shape b = c.b.ours();
        batches.push(0, PairInput{&a, &b, c.b.position - c.a.position, c.a.our_orientation(), c.b.our_orientation()},
                     nullptr, 0.0f);
        batches.execute(nullptr, recorder);
        ASSERT_EQ(recorder.manifolds.size(), 1u) << c.name;
        const Convex4ContactManifold& m = recorder.manifolds[0];
        float deepest = -1e9f;
        for (uint64_t i = 0; i < m.count; ++i) deepest = std::max(deepest, m.contacts[i].depth);
        EXPECT_NEAR(deepest, peer.deepest, 2e-3f) << c.name;
        EXPECT_GT(korvane_math::dot(m.normal, peer.normal), 0.999f)
            << c.name << ": ours " << m.normal[0] << " " << m.normal[1] << " " << m.normal[2] << ", peer "
            << peer.normal[0] << " " << peer.normal[1] << " " << peer.normal[2];
    }
}

// A capsule whose end-cap centre has sunk below a box face: the least
// translation lifts it by r plus the centre's depth (0.2312). The peer reports
// 0.2 here, the radius alone, so this case is checked against the known answer
// and the peer only bounds it from below.
TEST(PeerContacts, ACapsuleEndSunkIntoABoxFace) {
    const PeerShape capsule{PeerShape::Capsule, v(0.2f, 0.5f, 0), v(0.1f, 0, 1.65f), about(v(0, 1, 0), 1.2f)};
    const PeerShape box{PeerShape::Box, v(0.5f, 0.5f, 0.5f), v(0, 0, 1), Quat::identity()};
    const float known = 0.2f + 1.5f - (1.65f - 0.5f * std::cos(1.2f));
    const PeerContacts peer = peer_contacts(capsule, box);
    ASSERT_TRUE(peer.error.empty()) << peer.error;
    EXPECT_LE(peer.deepest, known);

    Batches batches;
    Recorder recorder;
    const Shape a = capsule.ours();
    const Shape b = box.ours();
    batches.push(0,
                 PairInput{&a, &b, box.position - capsule.position, capsule.our_orientation(), box.our_orientation()},
                 nullptr, 0.0f);
    batches.execute(nullptr, recorder);
    ASSERT_EQ(recorder.manifolds.size(), 1u);
    const Convex4ContactManifold& m = recorder.manifolds[0];
    float deepest = -1e9f;
    for (uint64_t i = 0; i < m.count; ++i) deepest = std::max(deepest, m.contacts[i].depth);
    EXPECT_NEAR(deepest, known, 1e-4f);
    EXPECT_GT(korvane_math::dot(m.normal, v(0, 0, 1)), 0.999f);
}

// A capsule (radius 0.2, half length 0.3) standing on a cylinder whose top is
// at z = 1, ever deeper: one contact 1.5 − z deep at every centre height z, on
// the axis and off it, straight up. The peer's general convex solver finds the
// depth within 4 mm; once the segment has reached the cap its normal leans 45°
// (it solves the pair as two convex sets with no face to follow), so only its
// depth is compared.
TEST(PeerContacts, ACapsuleOnACylinderCapAtAnyDepth) {
    const PeerShape cylinder{PeerShape::Cylinder, v(0.4f, 0.5f, 0), v(0, 0, 0.5f), Quat::identity()};
    for (const float z : {1.45f, 1.3f, 1.25f, 1.15f}) {
        for (const float x : {0.0f, 0.15f}) {
            SCOPED_TRACE(::testing::Message() << "centre " << x << " 0 " << z);
            const PeerShape capsule{PeerShape::Capsule, v(0.2f, 0.3f, 0), v(x, 0, z), Quat::identity()};
            const float known = 1.5f - z;
            const PeerContacts peer = peer_contacts(capsule, cylinder);
            ASSERT_TRUE(peer.error.empty()) << peer.error;
            ASSERT_GT(peer.count, 0);

            Batches batches;
            Recorder recorder;
            const Shape a = capsule.ours();
            const Shape b = cylinder.ours();
            batches.push(0,
                         PairInput{&a, &b, cylinder.position - capsule.position, capsule.our_orientation(),
                                   cylinder.our_orientation()},
                         nullptr, 0.0f);
            batches.execute(nullptr, recorder);
            ASSERT_EQ(recorder.manifolds.size(), 1u);
            const Convex4ContactManifold& m = recorder.manifolds[0];
            ASSERT_GT(m.count, 0u);
            float deepest = -1e9f;
            for (uint64_t i = 0; i < m.count; ++i) deepest = std::max(deepest, m.contacts[i].depth);
            EXPECT_NEAR(deepest, known, 1e-5f);
            EXPECT_NEAR(deepest, peer.deepest, 4e-3f);
            EXPECT_GT(korvane_math::dot(m.normal, v(0, 0, 1)), 0.999f);
        }
    }
}

}  // namespace
}  // namespace phys_collision
