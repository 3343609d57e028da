// A world's state is refused at the door: poses that load into a world's
// coordinates, positions, keyframes, resets and gravity overrides that are
// not finite. A refused call leaves every world as it was, bit for bit.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common_compiler/error.hpp"
#include "support/scene.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/plugins/frame.hpp"
#include "velorin/simulator/reset.hpp"
#include "velorin/simulator/sim_api.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"

namespace {

using korvane_scene_descriptor::keyframe::Keyframe;
using velorin::simulator::Velorin;
using velorin_core::data::DofKinematics;
using velorin_core::data::InstanceState;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Loads MJCF text from memory and turns the outcome around: nullopt means the model loaded,
// otherwise the result is the error as it is displayed, so a case can compare it with the exact
// text.
std::optional<std::string> load_error(std::string_view mjcf) {
    auto model = velorin::loader::SceneLoaderFromBuf{std::nullopt, std::vector<uint8_t>(mjcf.begin(), mjcf.end()),
                                                     velorin::loader::ModelFormat::Mjcf}
                     .try_load();
    if (model) return std::nullopt;
    return common_compiler::error::display(model.error());
}

std::string one_body(std::string_view attributes, std::string_view joint) {
    return std::string(R"(<mujoco><worldbody><body )") + std::string(attributes) + ">" + std::string(joint) +
           R"(<geom type="sphere" size="0.1" mass="1"/></body></worldbody></mujoco>)";
}

// A free body's authored pose becomes its initial coordinates; it is refused
// as the same pose on a hinged body is, with the same text.
TEST(InitialState, NonFinitePosesRefusedAtLoad) {
    // The message prints the rotation first, scalar last, so [0, 0, 0, 1] is the identity of a
    // body with no quat, and then the position.
    const std::string body = "Link '<unnamed>' at body index 0, link index 0: pose ";
    const std::string at_nan = body + "[0, 0, 0, 1] [0, nan, 0.2] is not finite";
    const std::string at_inf = body + "[0, 0, 0, 1] [0, 0, inf] is not finite";
    // 1e39 is a finite number in the text but exceeds the largest float, about 3.4e38, so it
    // becomes inf and is refused like one.
    const struct {
        std::string_view attributes, joint;
        std::string error;
    } cases[] = {
        {R"(pos="0 nan 0.2")", "<freejoint/>", at_nan},
        {R"(pos="0 0 1e39")", "<freejoint/>", at_inf},
        {R"(pos="0 nan 0.2")", R"(<joint type="free"/>)", at_nan},
        // A rotation that is no row of numbers is refused as written, where it stands.
        {R"(pos="0 0 0.2" quat="nan 0 0 1")", "<freejoint/>",
         "orientation quat [NaN, 0.0, 0.0, 1.0] is not finite at line: 1"},
        {R"(pos="0 nan 0.2")", R"(<joint type="hinge"/>)", at_nan},
        {R"(pos="0 0 1e39")", R"(<joint type="hinge"/>)", at_inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.attributes) + " " + std::string(c.joint));
        EXPECT_EQ(load_error(one_body(c.attributes, c.joint)), c.error);
    }
    // The other side of that limit: 1e38 still fits in a float, so a huge but finite position
    // loads.
    EXPECT_EQ(load_error(one_body(R"(pos="0 1e38 0.2")", "<freejoint/>")), std::nullopt);
}

// A free body (seven coordinates) and a hinge (one), stepped a little, with
// a gravity override: every part a refused write could touch holds a value.
constexpr std::string_view kScene = R"(<mujoco><option timestep="0.002"/><worldbody>
    <body name="ball" pos="0 0 1"><freejoint/><geom type="sphere" size="0.1" mass="1"/></body>
    <body name="arm" pos="1 0 1"><joint name="hinge" type="hinge" axis="0 1 0"/>
      <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.02" mass="1"/></body>
    </worldbody></mujoco>)";

// Three worlds let the single-world calls below write to index 1, with an untouched neighbour on
// either side that must not change.
constexpr size_t kInstances = 3;

// Builds a new simulator with the model set before the instances are allocated. The worlds are
// made to differ, so that a write landing in the wrong one, or a copy from one to another, shows
// in the bits.
Velorin stepped_simulator() {
    Velorin sim;
    EXPECT_TRUE(sim.set_model(velorin_test::model_of(velorin_test::world_of(kScene))));
    for (size_t i = 0; i < kInstances; ++i) EXPECT_TRUE(sim.alloc_instance());
    for (size_t i = 0; i < kInstances; ++i) {
        InstanceState& world = sim.instances_mut()[i].data;
        // The call returns an error text or nothing, so false means it was accepted. The worlds
        // get a downward pull of 1, 2 and 3.
        EXPECT_FALSE(velorin_core::model::options::set_gravity_override(world, {{0.0f, 0.0f, -1.0f - float(i)}}));
        // The ball's freejoint takes velocities 0 to 5, so index 6 is the hinge; it starts at 0.5,
        // 1.0 and 1.5.
        world.get_mut<DofKinematics>().vel[6] = 0.5f * float(i + 1);
    }
    // Five steps of 2 ms move the clocks, accelerations and poses away from their initial values,
    // so a call that reset them would be noticed.
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(sim.step());
    return sim;
}

