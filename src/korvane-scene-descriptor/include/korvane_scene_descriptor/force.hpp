#pragma once
// Constraint force models: how a constraint resists being violated (rigidly,
// as a spring-damper yielding a force or an acceleration, or scaled by an
// impedance curve). Documents give every field of these records.

#include <array>
#include <variant>

#include "korvane_scene_descriptor/schema/schema.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::force {

// F = −k x − d v
struct StiffnessDamping {
    float k = 2500.0f;
    float d = 100.0f;
    bool operator==(const StiffnessDamping&) const = default;
};

// Stands for k = w², d = 2 w z in acceleration mode.
struct FrequencyDampingRatio {
    float w = 50.0f;
    float z = 1.0f;
    bool operator==(const FrequencyDampingRatio&) const = default;
};

KORVANE_VARIANT_ENUM(SpringDampCoeff, StiffnessDamping, FrequencyDampingRatio);

struct SpringDamper {
    SpringDampCoeff coeff = FrequencyDampingRatio{};
    float target_pos = 0.0f;
    bool operator==(const SpringDamper&) const = default;
};

// The five numbers of a solimp vector.
struct Impedance {
    float d0 = 0.9f;
    float dmax = 0.95f;
    float width = 0.001f;
    float middle = 0.5f;
    float power = 2.0f;
    bool operator==(const Impedance&) const = default;
};

struct ImpedanceSpring {
    StiffnessDamping spring;
    Impedance impedance;
    bool operator==(const ImpedanceSpring&) const = default;
};

struct ImpedanceDamping {
    float damping = 100.0f;
    float impedance = 0.0f;
    bool operator==(const ImpedanceDamping&) const = default;
};

namespace constraint_force_model {
struct Hard {
    float bounciness = 0.0f;
    float erp = 0.0f;
    bool operator==(const Hard&) const = default;
};
using ForceSpring = schema::Newtype<StiffnessDamping, struct ForceSpringTag>;
using AccelerationSpring = schema::Newtype<StiffnessDamping, struct AccelerationSpringTag>;
}  // namespace constraint_force_model

KORVANE_VARIANT_ENUM(ConstraintForceModel, constraint_force_model::Hard, constraint_force_model::ForceSpring,
                     constraint_force_model::AccelerationSpring, ImpedanceSpring);

constexpr auto describe(std::type_identity<StiffnessDamping>) {
    using namespace schema;
    return record("StiffnessDamping", required("k", &StiffnessDamping::k), required("d", &StiffnessDamping::d));
}
constexpr auto describe(std::type_identity<FrequencyDampingRatio>) {
    using namespace schema;
    return record("FrequencyDampingRatio", required("w", &FrequencyDampingRatio::w),
                  required("z", &FrequencyDampingRatio::z));
}
constexpr auto describe(std::type_identity<SpringDampCoeff>) {
    using namespace schema;
    return variant_enum("SpringDampCoeff", newtype("StiffnessDamping"), newtype("FrequencyDampingRatio"));
}
constexpr auto describe(std::type_identity<SpringDamper>) {
    using namespace schema;
    return record("SpringDamper", required("coeff", &SpringDamper::coeff),
                  required("target_pos", &SpringDamper::target_pos));
}
constexpr auto describe(std::type_identity<Impedance>) {
    using namespace schema;
    return record("Impedance", required("d0", &Impedance::d0), required("dmax", &Impedance::dmax),
                  required("width", &Impedance::width), required("middle", &Impedance::middle),
                  required("power", &Impedance::power));
}
constexpr auto describe(std::type_identity<ImpedanceSpring>) {
    using namespace schema;
    return record("ImpedanceSpring", required("spring", &ImpedanceSpring::spring),
                  required("impedance", &ImpedanceSpring::impedance));
}
constexpr auto describe(std::type_identity<ImpedanceDamping>) {
    using namespace schema;
    return record("ImpedanceDamping", required("damping", &ImpedanceDamping::damping),
                  required("impedance", &ImpedanceDamping::impedance));
}
namespace constraint_force_model {
constexpr auto describe(std::type_identity<Hard>) {
    using namespace schema;
    return record("ConstraintForceModel::Hard", RecordForm::StructVariant, required("bounciness", &Hard::bounciness),
                  required("erp", &Hard::erp));
}
}  // namespace constraint_force_model
constexpr auto describe(std::type_identity<ConstraintForceModel>) {
    using namespace schema;
    return variant_enum("ConstraintForceModel", structure("Hard"), newtype("ForceSpring"),
                        newtype("AccelerationSpring"), newtype("Impedance"));
}

// The default limit and contact model: Impedance with the default spring and curve.
inline ConstraintForceModel default_impedance_model() { return ConstraintForceModel{ImpedanceSpring{}}; }

// Same variants: every payload number p becomes self.p + (other.p − self.p) t.
// Different variants: the operand of the lower declaration index, unchanged.
ConstraintForceModel combine(const ConstraintForceModel& self, const ConstraintForceModel& other, float t);

// Builds an Impedance from [d0, dmax, width, middle, power], checking the ranges.
velor_utils::Result<Impedance> impedance_from(const std::array<float, 5>& values);

}  // namespace korvane_scene_descriptor::force
