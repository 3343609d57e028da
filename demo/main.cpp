// Steps a small articulated model (a three-link arm swinging under gravity,
// its elbow limited and its joints lightly damped) and prints its state and
// the stepping rate.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "velor_utils/format.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/builder.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene_builder.hpp"
#include "velorin_fixtures/hinge_chain.hpp"
#include "velorin_hl/pipeline/pipeline_builder.hpp"

namespace {

using korvane_math::Vec3;
namespace model = velorin_core::model;

constexpr float kTimestep = 0.002f;
constexpr double kTimestepSeconds = 0.002;
constexpr int kSteps = 5000;
constexpr int kPrintEvery = 1000;

model::Model three_link_arm() {
    model::Options options;
    options.timestep = kTimestep;
    model::LowPhySceneBuilder builder(options);
    uint64_t parent = 0;
    for (int i = 0; i < 3; ++i) {
        model::LowLinkDesc link =
            velorin_fixtures::hinge_link(parent, Vec3{{0.0f, 1.0f, 0.0f}}, Vec3{{0.0f, 0.0f, i == 0 ? 0.0f : -0.3f}},
                                         1.0f, Vec3{{0.0f, 0.0f, -0.15f}}, Vec3{{0.008f, 0.008f, 0.001f}});
        link.mode = model::SpringMode::Force;
        link.damping = 0.05f;
        if (i == 1) {
            link.lower = -std::numbers::pi_v<float> / 2.0f;
            link.upper = std::numbers::pi_v<float> / 2.0f;
        }
        parent = builder.add_link(link);
    }
    return velorin_fixtures::stepping_model(options, std::move(builder));
}

std::string joint_state(const velorin_core::data::DofKinematics& kinematics) {
    return "pos " + velor_utils::format::debug(std::span<const float>(kinematics.pos)) + " vel " +
           velor_utils::format::debug(std::span<const float>(kinematics.vel));
}

}  // namespace

int main() {
    const model::Model arm = three_link_arm();
    velorin_core::data::InstanceState world = velorin_core::data::LowDataBuilder::build(arm);
    world.get_mut<velorin_core::data::DofKinematics>().pos = {1.2f, -0.4f, 0.3f};

    std::printf("velorin demo: three-link arm, dt %s s\n", velor_utils::format::display(kTimestep).c_str());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= kSteps; ++i) {
        velorin::simulator::step(arm, world);
        if (i % kPrintEvery == 0) {
            const auto& kinematics = world.get<velorin_core::data::DofKinematics>();
            std::printf("  t = %s s: %s\n",
                        velor_utils::format::display(static_cast<double>(i) * kTimestepSeconds).c_str(),
                        joint_state(kinematics).c_str());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %d steps in %s s: %s steps/s\n", kSteps, velor_utils::format::display(seconds).c_str(),
                velor_utils::format::display(std::round(kSteps / seconds)).c_str());
    return 0;
}
