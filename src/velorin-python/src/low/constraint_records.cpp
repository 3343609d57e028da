/*
 * Gives Python read-only records of a model's actuators, equality constraints and tendons.
 * register_constraint_record binds the class asked for by name, and add_constraint_tables attaches
 * the list attributes that return such records. Equality and tendon lists are copied from the
 * model's own vectors through a member pointer, while the actuator list is put together from the
 * actuator set, the low-level parameters and a lookup of what each actuator drives. A model
 * without the equality, tendon or actuator part gives empty lists instead of an error.
 */
#include "velorin_py/low/constraint_records.hpp"

#include <fmt/format.h>
#include <pybind11/stl.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "velorin_actuator/low/model.hpp"
#include "velorin_equality/model.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/low/record_tables.hpp"
#include "velorin_py/low/records.hpp"
#include "velorin_tendon/model.hpp"

namespace py = pybind11;

namespace velorin_py::low {

namespace {

namespace kvr = korvane_scene_descriptor::actuator;
using velorin_equality::EntityRef;

inline constexpr std::string_view kInvalidLinkName = "invalid link name: {}";

// target_id counts within the kind named by target_type, so two targets with the same number are
// the same thing only if their types agree as well.
struct ActuatorTarget {
    std::string target_type;
    uint64_t target_id = 0;
};

// actuators_of fills this struct by position. Several neighbouring fields are plain floats, so
// swapping two of them would still compile and quietly mix up their values.
struct ActuatorDesc {
    ActuatorTarget target;
    float stiffness = 0, damping = 0, gain = 0, bias = 0;
    std::array<float, 3> gear{};
    std::array<float, 2> force_range{};
    std::array<float, 2> control_range{};
};

// The overloads let the accessors treat C arrays, Vec3 and std::array alike. Taking the array by
// reference keeps its length N in the type; a pointer parameter would lose it.
template <size_t N>
std::vector<float> floats(const float (&values)[N]) {
    return {values, values + N};
}
std::vector<float> floats(const korvane_math::Vec3& v) { return {v[0], v[1], v[2]}; }
template <size_t N>
std::vector<float> floats(const std::array<float, N>& values) {
    return {values.begin(), values.end()};
}

// An unlimited range reads [-inf, inf].
std::array<float, 2> range_of(const std::optional<velorin_actuator::low::model::ValueRange>& range) {
    // Infinite bounds let Python compare or clamp against the range without testing for None
    // first; a present range of -2 to 2 simply gives {-2, 2}.
    if (!range) return {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    return {range->lower, range->upper};
}

// Resolves a target by its name, except for the floating base, which is read from the low-level
// entry at low_index. A name that cannot be resolved is fatal, since the model's parts then
// disagree with each other. The lines after each fatal call use the looked-up result, so they rely
// on that call not returning.
ActuatorTarget target_of(const velorin_core::model::Model& model, const kvr::Actuator& actuator, uint64_t low_index) {
    const std::string& name = kvr::target_name(actuator.target);
    // The cases follow the order of the alternatives in the target variant. A new or moved
    // alternative has to be matched here by hand, because an index without its own case is taken
    // for a link.
    switch (actuator.target.index()) {
        case 0:
            return {"floating_base",
                    model.get<velorin_actuator::low::model::LowActuatorModel>().entries.at(low_index).target};
        case 1: {
            // The lookup goes from the joint's name to its low-level joint, so the reported number
            // is the low one.
            auto joint = model.get<velorin_hl::model::apparent::ApparentModel>().get_joint_by_name(name);
            if (!joint) velor_utils::fatal(joint.error());
            return {"joint", (*joint)->low_joint};
        }
        case 2: {
            const auto* tendons = model.try_get<velorin_tendon::ApparentTendonModel>();
            // A missing tendon model is folded into the not-found case, so it ends in the same
            // message as an unknown name.
            const auto found = tendons == nullptr ? std::nullopt : tendons->find(name);
            if (!found) velor_utils::fatal(fmt::format(fmt::runtime(velorin_tendon::kInvalidTendonName), name));
            return {"tendon", *found};
        }
        // Covers link targets. The map gives the link's number directly, so unlike the joint case
        // no second step is needed.
        default: {
            const auto& links = model.get<velorin_hl::model::apparent::ApparentModel>().link_by_name;
            const auto found = links.find(name);
            if (found == links.end()) velor_utils::fatal(fmt::format(fmt::runtime(kInvalidLinkName), name));
            return {"link", found->second};
        }
    }
}

// Expands each actuator of the set into its low-level actuators, so the list can be longer than
// the set. The order is that of the set, and within one actuator that of the low index.
std::vector<ActuatorDesc> actuators_of(const velorin_core::model::Model& model) {
    std::vector<ActuatorDesc> descs;
    const auto* set = model.try_get<velorin_actuator::low::model::ApparentActuatorSet>();
    if (set == nullptr) return descs;
    // Fetched with get only after the null test above: a model that has an actuator set is
    // expected to have the parameters too, while one without a set returns before this line.
    const auto& params = model.get<velorin_actuator::low::model::LowActuatorMutableParamsSet>().params;
    for (const auto& actuator : set->actuators) {
        // The range is half open: low_start 4 with low_count 3 visits 4, 5 and 6, and a count of 0
        // adds nothing.
        for (uint64_t k = actuator.low_start; k < actuator.low_start + actuator.low_count; ++k) {
            const auto& p = params.at(k);
            // k picks the parameters and is also passed on as the low index, so the target and the
            // numbers of a record describe the same low-level actuator. The unset ranges are made
            // explicit here.
            descs.push_back({target_of(model, actuator.actuator, k), p.stiffness, p.damping, p.gain, p.bias, p.gear,
                             range_of(p.force_range), range_of(p.ctrl_range)});
        }
    }
    return descs;
}

// Makes a table function from a pointer to one of EqualityModel's lists. The pointer is captured
// by value, so the returned function may outlive this call.
template <class Member>
auto equality_list(Member member) {
    return [member](const velorin_core::model::Model& model) {
        const auto* equality = model.try_get<velorin_equality::EqualityModel>();
        using List = std::remove_cvref_t<decltype(equality->*member)>;
        // Both branches have the type List, so the result is a copy of the stored list or an empty
        // one and never a reference into the model.
        return equality == nullptr ? List{} : equality->*member;
    };
}

// The counterpart for TendonModel, which holds the constraint data. Names of tendons are looked up
// elsewhere, in the ApparentTendonModel that target_of uses.
template <class Member>
auto tendon_list(Member member) {
    return [member](const velorin_core::model::Model& model) {
        const auto* tendons = model.try_get<velorin_tendon::TendonModel>();
        using List = std::remove_cvref_t<decltype(tendons->*member)>;
        return tendons == nullptr ? List{} : tendons->*member;
    };
}

// The class serves both sides of the low-level interface: constraints return it as entity_a and
// entity_b, and Collider returns it as parent.
void register_entity(py::module_& low) {
    auto cls = record_class<EntityRef>(low, "Entity", "A body that a constraint attaches to.");
    // Any kind other than Link reads as mocap, so a third kind would need its own text here. index
    // is only meaningful next to this value.
    cls.def_property_readonly(
        "ty", [](const EntityRef& e) { return e.kind == EntityRef::Kind::Link ? "link" : "mocap"; },
        "str: \"link\" or \"mocap\".");
    cls.def_property_readonly(
        "index", [](const EntityRef& e) { return e.index; }, "int: The low-level link or the mocap body.");
}

// Adds the properties that connect and weld constraints have in common. Record must offer active,
// entity_a, entity_b, force_model and both anchors; a type without one of them fails to compile
// where it is used.
template <class Record>
void entity_pair(py::class_<Record>& cls) {
    cls.def_property_readonly(
        "active", [](const Record& r) { return r.active; }, "bool: Whether the constraint is active.");
    cls.def_property_readonly(
        "entity_a", [](const Record& r) { return r.entity_a; }, "Entity: The first body.");
    cls.def_property_readonly(
        "entity_b", [](const Record& r) { return r.entity_b; }, "Entity: The second body.");
    // The stored force model is converted on each read, so the property returns a ForceDesc and
    // needs that class to be registered.
    cls.def_property_readonly(
        "force_model", [](const Record& r) { return ForceDescRecord::of(r.force_model); },
        "ForceDesc: The constraint's force model.");
    cls.def_property_readonly(
        "anchor_a", [](const Record& r) { return floats(r.anchor_a); }, "list[float]: The anchor on the first body.");
    cls.def_property_readonly(
        "anchor_b", [](const Record& r) { return floats(r.anchor_b); }, "list[float]: The anchor on the second body.");
}

}  // namespace

// Follows the same contract as register_collider_record: one class added and true, or false with
// the module left alone. A new record needs a branch here and, if it is to be listed, a table
// below.
bool register_constraint_record(py::module_& low, std::string_view name) {
    if (name == "Entity") {
        register_entity(low);
    } else if (name == "EqualityConnect") {
        auto cls = record_class<velorin_equality::EqualityConnect>(low, "EqualityConnect",
                                                                   "A ball-and-socket connection of two bodies.");
        entity_pair(cls);
    } else if (name == "EqualityWeld") {
        using W = velorin_equality::EqualityWeld;
        auto cls = record_class<W>(low, "EqualityWeld", "A weld of two bodies: position and orientation.");
        entity_pair(cls);
        // Only welds constrain orientation, so this property and the torque scale are added after
        // the shared ones. The scalar part comes last, as in Collider.rotation.
        cls.def_property_readonly(
            "relative_rotation",
            [](const W& r) {
                return std::vector<float>{r.relative_rotation.x, r.relative_rotation.y, r.relative_rotation.z,
                                          r.relative_rotation.w};
            },
            "list[float]: The second body's rotation relative to the first, [qx, qy, qz, qw].");
        cls.def_property_readonly(
            "torque_scale", [](const W& r) { return r.torque_scale; }, "float: The torque scale.");
    } else if (name == "EqualityJoint") {
        using J = velorin_equality::EqualityJoint;
        // A joint coupling has no bodies or anchors, so it does not go through entity_pair and
        // registers active and its force model itself, the latter under the name constraint_force.
        auto cls = record_class<J>(low, "EqualityJoint", "A polynomial coupling of two joints, or of one to a value.");
        cls.def_property_readonly(
            "active", [](const J& r) { return r.active; }, "bool: Whether the constraint is active.");
        cls.def_property_readonly(
            "joint_a", [](const J& r) { return r.joint_a; }, "int: The first joint.");
        // An empty optional reaches Python as None through pybind11/stl.h, which keeps a coupling
        // to a fixed value distinct from one to joint 0.
        cls.def_property_readonly(
            "joint_b", [](const J& r) { return r.joint_b; }, "int | None: The second joint; None for a value.");
        cls.def_property_readonly(
            "constraint_force", [](const J& r) { return ForceDescRecord::of(r.force_model); },
            "ForceDesc: The constraint's force model.");
        cls.def_property_readonly(
            "polycoeff", [](const J& r) { return floats(r.polycoeff); },
            "list[float]: The five polynomial coefficients.");
    } else if (name == "DofTendonNode") {
        using N = velorin_tendon::DofTendonNode;
        auto cls = record_class<N>(low, "DofTendonNode", "One degree of freedom of a fixed tendon.");
        cls.def_property_readonly(
            "dof_pos_index", [](const N& r) { return r.dof_pos_index; }, "int: Position index.");
        cls.def_property_readonly(
            "dof_vel_index", [](const N& r) { return r.dof_vel_index; }, "int: Velocity index.");
        cls.def_property_readonly(
            "weight", [](const N& r) { return r.weight; }, "float: Its coefficient in the tendon's length.");
    } else if (name == "DofTendon") {
        using T = velorin_tendon::DofTendon;
        auto cls = record_class<T>(low, "DofTendon", "A fixed tendon over degrees of freedom.");
        // Copies the whole node vector into a new list on each read. Its elements are
        // DofTendonNode objects, so that class must be registered for the read to work.
        cls.def_property_readonly(
            "nodes", [](const T& r) { return r.nodes; }, "list[DofTendonNode]: The nodes in model order.");
    } else if (name == "TendonLimitConstraint") {
        using L = velorin_tendon::TendonLimitConstraint;
        // Limits, springs, dampers and friction losses are separate lists that refer to a tendon
        // by index. The position in one of these lists is therefore not the tendon's number; read
        // tendon_index instead.
        auto cls = record_class<L>(low, "TendonLimitConstraint", "The length limit of a tendon.");
        cls.def_property_readonly(
            "tendon_index", [](const L& r) { return r.tendon_index; }, "int: The tendon.");
        cls.def_property_readonly(
            "lower", [](const L& r) { return r.lower; }, "float: The lower length bound.");
        cls.def_property_readonly(
            "upper", [](const L& r) { return r.upper; }, "float: The upper length bound.");
        cls.def_property_readonly(
            "limit_force", [](const L& r) { return ForceDescRecord::of(r.limit_force); },
            "ForceDesc: The limit's force model.");
    } else if (name == "TendonSpring") {
        using S = velorin_tendon::TendonSpring;
        auto cls = record_class<S>(low, "TendonSpring", "The spring of a tendon.");
        cls.def_property_readonly(
            "tendon_index", [](const S& r) { return r.tendon_index; }, "int: The tendon.");
        cls.def_property_readonly(
            "target_length", [](const S& r) { return r.lower; }, "float: The rest length.");
        cls.def_property_readonly(
            "stiffness", [](const S& r) { return r.stiffness; }, "float: The stiffness.");
    } else if (name == "TendonDamper") {
        using D = velorin_tendon::TendonDamper;
        auto cls = record_class<D>(low, "TendonDamper", "The damper of a tendon.");
        cls.def_property_readonly(
            "tendon_index", [](const D& r) { return r.tendon_index; }, "int: The tendon.");
        cls.def_property_readonly(
            "damping", [](const D& r) { return r.damping; }, "float: The damping.");
    } else if (name == "TendonFrictionlossConstraint") {
        using F = velorin_tendon::TendonFrictionlossConstraint;
        auto cls = record_class<F>(low, "TendonFrictionlossConstraint", "The dry friction of a tendon.");
        cls.def_property_readonly(
            "tendon_index", [](const F& r) { return r.tendon_index; }, "int: The tendon.");
        cls.def_property_readonly(
            "frictionloss", [](const F& r) { return r.frictionloss; }, "float: The friction loss.");
        cls.def_property_readonly(
            "damping", [](const F& r) { return r.damping; }, "float: Damping of soft friction.");
        cls.def_property_readonly(
            "impedance", [](const F& r) { return r.impedance; }, "float: Impedance of soft friction.");
    } else if (name == "ActuatorTarget") {
        // Bound on its own because ActuatorDesc.target returns it, so both classes have to be
        // registered before that attribute is read.
        auto cls = record_class<ActuatorTarget>(low, "ActuatorTarget", "What a low-level actuator drives.");
        cls.def_property_readonly(
            "target_type", [](const ActuatorTarget& r) { return r.target_type; },
            "str: \"floating_base\", \"joint\", \"tendon\" or \"link\".");
        cls.def_property_readonly(
            "target_id", [](const ActuatorTarget& r) { return r.target_id; }, "int: The target of that kind.");
    } else if (name == "ActuatorDesc") {
        auto cls = record_class<ActuatorDesc>(low, "ActuatorDesc", "One low-level actuator.");
        cls.def_property_readonly(
            "target", [](const ActuatorDesc& r) { return r.target; }, "ActuatorTarget: What it drives.");
        cls.def_property_readonly(
            "stiffness", [](const ActuatorDesc& r) { return r.stiffness; }, "float: Stiffness.");
        cls.def_property_readonly(
            "damping", [](const ActuatorDesc& r) { return r.damping; }, "float: Damping.");
        cls.def_property_readonly(
            "gain", [](const ActuatorDesc& r) { return r.gain; }, "float: Gain.");
        cls.def_property_readonly(
            "bias", [](const ActuatorDesc& r) { return r.bias; }, "float: Bias.");
        cls.def_property_readonly(
            "gear", [](const ActuatorDesc& r) { return floats(r.gear); }, "list[float]: The three gear values.");
        // Comes from range_of, so it has two numbers in either case and Python never has to handle
        // a missing range.
        cls.def_property_readonly(
            "force_range", [](const ActuatorDesc& r) { return floats(r.force_range); },
            "list[float]: [min, max] of the force; [-inf, inf] when unlimited.");
        cls.def_property_readonly(
            "control_range", [](const ActuatorDesc& r) { return floats(r.control_range); },
            "list[float]: [min, max] of the control; [-inf, inf] when unlimited.");
    } else {
        return false;
    }
    return true;
}

// The table names are the attribute names Python code uses, so renaming one changes the public
// interface. The member pointer alone decides which list is served, and the docstring has to name
// the matching record class.
void add_constraint_tables(py::class_<LowSceneModel, std::shared_ptr<LowSceneModel>>& cls) {
    table(cls, "actuators", &actuators_of, "list[ActuatorDesc]: One per low-level actuator, in actuator order.");
    table(cls, "equality_joints", equality_list(&velorin_equality::EqualityModel::joints),
          "list[EqualityJoint]: Joint equality constraints in model order.");
    table(cls, "equality_connects", equality_list(&velorin_equality::EqualityModel::connects),
          "list[EqualityConnect]: Connect constraints in model order.");
    table(cls, "equality_welds", equality_list(&velorin_equality::EqualityModel::welds),
          "list[EqualityWeld]: Weld constraints in model order.");
    table(cls, "dof_tendons", tendon_list(&velorin_tendon::TendonModel::dof_tendons),
          "list[DofTendon]: Fixed tendons over degrees of freedom, each with its nodes.");
    table(cls, "tendon_springs", tendon_list(&velorin_tendon::TendonModel::tendon_springs),
          "list[TendonSpring]: Tendon springs in model order.");
    table(cls, "tendon_dampers", tendon_list(&velorin_tendon::TendonModel::tendon_dampers),
          "list[TendonDamper]: Tendon dampers in model order.");
    table(cls, "tendon_limits", tendon_list(&velorin_tendon::TendonModel::tendon_limits),
          "list[TendonLimitConstraint]: Tendon limit constraints in model order.");
    table(cls, "tendon_frictionloss_constraints",
          tendon_list(&velorin_tendon::TendonModel::tendon_frictionloss_constraints),
          "list[TendonFrictionlossConstraint]: Tendon friction-loss constraints in model order.");
}

}  // namespace velorin_py::low
