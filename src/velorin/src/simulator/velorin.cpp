/*
 * Runs a batch of worlds that share one model, each with its own clock and store of time still to
 * simulate. A model must be set before instances are allocated, and it can be replaced only after
 * clear. tick turns elapsed time into fixed timesteps per instance, while step advances each
 * instance by one. Large batches may run on several threads in tick and forward kinematics, so
 * per-instance work there touches its own instance and reports refusals through a FirstStepError,
 * which locks.
 */
#include "velorin/simulator/velorin.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "korvane_parallel/fork_join.hpp"
#include "velorin/simulator/sim_api.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/step_environment.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velorin::simulator {

namespace {

using Clock = std::chrono::steady_clock;
using korvane_scene_descriptor::keyframe::Keyframe;
using velor_utils::error;

// body(instance) for every instance: in order on this thread up to the
// limit, spread over the worker pool beyond it.
template <class Body>
void for_each_instance(std::vector<SceneInstance>& instances, Body&& body) {
    if (instances.size() <= kSerialInstanceLimit) {
        for (SceneInstance& instance : instances) body(instance);
        return;
    }
    // One dispatch per call; a tick's several steps of an instance run in a
    // row inside it.
    korvane_parallel::fork_join::parallel_for_chunks(
        korvane_parallel::traits::IndexRange{0, instances.size()},
        [&](korvane_parallel::traits::IndexRange leaf) {
            // Bodies of different instances can run at the same time here, so whatever they share
            // must be read-only or locked.
            for (size_t i = leaf.begin; i < leaf.end; ++i) body(instances[i]);
        },
        korvane_parallel::fork_join::kWorldBatchPlan);
}

// Elements [k·n, (k+1)·n) of a non-empty list; an empty list stays empty.
velor_utils::Result<std::vector<float>> block(std::string_view list, const std::vector<float>& values, size_t k,
                                              size_t n, size_t instance) {
    if (values.empty()) return std::vector<float>{};
    // Dividing instead of multiplying keeps the test free of overflow and is exact for whole
    // numbers. With n = 3 and k = 1, a list of 5 gives 2 and is refused, while a list of 6 gives 3
    // and yields elements 3 to 5.
    if (values.size() / (k + 1) < n)
        return error(fmt::format(kShortKeyframe, list, values.size(), instance, (k + 1) * n));
    return std::vector<float>(values.begin() + static_cast<std::ptrdiff_t>(k * n),
                              values.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
}

}  // namespace

velor_utils::Result<Duration> timestep_duration(float seconds) {
    // Rounding removes the float's own error: 0.002f is slightly above 0.002, yet gives exactly
    // 2000000 ns.
    const double ns = std::round(static_cast<double>(seconds) * 1e9);
    // A step that rounds to 0 ns must be refused, because the loop in tick would subtract nothing
    // from the pending time. The upper bound keeps the cast within int64_t.
    if (!(std::isfinite(seconds) && ns >= 1.0 && ns < 9.2e18)) return error(fmt::format(kBadTimestep, seconds));
    return Duration(static_cast<int64_t>(ns));
}

velor_utils::Result<uint64_t> Velorin::set_model(velorin_core::model::Model model) {
    if (model_) return error(std::string(kModelAlreadySet));
    model_ = std::move(model);
    environment_ = &velorin_core::pipeline::StepEnvironment::read_constant();
    // clear leaves the generation alone, so a model set after it gets a number different from its
    // predecessor's.
    return ++generation_;
}

void Velorin::clear() {
    model_.reset();
    instances_.clear();
}

velor_utils::Result<size_t> Velorin::alloc_instance() {
    if (!model_) return error(std::string(kModelNotSet));
    SceneInstance instance;
    instance.data = velorin_hl::data::make_data(*model_);
    // Growing the vector may move the instances, so hold on to the returned index and not to a
    // pointer or reference.
    instances_.push_back(std::move(instance));
    return instances_.size() - 1;
}

void Velorin::reset_data() {
    if (!model_) return;
    for (SceneInstance& instance : instances_) {
        instance.data = velorin_hl::data::make_data(*model_);
        instance.pending = Duration(0);
        instance.sim_time = Duration(0);
        // Callbacks run before forward kinematics, so the poses take in whatever positions they
        // write.
        for (auto& callback : instance.reset_callbacks) callback->on_reset(*model_, instance.data);
        forward_kinematic(*model_, instance.data);
    }
}

void Velorin::forward_kinematics() {
    if (!model_) return;
    for_each_instance(instances_, [&](SceneInstance& instance) { forward_kinematic(*model_, instance.data); });
}

velor_utils::Result<void> Velorin::step() {
    if (!model_) return {};
    auto h = timestep_duration(model_->get<velorin_core::model::Options>().timestep);
    if (!h) return error(std::move(h.error()));
    simulator::FirstStepError refused;
    // A refusal does not stop the loop: the remaining instances are still stepped, and the refusal
    // of the lowest index is returned.
    for (size_t i = 0; i < instances_.size(); ++i) {
        auto stepped = simulator::step(*model_, instances_[i].data, *environment_);
        if (stepped) instances_[i].sim_time += *h;
        refused.keep(i, 0, std::move(stepped));
    }
    return refused.take();
}

velor_utils::Result<void> Velorin::tick(Duration delta) {
    if (!model_) return {};
    if (delta < Duration(0)) return error(fmt::format(kBadDelta, delta.count()));
    auto timestep = timestep_duration(model_->get<velorin_core::model::Options>().timestep);
    if (!timestep) return error(std::move(timestep.error()));
    const Duration h = *timestep;
    simulator::FirstStepError refused;
    for_each_instance(instances_, [&](SceneInstance& instance) {
        if (instance.paused) return;
        const Duration pending_before = instance.pending;
        instance.pending += delta;
        const auto start = Clock::now();
        uint64_t steps_done = 0;
        // Time shorter than a step stays pending for the next tick. With h = 2 ms, 1 ms pending
        // and a delta of 4 ms, two steps run and 1 ms is left.
        while (instance.pending >= h) {
            auto stepped = simulator::step(*model_, instance.data, *environment_);
            if (!stepped) {
                // Unsimulated time is not kept for later; every later step would be refused the same way.
                instance.pending = std::min(instance.pending, pending_before);
                // The index is recovered from the element's address, which works because the loop
                // hands out references into instances_ itself.
                refused.keep(static_cast<uint64_t>(&instance - instances_.data()), steps_done, std::move(stepped));
                break;
            }
            ++steps_done;
            instance.pending -= h;
            instance.sim_time += h;
            // Checked after a step, so an instance with enough pending time gets at least one step
            // per tick however small its budget. Time left when the budget runs out stays pending.
            if (Clock::now() - start > instance.budget) break;
        }
    });
    return refused.take();
}

velor_utils::Result<void> Velorin::set_all_keyframe(const Keyframe& keyframe, bool shared) {
    if (!model_ || instances_.empty()) return {};
    const auto& first = instances_.front().data;
    // The sizes of the first instance serve for all, as every instance is made from the same
    // model.
    const size_t nq = first.get<velorin_core::data::DofKinematics>().pos.size();
    const size_t nv = first.get<velorin_core::data::DofKinematics>().vel.size();
    const size_t nu = keyframe_control_count(*model_, first);

    // The time also sets each instance's clock: a duration.
    if (const auto& t = keyframe.time; t && !(std::isfinite(*t) && *t >= 0.0f && *t < kMaxKeyframeClock)) {
        return error(fmt::format(kBadKeyframeTime, *t));
    }
    // Every instance's keyframe is built and checked before any is applied.
    std::vector<Keyframe> frames(instances_.size());
    for (size_t i = 0; i < instances_.size(); ++i) {
        // A shared keyframe gives its first block to every instance; otherwise instance i takes
        // block i. With nq = 7 and three instances, an unshared dof_pos needs 21 values.
        const size_t k = shared ? 0 : i;
        Keyframe& frame = frames[i];
        frame.name = keyframe.name;
        frame.time = keyframe.time;
        auto pos = block("dof_pos", keyframe.dof_pos, k, nq, i);
        auto vel = block("dof_vel", keyframe.dof_vel, k, nv, i);
        auto ctrl = block("ctrl", keyframe.ctrl, k, nu, i);
        for (auto* part : {&pos, &vel, &ctrl}) {
            if (!*part) return error(std::move(part->error()));
        }
        frame.dof_pos = std::move(*pos);
        frame.dof_vel = std::move(*vel);
        frame.ctrl = std::move(*ctrl);
        if (auto valid = check_keyframe(*model_, instances_[i].data, frame); !valid) return valid;
    }
    for (size_t i = 0; i < instances_.size(); ++i) {
        // Checked above: applying cannot fail.
        (void)set_keyframe(*model_, instances_[i].data, frames[i]);
        if (keyframe.time) {
            // Widened to double before scaling, since a float cannot hold most nanosecond counts
            // exactly; 0.5 s becomes 500000000 ns.
            instances_[i].sim_time = Duration(static_cast<int64_t>(std::llround(double(*keyframe.time) * 1e9)));
        }
    }
    // set_keyframe leaves the poses alone, so they are brought in line with the new positions
    // here, once for the whole batch.
    forward_kinematics();
    return {};
}

}  // namespace velorin::simulator
