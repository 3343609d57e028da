// A step allocates nothing once a world has been stepped: every scratch array
// comes from the per-thread pools or the workspace, sized on the first steps.
// Global operator new is replaced here, so this file is an executable of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>

#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace {

// Counted only while a test asks for it, on the thread that asks.
thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void* allocate(std::size_t size) {
    if (t_counting) ++t_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

// The replacements (all of the unaligned forms, so that none is paired with
// another library's) pair malloc with free; the compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace velorin_test {
namespace {

struct Scene {
    const char* name;
    bool limits;         // hard position limits that the motion reaches
    float frictionloss;  // per joint
    float damping;       // implicit joint damping
    uint8_t solver_type;
};

std::string scene_name(const testing::TestParamInfo<Scene>& info) { return info.param.name; }
void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

// A swinging 7-link chain of hinges about alternating axes.
Model chain(const Scene& scene) {
    velorin_core::model::Options options = options_with(0.002f);
    options.solver_type = scene.solver_type;
    LowPhySceneBuilder b(2);
    uint64_t parent = 0;
    for (int i = 0; i < 7; ++i) {
        LowLinkDesc hinge =
            pendulum_link(parent, v3(0, 0, i == 0 ? 0.0f : -0.2f), 1.0f - 0.1f * static_cast<float>(i), 0.2f);
        hinge.axis = i % 2 == 0 ? v3(0, 1, 0) : v3(1, 0, 0);
        if (scene.limits) {
            hinge.lower = -0.2f;
            hinge.upper = 0.2f;
            hinge.force = hard_limit();
        }
        hinge.frictionloss = scene.frictionloss;
        if (scene.damping > 0.0f) {
            hinge.damping = scene.damping;
            hinge.mode = velorin_core::model::SpringMode::Force;
        }
        parent = b.add_link(hinge);
    }
    return finish(std::move(b), options);
}

class StepAllocation : public testing::TestWithParam<Scene> {};

// The counter sees allocations (the replacement is the one linked in).
TEST(StepAllocationCounter, CountsAnAllocation) {
    t_allocations = 0;
    t_counting = true;
    delete new std::string(64, 'x');
    t_counting = false;
    EXPECT_GE(t_allocations, 1);
}

TEST_P(StepAllocation, NoAllocationAfterTheFirstSteps) {
    World world(chain(GetParam()));
    world.kinematics().vel.assign(world.kinematics().vel.size(), 2.0f);
    world.step(200);
    t_allocations = 0;
    t_counting = true;
    world.step(500);
    t_counting = false;
    EXPECT_EQ(t_allocations, 0);
    // The motion stayed finite, so the steps did real work.
    for (float q : world.kinematics().pos) EXPECT_TRUE(std::isfinite(q));
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, StepAllocation,
    testing::Values(Scene{"Free", false, 0.0f, 0.0f, 0}, Scene{"Damped", false, 0.0f, 0.5f, 0},
                    Scene{"LimitsPGS", true, 0.0f, 0.0f, 0}, Scene{"LimitsPVSOR", true, 0.0f, 0.0f, 1},
                    Scene{"LimitsPSOR", true, 0.0f, 0.0f, 2}, Scene{"LimitsNewton", true, 0.0f, 0.0f, 3},
                    Scene{"FrictionLossPGS", false, 0.5f, 0.0f, 0}, Scene{"FrictionLossNewton", false, 0.5f, 0.0f, 3}),
    scene_name);

}  // namespace
}  // namespace velorin_test
