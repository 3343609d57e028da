// Welds and connects held away from a body's centre of mass, loaded as a user
// loads them and stepped beside the peer: a 1 kg box of 0.1 m under gravity,
// 200 steps of 2 ms with the default solref, solimp and solvers, from rest.
// How far the box's frame moves (its origin is the held point, or the weld
// holds it at the world origin) and turns must stay within a factor of 1.2 of
// the peer's, however long the lever arm from the held point to the centre of
// mass and whatever the weld's torque scale.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "peer/held_box.hpp"
#include "velorin_equality/model.hpp"
#include "velorin_fixtures/peer/side_by_side.hpp"

namespace {

namespace peer = velorin_fixtures::peer;
using velorin_peer_tests::drift;
using velorin_peer_tests::HeldBox;
using velorin_peer_tests::tilt;

struct HoldRow {
    const char* name;
    HeldBox box;  // held at its origin
    int steps = 200;
};

void PrintTo(const HoldRow& row, std::ostream* out) { *out << row.name; }

// The weld without an anchor holds the box at the world origin.
const HoldRow kRows[] = {
    {"weld_at_centre", {"0 0 0", "0 0 0", R"(<weld body1="box"/>)"}},
    {"weld_0_5m_off", {"0.5 0 0", "0 0 0", R"(<weld body1="box"/>)"}},
    {"weld_1m_off", {"1 0 0", "0 0 0", R"(<weld body1="box"/>)"}},
    {"weld_2m_off", {"2 0 0", "0 0 0", R"(<weld body1="box"/>)"}},
    {"weld_1m_off_long", {"1 0 0", "0 0 0", R"(<weld body1="box"/>)"}, 10000},
    {"weld_com_0_05m_off", {"0 0 1", "0.05 0 0", R"(<weld body1="box" anchor="0 0 1"/>)"}},
    {"weld_com_0_1m_off", {"0 0 1", "0.1 0 0", R"(<weld body1="box" anchor="0 0 1"/>)"}},
    {"weld_com_0_2m_off", {"0 0 1", "0.2 0 0", R"(<weld body1="box" anchor="0 0 1"/>)"}},
    // Gravity twists the box about the lever from the held point.
    {"weld_1m_off_twisted", {"1 0 0", "0 0.2 0", R"(<weld body1="box"/>)"}},
    {"weld_torquescale_2", {"0.5 0 0", "0 0 0", R"(<weld body1="box" torquescale="2"/>)"}},
    {"weld_torquescale_0_5", {"0.5 0 0", "0 0 0", R"(<weld body1="box" torquescale="0.5"/>)"}},
    {"weld_torquescale_4", {"0.5 0 0", "0 0 0", R"(<weld body1="box" torquescale="4"/>)"}},
    {"connect_com_0_05m_off", {"0 0 1", "0.05 0 0", R"(<connect body1="box" anchor="0 0 0"/>)"}},
    {"connect_com_0_2m_off", {"0 0 1", "0.2 0 0", R"(<connect body1="box" anchor="0 0 0"/>)"}},
    {"connect_com_0_5m_off", {"0 0 1", "0.5 0 0", R"(<connect body1="box" anchor="0 0 0"/>)"}},
};

class EqualityHold : public testing::TestWithParam<HoldRow> {};

TEST_P(EqualityHold, HeldPointMovesAsThePeersDoes) {
    const HoldRow& row = GetParam();
    peer::SideBySide scene = velorin_peer_tests::load_held_box(row.box, row.name, testing::TempDir());
    const std::vector<double> start = velorin_peer_tests::peer_positions(scene);
    scene.step(row.steps);
    const std::vector<double> our_end = scene.our_positions();
    const std::vector<double> peer_end = velorin_peer_tests::peer_positions(scene);
    const double ours = drift(our_end, start);
    const double theirs = drift(peer_end, start);
    std::printf("%s: moved %.3f mm and turned %.4f deg, the peer's %.3f mm and %.4f deg\n", row.name, 1e3 * ours,
                tilt(our_end, start) * 180.0 / M_PI, 1e3 * theirs, tilt(peer_end, start) * 180.0 / M_PI);
    EXPECT_LE(ours, 1.2 * theirs);
    EXPECT_GE(ours, theirs / 1.2);
    // Turns are compared beyond what float32 resolves of a turn (1e-5 rad).
    EXPECT_LE(tilt(our_end, start), 1.2 * tilt(peer_end, start) + 1e-5);
    EXPECT_GE(tilt(our_end, start), tilt(peer_end, start) / 1.2 - 1e-5);
}

// A hinge with armature, a ball and a slide on one branch, a connect and a weld at its tip.
constexpr const char* kMixedChain = R"(<mujoco model="mixed_chain">
  <worldbody>
    <body name="upper" pos="0 0 1" euler="10 20 30">
      <joint type="hinge" axis="0 1 0" armature="0.05"/>
      <geom type="capsule" fromto="0 0 0 0.3 0 0" size="0.03"/>
      <body name="lower" pos="0.3 0 0">
        <joint type="ball"/>
        <geom type="box" pos="0.1 0.02 0" size="0.1 0.03 0.02"/>
        <body name="tip" pos="0.2 0 0">
          <joint type="slide" axis="1 0 0"/>
          <geom type="sphere" pos="0 0.05 0" size="0.04"/>
        </body>
      </body>
    </body>
  </worldbody>
  <equality>
    <connect body1="tip" anchor="0 0 0"/>
    <weld body1="lower" body2="upper"/>
  </equality>
</mujoco>
)";

// The weight each connect and weld is softened against: the two bodies' inverse weights at
// their centres of mass, the peer's own, for free bodies and for links of articulations.
TEST(EqualityWeights, AreThePeersBodyWeights) {
    const std::filesystem::path kOurs = VELORIN_PEER_MODELS_DIR;
    const std::filesystem::path kBench = VELORIN_BENCH_MODELS_DIR;
    const std::filesystem::path mixed = std::filesystem::path(testing::TempDir()) / "mixed_chain.xml";
    std::ofstream(mixed) << kMixedChain;
    for (const auto& file : {kOurs / "centre_holds.xml", kOurs / "static_welds.xml", kOurs / "slider_crank_loop.xml",
                             kBench / "fourbar_connect.xml", mixed}) {
        SCOPED_TRACE(file.string());
        auto scene = peer::load_side_by_side(file);
        ASSERT_TRUE(scene.has_value()) << scene.error();
        const mjModel& m = *scene->peer.model;
        const auto& ours = scene->model.get<velorin_equality::EqualityModel>();
        size_t connects = 0, welds = 0;
        for (int i = 0; i < m.neq; ++i) {
            const double expected = m.body_invweight0[2 * m.eq_obj1id[i]] + m.body_invweight0[2 * m.eq_obj2id[i]];
            ASSERT_TRUE(m.eq_type[i] == mjEQ_CONNECT || m.eq_type[i] == mjEQ_WELD);
            const float weight = m.eq_type[i] == mjEQ_CONNECT ? ours.connects.at(connects++).inverse_weight
                                                              : ours.welds.at(welds++).inverse_weight;
            EXPECT_NEAR(weight, expected, 1e-4 * expected) << "equality " << i;
        }
    }
    std::filesystem::remove(mixed);
}

INSTANTIATE_TEST_SUITE_P(Cases, EqualityHold, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<HoldRow>& info) { return std::string(info.param.name); });

}  // namespace
