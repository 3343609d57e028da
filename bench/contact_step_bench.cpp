// Steps per second of contact scenes (hand-built models with
// install_contacts, PGS), side by side with the peer simulator on the same
// scene written as MJCF: 64 boxes resting on a plane, a stack of ten boxes.
// Each case is settled for one second before timing.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "contact_worlds.hpp"

#ifdef VELORIN_HAVE_PEER
#include <unistd.h>

#include "support/peer.hpp"
#endif

namespace {

using namespace velorin_test;

constexpr float kHalf = 0.1f;

std::vector<Vec3> boxes_on_plane_64() {
    std::vector<Vec3> at;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) at.push_back(v3(0.5f * i, 0.5f * j, kHalf));
    }
    return at;
}

std::vector<Vec3> box_stack_10() {
    std::vector<Vec3> at;
    for (int k = 0; k < 10; ++k) at.push_back(v3(0, 0, kHalf * (2 * k + 1)));
    return at;
}

ContactScene scene_of(const std::vector<Vec3>& at) {
    ContactScene scene;
    for (const Vec3& p : at) scene.bodies.push_back(free_box(v3(kHalf, kHalf, kHalf), p));
    return scene;
}

template <std::vector<Vec3> (*Layout)()>
void velorin_steps(benchmark::State& state) {
    World world(contact_model(scene_of(Layout())));
    world.step(500);
    for (auto _ : state) world.step();
    state.SetItemsProcessed(state.iterations());
}

#ifdef VELORIN_HAVE_PEER
std::string peer_mjcf(const std::vector<Vec3>& at) {
    std::string text =
        "<mujoco><size nconmax=\"2000\" njmax=\"8000\"/><option timestep=\"0.002\"/><worldbody><geom type=\"plane\" "
        "size=\"20 20 0.1\" friction=\"1 0 0\"/>";
    for (const Vec3& p : at) {
        text += "<body pos=\"" + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) +
                "\"><freejoint/><geom type=\"box\" size=\"0.1 0.1 0.1\" mass=\"1\" friction=\"1 0 0\"/></body>";
    }
    return text + "</worldbody></mujoco>";
}

template <std::vector<Vec3> (*Layout)()>
void peer_steps(benchmark::State& state) {
    PeerWorld peer(peer_mjcf(Layout()), "velorin_contact_bench_" + std::to_string(::getpid()) + ".xml");
    if (peer.model == nullptr) {
        state.SkipWithError(peer.error.c_str());
        return;
    }
    for (int i = 0; i < 500; ++i) mj_step(peer.model, peer.data);
    for (auto _ : state) mj_step(peer.model, peer.data);
    state.SetItemsProcessed(state.iterations());
}
#endif

BENCHMARK(velorin_steps<boxes_on_plane_64>)->Name("boxes_on_plane_64/velorin");
BENCHMARK(velorin_steps<box_stack_10>)->Name("box_stack_10/velorin");
#ifdef VELORIN_HAVE_PEER
BENCHMARK(peer_steps<boxes_on_plane_64>)->Name("boxes_on_plane_64/peer");
BENCHMARK(peer_steps<box_stack_10>)->Name("box_stack_10/peer");
#endif

}  // namespace

BENCHMARK_MAIN();
