/*
 * Takes a test from MJCF text to sensor readings that it can compare. load turns the text into a
 * scene description, to which the test adds its sensors before compile builds a model from it.
 * SensorWorld then owns that model together with its data, and is either stepped or posed by
 * writing coordinates and calling forward. Readings come out by sensor name and go to
 * expect_values. The make helpers shorten the frame sensor records.
 */
#pragma once
// Scenes for the sensor tests: MJCF text compiled with sites, sensors and
// (optionally) contacts, and one world of the result stepped or posed.

#include <gtest/gtest.h>

#include <string_view>

#include "mjcf2kvr/compile.hpp"
#include "velorin_broadphase/impls/builder.hpp"
#include "velorin_collision/builder.hpp"
#include "velorin_fixtures/stepping.hpp"
#include "velorin_hl/compile/compile.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_collision/plugin/collision_stage.hpp"
#include "velorin_sensors/builder/sensor_model_builder.hpp"
#include "velorin_sensors/low/data.hpp"
#include "velorin_sensors/model/apparent.hpp"
#include "velorin_sites/builder/compile_sites.hpp"

namespace velorin_sensors_test {

namespace kvr = korvane_scene_descriptor;
using korvane_math::Vec3;

inline kvr::World load(std::string_view xml) {
    auto world = mjcf2kvr::load_mjcf_str(xml);
    EXPECT_TRUE(world.has_value());
    // A scene that does not parse fails the test but still yields an empty world, so the caller
    // needs no check of its own.
    return world.has_value() ? std::move(world).value() : kvr::World{};
}

// Returns the compile error to the caller instead of failing the test. With contacts false the
// broadphase and collision builders are left out, which is enough for sensors that read only the
// motion of bodies; the touch and lidar scenes pass true.
inline velor_utils::Result<velorin_core::model::Model, velorin_hl::compile::CompileError> try_compile(
    const kvr::World& world, bool contacts = false) {
    auto plugins = velorin_hl::compile::default_plugins();
    if (contacts) {
        plugins.add<velorin_broadphase::impls::builder::BroadphaseModelBuilder>();
        plugins.add<velorin_collision::builder::ContactModelBuilder>();
    }
    plugins.add<velorin_sites::builder::CompileSites>();
    plugins.add<velorin_sensors::builder::SensorModelBuilder>();
    return velorin_hl::compile::compile_world(world, std::move(plugins));
}

// For worlds that are expected to compile: the failure message carries the error's own text. Use
// try_compile where the error itself is the subject.
inline velorin_core::model::Model compile(const kvr::World& world, bool contacts = false) {
    auto model = try_compile(world, contacts);
    EXPECT_TRUE(model.has_value()) << (model.has_value() ? "" : model.error().display());
    return std::move(model).value();
}

// One world of a compiled model at its initial coordinates.
struct SensorWorld {
    explicit SensorWorld(velorin_core::model::Model m) : world(std::move(m)) {
        // The data is made from the member, since m has already been moved from at this point.
        world.data = velorin_hl::data::make_data(world.model);
    }
    void step(int count = 1) { world.step(count); }
    // Runs the forward_kinematic pipeline alone, so sensors can be read at coordinates a test has
    // just written. The workspace is taken from the pools for this one call.
    void forward() {
        velor_utils::mem::ObjectPools& pools = velor_utils::mem::mem_pool();
        auto workspace = velorin_core::data::PipelineData::take(pools, world.model);
        world.model.get<velorin_hl::pipeline::Pipelines>().forward_kinematic.run(
            velorin_core::pipeline::RunContext{world.model, world.data, *workspace});
    }
    std::vector<float>& pos() { return world.kinematics().pos; }
    std::vector<float>& vel() { return world.kinematics().vel; }
    const std::vector<float>& values() const { return world.data.get<velorin_sensors::low::data::SensorData>().values; }
    // The values of the named sensor.
    std::vector<float> sensor(std::string_view name) const {
        const auto& view = world.model.get<velorin_sensors::model::ApparentSensorModel>();
        const auto found = view.find(name);
        // An unknown name fails the test here and returns an empty list, which expect_values then
        // reports as a size mismatch.
        EXPECT_TRUE(found.has_value()) << name;
        if (!found) return {};
        // The range is half-open and indexes the flat array that all sensors share. The result is
        // a copy, so it stays as it was when the world steps on.
        const auto [start, end] = view.value_range(world.model.get<velorin_sensors::low::model::SensorModel>(), *found);
        return {values().begin() + static_cast<ptrdiff_t>(start), values().begin() + static_cast<ptrdiff_t>(end)};
    }
    velorin_fixtures::World world;
};

inline void expect_values(const std::vector<float>& got, const std::vector<float>& want, float tolerance,
                          std::string_view what = {}) {
    // A size mismatch leaves this helper before the loop could read past the shorter list. It does
    // not end the calling test, which goes on to its next line.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " [" << i << "]";
}

// Sensor records built in code.
namespace make {
// Without a ref the sensor measures in the world frame. Pass object_ref(...) to measure relative
// to a site, link or geom.
inline kvr::sensor::FrameSensor frame(std::string name, kvr::sensor::ObjectType object,
                                      kvr::sensor::FrameSensorType type,
                                      kvr::sensor::FrameSensorRef ref = kvr::sensor::frame_sensor_ref::World{}) {
    return {std::move(name), std::move(object), std::move(ref), type};
}
inline kvr::sensor::ObjectType site(std::string name) { return kvr::sensor::object_type::Site{std::move(name)}; }
inline kvr::sensor::ObjectType link(std::string name) { return kvr::sensor::object_type::Link{std::move(name)}; }
inline kvr::sensor::ObjectType geom(std::string name) { return kvr::sensor::object_type::Geom{std::move(name)}; }
inline kvr::sensor::FrameSensorRef object_ref(kvr::sensor::ObjectType object) {
    return kvr::sensor::frame_sensor_ref::Object{std::move(object)};
}
}  // namespace make

}  // namespace velorin_sensors_test