// The bit patterns of everything a position, keyframe or gravity write
// reaches, and the instance clocks.
std::vector<uint64_t> bits(const Velorin& sim) {
    // Flattens the state to integers so that two snapshots can be compared with ==. Worlds and
    // fields go in a fixed order, so equal vectors mean equal state for what is listed here; a new
    // kind of state that these calls can write has to be added to be covered.
    std::vector<uint64_t> out;
    // Compares patterns and not floats: a NaN would differ from itself, and 0.0 would equal -0.0.
    auto put = [&out](float value) { out.push_back(std::bit_cast<uint32_t>(value)); };
    for (const auto& instance : sim.instances()) {
        const InstanceState& world = instance.data;
        const auto& kinematics = world.get<DofKinematics>();
        for (const auto* values : {&kinematics.pos, &kinematics.vel, &kinematics.acc}) {
            for (float value : *values) put(value);
        }
        // The poses derived from the coordinates are included too, so kinematics run on a refused
        // input would show even if the coordinates were put back.
        for (const auto& transform : world.get<velorin_core::data::GlobalTransforms>().transforms) {
            for (float value : transform.rotation.data) put(value);
            for (float value : transform.position.data) put(value);
        }
        const auto* gravity = world.try_get<velorin_core::model::GravityOverride>();
        // The presence flag goes in before the values, so gaining or losing an override changes
        // the snapshot whatever the gravity is.
        out.push_back(gravity != nullptr);
        if (gravity) {
            for (float value : gravity->gravity.data) put(value);
        }
        const auto* frame = world.try_get<velorin::plugins::frame::FrameData>();
        // A world without frame data is recorded as the largest 64-bit value, to tell it from a
        // frame count of zero.
        out.push_back(frame ? frame->frame_count : ~uint64_t{0});
        out.push_back(uint64_t(instance.sim_time.count()));
        out.push_back(uint64_t(instance.pending.count()));
    }
    return out;
}

// A valid set of the scene's eight coordinates with one replaced: 0 to 2 are the ball's position,
// 3 to 6 its quaternion with the scalar last, 7 the hinge angle. Index 4 with NaN thus gives the
// quaternion [0, NaN, 0, 1], which its error reports by its start, index 3.
std::vector<float> positions_with(size_t index, float value) {
    std::vector<float> pos{0, 0, 1, 0, 0, 0, 1, 0.3f};
    pos[index] = value;
    return pos;
}

// An empty dof_pos stands for a keyframe that gives no positions, so a case can test the time
// alone.
Keyframe keyframe_at(std::optional<float> time, std::vector<float> dof_pos = {}) {
    Keyframe keyframe;
    keyframe.time = time;
    keyframe.dof_pos = std::move(dof_pos);
    return keyframe;
}

using Call = std::function<std::optional<std::string>(Velorin&)>;

// Brings the Result-returning calls to the form the others already have: nullopt for success, the
// error text for a refusal.
std::optional<std::string> text_of(const velor_utils::Result<void>& result) {
    if (result) return std::nullopt;
    return result.error();
}

// Like the builders below, it returns a call to run later on a simulator that does not exist yet,
// so the arguments are captured by value; a reference would dangle by then.
Call set_dof_pos(std::vector<float> pos) {
    return [pos](Velorin& sim) { return sim.instances_mut()[1].data.set_dof_pos(*sim.model(), pos); };
}
Call set_keyframe(Keyframe keyframe) {
    return [keyframe](Velorin& sim) {
        return text_of(velorin::simulator::set_keyframe(*sim.model(), sim.instances_mut()[1].data, keyframe));
    };
}
// With shared true, one block of eight positions serves every instance; with false, dof_pos holds
// one block per instance, end to end.
Call set_all_keyframe(Keyframe keyframe, bool shared) {
    return [keyframe, shared](Velorin& sim) { return text_of(sim.set_all_keyframe(keyframe, shared)); };
}
// Either vector may be empty, which lets a case put the bad value in the positions or the
// velocities alone.
Call reset_world(std::vector<float> dof_pos, std::vector<float> dof_vel) {
    return [dof_pos, dof_vel](Velorin& sim) {
        const auto inputs = velorin::simulator::ResetInputs::capture(*sim.model());
        return text_of(velorin::simulator::reset_world(*sim.model(), sim.instances_mut()[1].data, dof_pos, dof_vel,
                                                       true, true, inputs));
    };
}
Call set_gravity_override(float x, float y, float z) {
    return [=](Velorin& sim) {
        return velorin_core::model::options::set_gravity_override(sim.instances_mut()[1].data, {{x, y, z}});
    };
}

