#pragma once
// The simulator as interactive applications see it: one compiled model and
// any number of independent scene instances of it, each with its own world
// and clock. tick keeps simulated time in step with wall-clock time by whole
// time steps, within a wall-clock budget per instance.
//
//     velorin::simulator::Velorin sim;
//     sim.set_model(std::move(model));
//     sim.alloc_instance();
//     sim.forward_kinematics();
//     while (running) sim.tick(frame_time);

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/keyframe.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/pipeline/step_environment.hpp"

namespace velorin::simulator {

using Duration = std::chrono::nanoseconds;

inline constexpr std::string_view kModelNotSet = "Model not set";
inline constexpr std::string_view kModelAlreadySet = "a model is installed already; clear the simulator first";
inline constexpr std::string_view kBadTimestep = "time step {} s is not a positive finite duration";
inline constexpr std::string_view kBadDelta = "frame time {} ns is negative";
inline constexpr std::string_view kShortKeyframe = "keyframe {} has {} values, instance {} needs {}";

// Instances on the calling thread up to this many; beyond, on the worker pool.
inline constexpr size_t kSerialInstanceLimit = 1000;
inline constexpr Duration kDefaultBudget = std::chrono::milliseconds(16);

// Called with the model and an instance's fresh world after each reset.
class OnSceneReset {
public:
    virtual ~OnSceneReset() = default;
    virtual void on_reset(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data) = 0;
};

struct SceneInstance {
    std::vector<std::unique_ptr<OnSceneReset>> reset_callbacks;
    Duration pending{0};  // frame time received, not yet simulated
    Duration sim_time{0};
    Duration budget = kDefaultBudget;  // wall-clock time allowed per tick
    bool paused = false;               // skipped by tick
    velorin_core::data::InstanceState data;
};

class Velorin {
public:
    const std::vector<SceneInstance>& instances() const { return instances_; }
    std::vector<SceneInstance>& instances_mut() { return instances_; }
    const velorin_core::model::Model* model() const { return model_ ? &*model_ : nullptr; }
    // For edits between steps of what the stages read each step (options, switches).
    velorin_core::model::Model* model_mut() { return model_ ? &*model_ : nullptr; }
    uint64_t generation() const { return generation_; }

    // Installs the model and returns the new generation; refused (nothing
    // changes) while a model is installed.
    velor_utils::Result<uint64_t> set_model(velorin_core::model::Model model);
    // Drops the model and every instance; the generation stays.
    void clear();
    // Appends an instance with fresh world data; returns its index.
    velor_utils::Result<size_t> alloc_instance();

    // Each of the following does nothing without a model.
    // Fresh world data, zero clocks, the callbacks, then forward kinematics.
    void reset_data();
    void forward_kinematics();
    // One time step of every instance, paused or not. Both return the refused
    // step (simulator::step) of the lowest-numbered instance, naming it and
    // the steps it took first, once every instance has had its turn; a
    // refused step leaves its instance's clocks as they were.
    velor_utils::Result<void> step();
    // Adds delta to every running instance's pending time and steps while a
    // whole time step is pending and the instance's budget lasts; an instance
    // stops at a refused step.
    velor_utils::Result<void> tick(Duration delta);
    // Instance i takes the i-th block of each non-empty list (the first
    // block when shared). The whole keyframe is checked against every
    // instance before any is written.
    velor_utils::Result<void> set_all_keyframe(const korvane_scene_descriptor::keyframe::Keyframe& keyframe,
                                               bool shared);

private:
    std::vector<SceneInstance> instances_;
    std::optional<velorin_core::model::Model> model_;
    uint64_t generation_ = 0;
    static constexpr velorin_core::pipeline::StepEnvironment kDefaultEnvironment{};
    // The environment as it was when the model was set (one of its constants,
    // which the instances' workers read without a line this object writes). The viewer and the
    // render service step on threads of their own, beside an interpreter that
    // writes the environment (os.environ, pytest's PYTEST_CURRENT_TEST): a
    // getenv at every tick could read an environment block being reallocated.
    const velorin_core::pipeline::StepEnvironment* environment_ = &kDefaultEnvironment;
};

// The model's time step at the nearest nanosecond, or an error for one that
// is not positive and finite.
velor_utils::Result<Duration> timestep_duration(float seconds);

}  // namespace velorin::simulator
