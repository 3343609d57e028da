// Loads a scene from models/ through the scene loader (any supported format,
// by extension), steps it and prints its state and the stepping rate.
//
//     velorin-demo [scene file]     (default: models/arm7.kvr.json)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "common_compiler/error.hpp"
#include "velor_utils/command_line.hpp"
#include "velor_utils/format.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace {

constexpr int kSteps = 5000;
// Divides kSteps evenly, so five states are printed and the last one, at step 5000, is the final
// state. kUsage spells out both numbers as text and has to change with them.
constexpr int kPrintEvery = 1000;

std::string joint_state(const velorin_core::data::DofKinematics& kinematics) {
    return "pos " + velor_utils::format::debug(std::span<const float>(kinematics.pos)) + "\n      vel " +
           velor_utils::format::debug(std::span<const float>(kinematics.vel));
}

constexpr const char* kUsage =
    "usage: velorin-demo [scene file]\n"
    "Loads the scene (any supported format, by extension; default models/arm7.kvr.json), steps it 5000 times\n"
    "and prints its state every 1000 steps and the stepping rate.\n";

}  // namespace

int main(int argc, char** argv) {
    // Checked before argv[1] is read, since a help request would otherwise be taken for a scene
    // path.
    if (velor_utils::command_line::asks_for_help(argc, argv)) return velor_utils::command_line::print_usage(kUsage);
    const std::string path = argc > 1 ? argv[1] : std::string(VELORIN_MODELS_DIR) + "/arm7.kvr.json";
    auto model = velorin::loader::load_model(path);
    if (!model) {
        std::fprintf(stderr, "velorin demo: %s\n", common_compiler::error::display(model.error()).c_str());
        return 1;
    }
    velorin_core::data::InstanceState world = velorin_hl::data::make_data(*model);
    // A reference into world, so the tilt below changes the state that is stepped. It adds to the
    // pose from make_data: coordinate 0 gets 0.3 * sin(1), about 0.252, and coordinate 3 gets 0.3
    // * sin(4), about -0.227.
    auto& start_pose = world.get_mut<velorin_core::data::DofKinematics>().pos;
    // A small tilt of every joint, so that the scene moves from its first step.
    for (size_t i = 0; i < start_pose.size(); ++i) start_pose[i] += 0.3f * std::sin(1.0f + static_cast<float>(i));

    const float dt = model->get<velorin_core::model::Options>().timestep;
    std::printf("velorin demo: %s, %zu coordinates, dt %s s\n", path.c_str(), start_pose.size(),
                velor_utils::format::display(dt).c_str());
    const auto start = std::chrono::steady_clock::now();
    // Counts from 1 so that i * dt is the time reached after step i. Multiplying, rather than
    // summing dt, keeps rounding errors from building up in the printed time.
    for (int i = 1; i <= kSteps; ++i) {
        velorin::simulator::step(*model, world);
        if (i % kPrintEvery == 0) {
            std::printf("  t = %s s: %s\n", velor_utils::format::display(static_cast<float>(i) * dt).c_str(),
                        joint_state(world.get<velorin_core::data::DofKinematics>()).c_str());
        }
    }
    // The measured span includes the state printing inside the loop, but not loading or the tilt.
    // 5000 steps in 0.25 s would print 20000 steps/s.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %d steps in %s s: %s steps/s\n", kSteps, velor_utils::format::display(seconds).c_str(),
                velor_utils::format::display(std::round(kSteps / seconds)).c_str());
    return 0;
}
