/*
 * Exercises two ways of changing actuators in a built world: writing a slice of the control array,
 * and giving the world its own parameter set. Both tests share a model assembled by hand with
 * three actuators, so no scene text is compiled. World data is built from that model, and the
 * edits go to the data alone.
 */
#include "velorin_actuator/ext.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "velor_utils/fatal.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/data/builder.hpp"
#include "velorin_core/model/scene_builder.hpp"

namespace {

using velorin_actuator::low::data::ActuatorData;
using velorin_actuator::low::model::LowActuatorMutableParamsSet;

velorin_core::model::Model actuated() {
    velorin_core::model::Model model;
    EXPECT_TRUE(velorin_core::model::install_scene(model, velorin_core::model::LowPhySceneBuilder(2)));
    model.add_module(velorin_actuator::low::model::LowActuatorModel{});
    velorin_actuator::low::model::ApparentActuatorSet apparent;
    // Must match the size of the parameter set below, so that each actuator index has its
    // parameters.
    apparent.actuators.resize(3);
    model.add_module(apparent);
    LowActuatorMutableParamsSet params;
    params.params.resize(3);
    model.add_module(params);
    return model;
}

TEST(ActuatorExt, ControlsAreWrittenFromTheOffset) {
    const auto model = actuated();
    auto data = velorin_core::data::LowDataBuilder::build(model);
    velorin_actuator::ext::set_actuator_ctrls(data, std::vector<float>{4, 5}, 1);
    EXPECT_EQ(data.get<ActuatorData>().ctrls, (std::vector<float>{0, 4, 5}));
    // Ranges past the end, including offsets where offset + length wraps,
    // stop before anything is written.
    for (const size_t offset : {size_t{2}, size_t{3}, std::numeric_limits<size_t>::max()}) {
        // With three controls and two values, offsets 2 and 3 would end at 4 and 5. The largest
        // size_t plus 2 wraps to 1, which a plain sum check would accept.
        EXPECT_THROW(velorin_actuator::ext::set_actuator_ctrls(data, std::vector<float>{7, 8}, offset),
                     velor_utils::FatalError)
            << offset;
        EXPECT_EQ(data.get<ActuatorData>().ctrls, (std::vector<float>{0, 4, 5}));
    }
}

TEST(ActuatorExt, OverrideBufferIsCopiedOnce) {
    const auto model = actuated();
    auto data = velorin_core::data::LowDataBuilder::build(model);
    velorin_actuator::ext::override_buf(data, model);
    data.get_mut<LowActuatorMutableParamsSet>().params[0].gain = 7.0f;
    // A second copy from the model here would put the gain back to 1 and lose the edit.
    velorin_actuator::ext::override_buf(data, model);
    EXPECT_EQ(data.get<LowActuatorMutableParamsSet>().params[0].gain, 7.0f);
    EXPECT_EQ(model.get<LowActuatorMutableParamsSet>().params[0].gain, 1.0f);
}

}  // namespace
