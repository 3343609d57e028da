// Contact scenes stepped with a pool of one worker and with a pool of 32 end
// bit-identical: a pile that forms few islands, and a world of many resting
// islands that costs enough to be shared out between the stepping thread and
// its helpers; the latter also stepped by the pool's workers in a batch. The
// pool is process-wide and fixed at its first use, so the one-worker run is
// this executable started again with a pool size in the environment,
// printing its state's hash.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "contact_worlds.hpp"
#include "korvane_parallel/fork_join.hpp"
#include "velor_utils/thread_pool/thread_pool.hpp"
#include "velorin_collision/contact.hpp"

namespace velorin_test {
namespace {

constexpr const char* kPoolSizeVariable = "VELORIN_TEST_POOL_THREADS";
constexpr const char* kHashOnlyFlag = "--hash-only";

// FNV-1a over the bits of every position and velocity of a world.
uint64_t hash_of(World& world) {
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&](float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
    };
    for (float q : world.kinematics().pos) mix(q);
    for (float v : world.kinematics().vel) mix(v);
    return hash;
}

uint64_t state_hash(const ContactScene& scene, int steps) {
    World world(contact_model(scene));
    world.step(steps);
    return hash_of(world);
}

// Two seconds of a pile of spheres and boxes falling onto the plane and each other.
uint64_t pile_hash() {
    ContactScene scene;
    for (int k = 0; k < 48; ++k) {
        const Vec3 at = v3(0.25f * static_cast<float>(k % 4), 0.25f * static_cast<float>((k / 4) % 4),
                           0.15f + 0.25f * static_cast<float>(k / 16));
        scene.bodies.push_back(k % 2 == 0 ? free_sphere(0.1f, at) : free_box(v3(0.09f, 0.09f, 0.09f), at));
    }
    return state_hash(scene, 1000);
}

// 256 boxes dropped apart onto the plane from several heights, each its own
// island once it lands.
ContactScene boxes_scene() {
    ContactScene scene;
    for (int k = 0; k < 256; ++k) {
        const Vec3 at = v3(0.5f * static_cast<float>(k % 16), 0.5f * static_cast<float>(k / 16),
                           0.12f + 0.01f * static_cast<float>(k % 7));
        scene.bodies.push_back(free_box(v3(0.1f, 0.1f, 0.1f), at));
    }
    return scene;
}

constexpr int kBoxesSteps = 600;

uint64_t boxes_hash() { return state_hash(boxes_scene(), kBoxesSteps); }

// Both hashes, as one line.
std::string hashes() { return std::to_string(pile_hash()) + " " + std::to_string(boxes_hash()); }

TEST(ThreadCount, OneAndThirtyTwoWorkersStepBitIdentically) {
    ASSERT_EQ(velor_utils::thread_pool::native::thread_pool().num_threads(), 32u);
    const std::string many = hashes();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = std::string(kPoolSizeVariable) + "=1 '" + self + "' " + kHashOnlyFlag;
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::array<char, 128> line{};
    const bool read = std::fgets(line.data(), line.size(), child) != nullptr;
    ASSERT_EQ(::pclose(child), 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line.data()), many + "\n");
}

// A world of many islands stepped by the pool's workers, as a batched call
// steps its worlds (there its islands are solved on the world's own worker),
// ends as the same world stepped alone from outside the pool.
TEST(ThreadCount, WorldsOfABatchStepAsOneSteppedAlone) {
    std::vector<World> worlds;
    for (int k = 0; k < 2; ++k) worlds.emplace_back(contact_model(boxes_scene()));
    korvane_parallel::fork_join::parallel_for_repeated(
        korvane_parallel::traits::IndexRange{0, worlds.size()}, kBoxesSteps, [&](size_t w) { worlds[w].step(); },
        korvane_parallel::fork_join::kWorldBatchPlan);
    const uint64_t alone = boxes_hash();
    for (World& world : worlds) EXPECT_EQ(hash_of(world), alone);
}

}  // namespace
}  // namespace velorin_test

int main(int argc, char** argv) {
    const char* size = std::getenv(velorin_test::kPoolSizeVariable);
    velor_utils::thread_pool::ThreadPoolOptions options;
    options.num_threads = size != nullptr ? std::strtoull(size, nullptr, 10) : 32;
    if (auto pool = velor_utils::thread_pool::init(options); !pool) {
        std::fprintf(stderr, "thread pool: %s\n", pool.error().display().c_str());
        return 2;
    }
    if (argc > 1 && std::strcmp(argv[1], velorin_test::kHashOnlyFlag) == 0) {
        std::printf("%s\n", velorin_test::hashes().c_str());
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
