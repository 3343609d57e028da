#pragma once
// The compiled actuators: one record per low actuator (the unit the step
// works on), the low actuators grouped by target kind and by how they act,
// each kind's force code, the overridable parameters and the scene-order view
// of the compiled actuators.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvane_scene_descriptor/actuator.hpp"
#include "velor_utils/type_id.hpp"
#include "velorin_core/model/overridable.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_core::pipeline::explicit_force {
struct ExplicitForceContext;
}  // namespace velorin_core::pipeline::explicit_force
namespace velorin_core::pipeline::implicit_damping_force {
struct ImplicitDampingForceContext;
}  // namespace velorin_core::pipeline::implicit_damping_force
namespace velorin_core::pipeline::union_ {
struct UnionContext;
}  // namespace velorin_core::pipeline::union_

namespace velorin_actuator::low::model {

// The identity of a target kind (joint, tendon, adhesion): the type of the
// target compiler that builds it. Only compared and used as a key.
using TargetKind = velor_utils::TypeId;

struct ValueRange {
    float lower = 0.0f;
    float upper = 0.0f;
    bool operator==(const ValueRange&) const = default;
};

enum class DynType : uint8_t { None_ = 0, Integrator = 1, Filter = 2, FilterExact = 3 };

inline constexpr size_t kDynPrmCount = 10;

struct LowActuatorParams {
    std::optional<ValueRange> ctrl_range;
    std::optional<ValueRange> force_range;
    std::optional<ValueRange> act_range;
    float gain = 1.0f;
    float stiffness = 0.0f;  // times the actuator length, subtracted
    float damping = 0.0f;    // times the actuator velocity, subtracted; never negative once compiled
    float bias = 0.0f;
    std::array<float, 3> gear{1.0f, 0.0f, 0.0f};
    std::array<float, kDynPrmCount> dynprm{1.0f};  // dynprm[0]: the filters' time constant
    bool act_early = false;                        // advance the activation before this step's forces
    DynType dyn_type = DynType::None_;
    bool operator==(const LowActuatorParams&) const = default;
};

struct LowActuatorEntry {
    TargetKind kind = nullptr;
    uint64_t target = 0;    // low joint, tendon or adhesion target
    uint64_t actuator = 0;  // compiled actuator (index in ApparentActuatorSet)
    bool implicit_stiffness = false;
};

// The low actuators of one kind, both lists ascending: force actuators act as
// explicit force plus implicit damping, constraint actuators as unilateral rows.
struct ActuatorGroup {
    std::vector<uint64_t> force_actuators;
    std::vector<uint64_t> constraint_actuators;
};

// What a kind's force code receives: its force actuators and all entries.
struct ForceGroup {
    std::span<const uint64_t> actuators;
    std::span<const LowActuatorEntry> entries;
};

// The force code of one target kind. A kind without implicit damping, or
// whose forces stay inside one articulation, keeps the empty defaults.
class BuildActuatorForce {
public:
    virtual ~BuildActuatorForce() = default;
    virtual void build_explicit_forces(const ForceGroup& group,
                                       velorin_core::pipeline::explicit_force::ExplicitForceContext& context) const = 0;
    virtual void build_implicit_damping_forces(
        const ForceGroup& group,
        velorin_core::pipeline::implicit_damping_force::ImplicitDampingForceContext& context) const {
        (void)group;
        (void)context;
    }
    virtual void build_effective_mass_group(const ForceGroup& group,
                                            velorin_core::pipeline::union_::UnionContext& context) const {
        (void)group;
        (void)context;
    }
};

class LowActuatorModel final : public velorin_core::plugin::ModuleImpl<LowActuatorModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::model::LowActuatorModel";

    std::vector<LowActuatorEntry> entries;
    std::vector<std::pair<TargetKind, ActuatorGroup>> groups;  // a kind without low actuators has none
    // The force code is stateless, so copies of the model share it.
    std::vector<std::pair<TargetKind, std::shared_ptr<const BuildActuatorForce>>> force_builders;
    bool enabled = false;

    const ActuatorGroup* group(TargetKind kind) const;
    const BuildActuatorForce* force_builder(TargetKind kind) const;
    // Whether the step has anything to do for the actuators: forces, or
    // constraint rows of one kind. A model without them skips their stages.
    bool acts() const { return enabled && !entries.empty(); }
    bool has_constraint_rows(TargetKind kind) const;

    std::vector<std::unique_ptr<velorin_core::data::AnyData>> on_require_data_plugins(
        const velorin_core::model::Model& model) const override;
};

// One parameter record per low actuator; a world that overrides one holds its own copy.
class LowActuatorMutableParamsSet final : public velorin_core::model::OverridableImpl<LowActuatorMutableParamsSet> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::model::LowActuatorMutableParamsSet";
    std::vector<LowActuatorParams> params;
};

struct ApparentActuator {
    korvane_scene_descriptor::actuator::Actuator actuator;
    uint64_t low_start = 0;
    uint64_t low_count = 0;
};

// The compiled actuators in scene order, unsupported ones left out; an
// actuator's position here is its actuator index everywhere.
class ApparentActuatorSet final : public velorin_core::plugin::ModuleImpl<ApparentActuatorSet> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::model::ApparentActuatorSet";
    std::vector<ApparentActuator> actuators;
    std::unordered_map<std::string, uint64_t> names;
};

// Per body (scene tree numbering), the actuators driving a joint of one of its links.
class Body2Actuators final : public velorin_core::plugin::ModuleImpl<Body2Actuators> {
public:
    static constexpr std::string_view kTypePath = "velorin_actuator::low::model::Body2Actuators";
    std::vector<uint64_t> actuator_indices;
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> body_ranges;  // body -> (start, count)
};

class Body2ActuatorBuilder {
public:
    void add(uint64_t body, uint64_t actuator) { bodies_[body].push_back(actuator); }
    Body2Actuators finish() &&;

private:
    std::map<uint64_t, std::vector<uint64_t>> bodies_;
};

// The parameters a world reads: its own copy when it has one, else the model's.
const LowActuatorMutableParamsSet& params_of(const velorin_core::model::Model& model,
                                             const velorin_core::data::InstanceState& data);

}  // namespace velorin_actuator::low::model
