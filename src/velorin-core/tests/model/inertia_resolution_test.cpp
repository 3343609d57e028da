// Link inertias far from their link's origin: the check rebuilds the inertia
// about the centre of mass in double and refuses only what float32 rounding
// cannot explain; the builder keeps the moments about the centre where float32
// resolves them, and leaves every ordinary inertia as it was given.
#include "velorin_core/model/inertia_resolution.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "velorin_core/model/scene_builder.hpp"
#include "velorin_fixtures/worlds.hpp"

namespace {

using namespace velorin_test;
namespace resolution = velorin_core::model::inertia_resolution;

constexpr double kFloatEpsilon = std::numeric_limits<float>::epsilon();

TEST(InertiaResolution, SmallestEigenvalue) {
    struct Case {
        resolution::Sym3 m;
        double smallest;
    };
    const std::vector<Case> cases = {
        {{{{3, 0, 0}, {0, 1, 0}, {0, 0, 2}}}, 1.0},  {{{{2, 1, 0}, {1, 2, 0}, {0, 0, 5}}}, 1.0},
        {{{{1, 2, 0}, {2, 1, 0}, {0, 0, 1}}}, -1.0}, {{{{2, 1, 1}, {1, 2, 1}, {1, 1, 2}}}, 1.0},  // a double eigenvalue
        {{{{4, 0, 0}, {0, 4, 0}, {0, 0, 4}}}, 4.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(resolution::smallest_eigenvalue(c.m), c.smallest, 1e-12);
}

LowLinkDesc free_rotation(const RigidBodyInertia& inertia) {
    return {.parent = 0, .type = JointType::R3, .inertia = inertia};
}

// The moments about the centre of mass of the inertia the builder stored.
double stored_smallest_moment(const RigidBodyInertia& given) {
    LowPhySceneBuilder builder(2);
    const auto added = builder.try_add_link(free_rotation(given));
    EXPECT_TRUE(added.has_value()) << (added ? "" : added.error());
    const RigidBodyInertia stored = builder.take_link_inertias().values.at(1);
    EXPECT_EQ(stored.mass, given.mass);
    EXPECT_EQ(stored.first_moment, given.first_moment);
    return resolution::smallest_eigenvalue(resolution::about_com(stored));
}

TEST(InertiaResolution, TinyMomentsFarOutAreKeptAboveTheFloat32Resolution) {
    // 1e-8 about a centre 1 from the origin: below what the stored 1 + 2e-8 can hold.
    const RigidBodyInertia tiny = body(1.0f, v3(1, 0, 0), v3(1e-8f, 2e-8f, 3e-8f));
    EXPECT_LE(resolution::smallest_eigenvalue(resolution::about_com(tiny)), 1e-8);
    const double floor = resolution::kFloorRoundings * kFloatEpsilon;  // m·|c|² = 1
    const double kept = stored_smallest_moment(tiny);
    EXPECT_GE(kept, 0.9 * floor);
    EXPECT_LE(kept, 1.1 * floor);
    // Scaled with the body: mass 4 at 3 from the origin.
    const double scaled = stored_smallest_moment(body(4.0f, v3(0, 3, 0), v3(1e-7f, 1e-7f, 1e-7f)));
    EXPECT_GE(scaled, 0.9 * floor * 36.0);
    EXPECT_LE(scaled, 1.1 * floor * 36.0);
}

TEST(InertiaResolution, OrdinaryInertiasAreStoredAsGiven) {
    const RigidBodyInertia given[] = {
        body(1.0f, v3(0, 0, -0.2f), v3(0.01f, 0.02f, 0.03f)),
        body(1.0f, v3(0, 0, 0), v3(1e-8f, 2e-8f, 3e-8f)),  // tiny, but at the origin: nothing cancels
        body(1.0f, v3(0, 0, 0), v3(1e-8f, 0.1f, 0.1f)),    // a thin rod
        body(2.0f, v3(0.5f, -0.5f, 1), v3(0.3f, 0.2f, 0.4f)),
    };
    for (const RigidBodyInertia& inertia : given) {
        LowPhySceneBuilder builder(2);
        ASSERT_TRUE(builder.try_add_link(free_rotation(inertia)).has_value());
        const RigidBodyInertia stored = builder.take_link_inertias().values.at(1);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(stored.inertia.data[i], inertia.inertia.data[i]) << i;
    }
}

TEST(InertiaResolution, AMomentBelowWhatRoundingExplainsIsRefused) {
    RigidBodyInertia negative = body(1.0f, v3(1, 0, 0), v3(0.5f, 0.5f, 0.5f));
    negative.inertia(1, 1) -= 1.0f;  // -0.5 about the centre
    LowPhySceneBuilder builder(2);
    const auto added = builder.try_add_link(free_rotation(negative));
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(),
              "link 1: rotational inertia about the centre of mass [0.5, 0, 0, -0.5, 0, 0.5] is not finite with "
              "non-negative diagonal");
    EXPECT_EQ(builder.scene().links.size(), 1u);  // nothing was added
}

TEST(InertiaResolution, APointMassIsAcceptedWhereverItsCentreLies) {
    for (const Vec3& centre : {v3(0, 0, 0), v3(0.3f, -0.2f, 0.1f)}) {
        LowPhySceneBuilder builder(2);
        EXPECT_TRUE(builder.try_add_link(free_rotation(body(0.7f, centre, v3(0, 0, 0)))).has_value());
    }
}

}  // namespace
