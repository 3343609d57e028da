// Contact rules of scenes loaded as users load them: explicit contact pairs
// obey the attachment rules (not on one body, not on a mocap frame and the
// world, not on a parent body and its child) and the scene's excluded body
// pairs, but not the collision masks, and a
// scene-wide Impedance override that gives only its spring or only its curve
// keeps the other part of each contact's own model.

#include <gtest/gtest.h>

#include <string>

#include "support/scene.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/ext/query.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace {

using velorin_core::model::Model;

// Every geometry collides with no other (contype 0), so that only the explicit pair can touch.
std::string explicit_pair_scene(const std::string& pair) {
    return R"(<mujoco><option gravity="0 0 0"/><default><geom contype="0" conaffinity="0"/></default><worldbody>
  <geom name="floor" type="box" size="1 1 0.1" pos="5 0 0"/>
  <body name="m" mocap="true" pos="5 0 0.1"><geom name="mocap" type="sphere" size="0.2"/></body>
  <body name="p" pos="0 0 1"><freejoint/>
    <geom name="a" type="capsule" fromto="0 0 0 0.5 0 0" size="0.1"/>
    <geom name="a2" type="sphere" pos="0.1 0 0" size="0.1"/>
    <body name="c" pos="0.5 0 0"><joint type="hinge" axis="0 1 0"/><joint type="hinge" axis="0 0 1"/>
      <geom name="b" type="capsule" fromto="-0.1 0 0 0.5 0 0" size="0.1"/></body>
  </body>
  <body name="q" pos="0 0.15 1"><freejoint/><geom name="d" type="sphere" size="0.1"/></body>
</worldbody><contact>)" +
           pair + "</contact></mujoco>";
}

TEST(ContactRules, ExplicitPairsObeyTheAttachmentRulesAndExclusions) {
    struct Case {
        const char* name;
        const char* pair;
        bool touch;
    };
    const Case cases[] = {
        {"two geometries of one body", R"(<pair geom1="a" geom2="a2"/>)", false},
        {"a body and its child of two hinges", R"(<pair geom1="a" geom2="b"/>)", false},
        {"the same, child first", R"(<pair geom1="b" geom2="a"/>)", false},
        {"a mocap frame and the world", R"(<pair geom1="floor" geom2="mocap"/>)", false},
        {"two free bodies whose masks never meet", R"(<pair geom1="a" geom2="d"/>)", true},
        {"two free bodies excluded from contact", R"(<exclude body1="p" body2="q"/><pair geom1="a" geom2="d"/>)",
         false},
        {"an exclusion of two other bodies", R"(<exclude body1="p" body2="m"/><pair geom1="a" geom2="d"/>)", true},
    };
    for (const Case& c : cases) {
        Model model = velorin_test::loaded_model(explicit_pair_scene(c.pair));
        auto data = velorin_hl::data::make_data(model);
        velorin::simulator::step(model, data);
        EXPECT_EQ(velorin_collision::ext::ContactQuery(model, data).num_contacts() > 0, c.touch) << c.name;
    }
}

// A box resting on the floor; both geometries have the curve (0.8, 0.9,
// 0.002) and the spring (0.03, 1).
velorin_core::model::ForceDesc resting_contact_force(const std::string& option) {
    const std::string mjcf = "<mujoco>" + option + R"(<worldbody>
  <geom type="plane" size="5 5 0.1" solref="0.03 1" solimp="0.8 0.9 0.002"/>
  <body pos="0 0 0.099"><freejoint/><geom type="box" size="0.1 0.1 0.1" solref="0.03 1" solimp="0.8 0.9 0.002"/></body>
</worldbody></mujoco>)";
    Model model = velorin_test::loaded_model(mjcf);
    auto data = velorin_hl::data::make_data(model);
    velorin::simulator::step(model, data);
    const auto& set = data.get<velorin_collision::ContactSet>();
    if (set.active.empty()) {
        ADD_FAILURE() << "no active contact";
        return {};
    }
    return set.active[0].force;
}

TEST(ContactRules, APartialImpedanceOverrideKeepsTheContactsOwnPart) {
    const auto own = resting_contact_force("");
    const auto both = resting_contact_force(
        R"(<option o_solref="0.05 0.5" o_solimp="0.7 0.8 0.004"><flag override="enable"/></option>)");
    const auto spring = resting_contact_force(R"(<option o_solref="0.05 0.5"><flag override="enable"/></option>)");
    const auto curve = resting_contact_force(R"(<option o_solimp="0.7 0.8 0.004"><flag override="enable"/></option>)");
    for (const auto* f : {&both, &spring, &curve}) EXPECT_EQ(f->force_type, own.force_type);
    // The override's spring, the contact's own curve; then the contact's own spring, the override's curve.
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_FLOAT_EQ(spring.coeff[k], both.coeff[k]) << k;
        EXPECT_FLOAT_EQ(curve.coeff[k], own.coeff[k]) << k;
    }
    for (size_t k = 2; k < 7; ++k) {
        EXPECT_FLOAT_EQ(spring.coeff[k], own.coeff[k]) << k;
        EXPECT_FLOAT_EQ(curve.coeff[k], both.coeff[k]) << k;
    }
    EXPECT_NE(both.coeff[0], own.coeff[0]);
    EXPECT_NE(both.coeff[2], own.coeff[2]);
}

}  // namespace
