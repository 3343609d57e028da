/*
 * Describes tendons as plain data that refer to joints by name, not by pointer or index, so a
 * tendon can be copied, merged or renamed without the joints at hand. A TendonSet owns its
 * tendons, each tendon owns its list of weighted joints, and the describe overloads give the
 * document form of every level. Whoever renames joints has to rename the tendons with the same
 * affix, or the references no longer match.
 */
#pragma once
// Fixed tendons: a length that is a weighted sum of named joint positions,
// with an optional limit, spring and friction loss.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/force.hpp"
#include "korvane_scene_descriptor/physics.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/name.hpp"
#include "velor_utils/merge.hpp"

namespace korvane_scene_descriptor::tendon {

struct JointTendonNode {
    std::string joint_name;
    // The weight may be negative: joints at 0.4 and 0.2 with weights 1.0 and −0.5 give a length of
    // 0.4 − 0.1 = 0.3.
    float weight = 1.0f;
    bool operator==(const JointTendonNode&) const = default;
};

namespace spring_length_type {
// It carries no data, so two Automatic values are always equal; the type alone is the information.
struct Automatic {
    bool operator==(const Automatic&) const = default;
};
using Fixed = schema::Newtype<float, struct FixedTag>;
using Range = schema::Newtype<physics::Range, struct RangeTag>;
}  // namespace spring_length_type

// The rest length of a tendon's spring; Automatic lets the compiler choose it.
KORVANE_VARIANT_ENUM(SpringLengthType, spring_length_type::Automatic, spring_length_type::Fixed,
                     spring_length_type::Range);

struct JointTendon {
    std::optional<std::string> name;
    std::vector<JointTendonNode> joints;
    std::optional<physics::Range> limit;
    force::ImpedanceSpring limit_force;
    std::optional<force::StiffnessDamping> spring;
    // Present even when spring is absent, and required in documents, whereas spring itself is
    // optional there.
    SpringLengthType spring_length;
    float frictionloss = 0.0f;
    force::ImpedanceDamping friction_damping;
    bool operator==(const JointTendon&) const = default;
};

struct TendonSet {
    std::vector<JointTendon> joint_tendons;
    bool operator==(const TendonSet&) const = default;

    velor_utils::merge::MergeResult merge(TendonSet&& other, velor_utils::merge::MergeStrategy strategy);
};

constexpr auto describe(std::type_identity<JointTendonNode>) {
    using namespace schema;
    return record("JointTendonNode", required("joint_name", &JointTendonNode::joint_name),
                  required("weight", &JointTendonNode::weight));
}
constexpr auto describe(std::type_identity<SpringLengthType>) {
    using namespace schema;
    return variant_enum("SpringLengthType", unit("Automatic"), newtype("Fixed"), newtype("Range"));
}
constexpr auto describe(std::type_identity<JointTendon>) {
    using namespace schema;
    using T = JointTendon;
    return record("JointTendon", optional("name", &T::name), required("joints", &T::joints),
                  optional("limit", &T::limit), required("limit_force", &T::limit_force),
                  optional("spring", &T::spring), required("spring_length", &T::spring_length),
                  required("frictionloss", &T::frictionloss), required("friction_damping", &T::friction_damping));
}
constexpr auto describe(std::type_identity<TendonSet>) {
    using namespace schema;
    return record("TendonSet", required("joint_tendons", &TendonSet::joint_tendons));
}

// The convention in tools/name.hpp covers the tendon's own name and each joint_name: with the
// prefix "left_", a joint "knee" becomes "left_knee". An unnamed tendon stays unnamed, but its
// joint references still need the affix.
void modify_name_with_kind(JointTendon& tendon, NameKind kind, std::string_view affix, bool skip_assets);
void modify_name_with_kind(TendonSet& set, NameKind kind, std::string_view affix, bool skip_assets);

}  // namespace korvane_scene_descriptor::tendon
