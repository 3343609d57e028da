#pragma once
// Compiled equality constraints: connects (a point of one entity on a point
// of another), welds (a connect that also holds the relative orientation) and
// joint couplings (one joint's position a quartic of another's), with the
// per-world row multipliers kept as warm starts.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/model/force_desc.hpp"
#include "velorin_core/pipeline/constraints/joint/constraint_lambda.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_equality {

using korvane_math::Quat;
using korvane_math::Vec3;
// A row's multiplier of the last step it was pushed in and whether it was
// pushed in the current step.
using RowLambda = velorin_core::pipeline::constraints::joint::ConstraintLambda;

// What a link name resolves to: a low link (0 is the world) or a mocap body.
struct EntityRef {
    enum class Kind : uint8_t { Link, Mocap };
    Kind kind = Kind::Link;
    uint64_t index = 0;
    bool operator==(const EntityRef&) const = default;
};

struct EqualityConnect {
    EntityRef entity_a;
    EntityRef entity_b;
    velorin_core::model::ForceDesc force_model;
    Vec3 anchor_a = Vec3::zero();  // in entity_a's low frame
    Vec3 anchor_b = Vec3::zero();  // in entity_b's low frame
    bool active = true;
    // The two entities' inverse weights at their centres of mass, summed: what
    // the rows' softness scales; 0 scales each row's own diagonal instead.
    float inverse_weight = 0.0f;
};

struct EqualityWeld {
    EntityRef entity_a;
    EntityRef entity_b;
    velorin_core::model::ForceDesc force_model;
    Quat relative_rotation = Quat::identity();  // entity_b's orientation relative to entity_a's
    Vec3 anchor_a = Vec3::zero();
    Vec3 anchor_b = Vec3::zero();
    float torque_scale = 1.0f;
    bool active = true;
    // As a connect's; the rotational rows, scaled by torque_scale, are
    // softened against torque_scale times it.
    float inverse_weight = 0.0f;
};

struct EqualityJoint {
    std::optional<uint64_t> joint_b;
    velorin_core::model::ForceDesc force_model;
    uint64_t joint_a = 0;
    std::array<float, 5> polycoeff{};  // q_a − ref_a = Σ c_k (q_b − ref_b)^k
    bool active = true;
};

class EqualityModel final : public velorin_core::plugin::ModuleImpl<EqualityModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_equality::EqualityModel";
    std::vector<EqualityConnect> connects;
    std::vector<EqualityWeld> welds;
    std::vector<EqualityJoint> joints;
    bool enabled = false;

    std::vector<std::unique_ptr<velorin_core::data::AnyData>> on_require_data_plugins(
        const velorin_core::model::Model& model) const override;
};

inline constexpr size_t kConnectRows = 3;
inline constexpr size_t kWeldRows = 6;

class EqualityConstraintData final : public velorin_core::data::DataImpl<EqualityConstraintData> {
public:
    static constexpr std::string_view kTypePath = "velorin_equality::EqualityConstraintData";
    EqualityConstraintData() = default;
    explicit EqualityConstraintData(const EqualityModel& model);

    std::vector<uint8_t> connect_active;
    std::vector<uint8_t> weld_active;
    std::vector<RowLambda> connect_rows;  // x, y, z per connect
    std::vector<RowLambda> weld_rows;     // x, y, z, then three rotational rows per weld
    std::vector<RowLambda> joint_rows;
};

}  // namespace velorin_equality