TEST(InitialState, RefusedWritesLeaveEveryWorldBitIdentical) {
    // Instance 2's block of a per-instance keyframe holds the NaN: the two
    // blocks before it are valid and still not written.
    std::vector<float> blocks;
    // The blocks differ in the ball's x, 0, 1 and 2, and make 24 values in all.
    for (size_t i = 0; i < kInstances; ++i) {
        const std::vector<float> block = positions_with(0, float(i));
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    // Index 23, the hinge of the last block. The expected error says dof_pos[7], counting within
    // the block and not within the whole vector.
    blocks[2 * 8 + 7] = kNaN;
    // Some cases pair a bad time with good positions (x = 2), so a call that wrote the positions
    // before checking the time would fail the bit comparison even though it returned the right
    // error.
    const struct {
        const char* name;
        Call call;
        std::string error;
    } cases[] = {
        {"DofPosNaN", set_dof_pos(positions_with(1, kNaN)), "dof_pos[1] is nan, not a finite number"},
        {"DofPosHingeInf", set_dof_pos(positions_with(7, kInf)), "dof_pos[7] is inf, not a finite number"},
        {"DofPosQuaternionNaN", set_dof_pos(positions_with(4, kNaN)),
         "The dof pos at index 3 is invalid: [0.0, NaN, 0.0, 1.0], it should be a normalized quaternion."},
        {"KeyframeDofPosNaN", set_keyframe(keyframe_at(std::nullopt, positions_with(1, kNaN))),
         "keyframe dof_pos[1] is nan, not a finite number"},
        {"KeyframeTimeNaN", set_keyframe(keyframe_at(kNaN)),
         "keyframe time nan s is not a finite non-negative duration"},
        {"KeyframeTimeInf", set_keyframe(keyframe_at(kInf, positions_with(0, 2.0f))),
         "keyframe time inf s is not a finite non-negative duration"},
        {"AllKeyframeTimeNaN", set_all_keyframe(keyframe_at(kNaN, positions_with(0, 2.0f)), true),
         "keyframe time nan s is not a finite non-negative duration"},
        {"AllKeyframeTimeNegative", set_all_keyframe(keyframe_at(-1.0f), true),
         "keyframe time -1 s is not a finite non-negative duration"},
        {"AllKeyframeLastBlockNaN", set_all_keyframe(keyframe_at(0.5f, blocks), false),
         "keyframe dof_pos[7] is nan, not a finite number"},
        {"ResetDofPosNaN", reset_world(positions_with(2, kNaN), {}), "reset dof_pos[2] is nan, not a finite number"},
        {"ResetDofVelInf", reset_world({}, {0, 0, 0, 0, 0, kInf}), "reset dof_vel[5] is inf, not a finite number"},
        {"GravityNaN", set_gravity_override(0.0f, 0.0f, kNaN), "gravity override must be finite, got [0.0, 0.0, NaN]"},
        {"GravityInf", set_gravity_override(-kInf, 0.0f, 0.0f),
         "gravity override must be finite, got [-inf, 0.0, 0.0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulator for each case, so a case that did write something cannot disturb the
        // next.
        Velorin sim = stepped_simulator();
        const std::vector<uint64_t> before = bits(sim);
        // A call that wrongly succeeds returns nullopt, which is unequal to any text, so
        // acceptance fails here as well as a changed message.
        EXPECT_EQ(c.call(sim), c.error);
        EXPECT_EQ(bits(sim), before);
    }

    // The same calls with finite values are taken (and the comparison sees them).
    const Call accepted[] = {set_dof_pos(positions_with(7, 1.0f)), set_keyframe(keyframe_at(0.5f)),
                             set_all_keyframe(keyframe_at(0.0f), true), reset_world(positions_with(2, 0.5f), {}),
                             set_gravity_override(0.0f, 0.0f, -3.0f), set_keyframe(keyframe_at(-0.5f))};
    // Guards the comparison itself: if bits() missed what a call writes, the refused cases would
    // pass without proving anything. The last call shows that set_keyframe on one world takes a
    // negative time, while set_all_keyframe refuses one above.
    for (const Call& call : accepted) {
        Velorin sim = stepped_simulator();
        const std::vector<uint64_t> before = bits(sim);
        EXPECT_EQ(call(sim), std::nullopt);
        EXPECT_NE(bits(sim), before);
    }
}

}  // namespace
