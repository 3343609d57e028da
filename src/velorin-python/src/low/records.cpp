/*
 * Turns pieces of the compiled model into small value records and publishes their classes to
 * Python. The two "of" functions flatten a force description or a link mapping into plain numbers
 * and strings, with plain_quaternion converting the rotation. register_record then builds the one
 * class whose name it is given, and the properties it adds through field read straight from such a
 * record. The getters return by value, so what Python receives is a copy.
 */
#include "velorin_py/low/records.hpp"

#include <pybind11/stl.h>

#include <cmath>
#include <vector>

#include "velorin_py/internal/convert.hpp"
#include "velorin_py/low/record_tables.hpp"
#include "velorin_py/model/enumerations.hpp"

namespace py = pybind11;

namespace velorin_py::low {

namespace {

using korvane_math::Mat3;

// Goes through a vector, which the casters of pybind11/stl.h turn into a new Python list of N
// floats on each call.
template <size_t N>
py::list floats(const std::array<float, N>& values) {
    return py::cast(std::vector<float>(values.begin(), values.end()));
}

// The usual largest-diagonal conversion, no component negated.
std::array<float, 4> plain_quaternion(const Mat3& r) {
    // The result is ordered x, y, z, w. A positive trace means w is above one half, so the divisor
    // s = 4w is well away from zero. For a quarter turn about z the trace is 1, s is 2 * sqrt(2) =
    // 2.83, z is (1 - -1) / 2.83 = 0.707 and w is 2.83 / 4 = 0.707.
    const float t = r(0, 0) + r(1, 1) + r(2, 2);
    if (t > 0.0f) {
        const float s = 2.0f * std::sqrt(t + 1.0f);
        return {(r(2, 1) - r(1, 2)) / s, (r(0, 2) - r(2, 0)) / s, (r(1, 0) - r(0, 1)) / s, s / 4.0f};
    }
    // With a trace of zero or less, w can be zero, so the divisor is built from the largest of x,
    // y and z instead. A half turn about x has the diagonal (1, -1, -1): s is 2 * sqrt(4) = 4 and
    // the result is (1, 0, 0, 0).
    if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + r(0, 0) - r(1, 1) - r(2, 2));
        // Here w takes whatever sign the matrix gives and may be negative. A quaternion and its
        // negation describe the same rotation, so two equal rotations need not compare equal
        // number by number.
        return {s / 4.0f, (r(0, 1) + r(1, 0)) / s, (r(0, 2) + r(2, 0)) / s, (r(2, 1) - r(1, 2)) / s};
    }
    // The comparisons are strict: when x and y tie for the largest diagonal this case takes it,
    // and a tie with z falls through to the last one. Either of two equal diagonals gives a usable
    // divisor.
    if (r(1, 1) > r(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + r(1, 1) - r(0, 0) - r(2, 2));
        return {(r(0, 1) + r(1, 0)) / s, s / 4.0f, (r(1, 2) + r(2, 1)) / s, (r(0, 2) - r(2, 0)) / s};
    }
    const float s = 2.0f * std::sqrt(1.0f + r(2, 2) - r(0, 0) - r(1, 1));
    return {(r(0, 2) + r(2, 0)) / s, (r(1, 2) + r(2, 1)) / s, s / 4.0f, (r(1, 0) - r(0, 1)) / s};
}

template <class Record, class Get>
void field(py::class_<Record>& cls, const char* name, Get get, const char* doc) {
    cls.def_property_readonly(name, get, doc);
}

py::object force_type(uint8_t code) { return py::cast(model::ForceType{code}); }

}  // namespace

ForceDescRecord ForceDescRecord::of(const velorin_core::model::ForceDesc& force) {
    ForceDescRecord record;
    // The length comes from the source array, so record.coeff has to be at least as long as
    // force.coeff.
    std::copy(std::begin(force.coeff), std::end(force.coeff), record.coeff.begin());
    // Keeps the numeric value of the kind in one byte; force_type() wraps that same number when
    // Python reads the property, so both enumerations must agree on their codes.
    record.force_type = static_cast<uint8_t>(force.force_type);
    return record;
}

LinkLowerRecord LinkLowerRecord::of(const velorin_hl::model::apparent::LowLinkMap& map) {
    using velorin_hl::model::apparent::LowLinkMap;
    LinkLowerRecord record;
    // A mocap target sets the type and index and returns early, so num and l2h_transform keep the
    // record's defaults.
    if (const auto* mocap = std::get_if<LowLinkMap::Mocap>(&map.target)) {
        record.ty = "mocap";
        record.index = mocap->index;
        return record;
    }
    // What is not a mocap is taken to be a Link; std::get throws for a different alternative, so a
    // new kind of target needs its own branch above.
    const auto& span = std::get<LowLinkMap::Link>(map.target);
    record.ty = "link";
    record.index = span.start;
    record.num = span.count;
    // Without an offset, l2h_transform keeps its default value.
    if (span.offset) {
        const auto q = plain_quaternion(span.offset->rotation);
        const auto& p = span.offset->translation;
        // Translation first, then the quaternion with w last, the same layout the pose of a Mocap
        // is documented with.
        record.l2h_transform = {p[0], p[1], p[2], q[0], q[1], q[2], q[3]};
    }
    return record;
}

// Names are matched exactly, and one call registers at most one class.
bool register_record(py::module_& low, std::string_view name) {
    if (name == "ForceDesc") {
        auto cls =
            record_class<ForceDescRecord>(low, "ForceDesc", "The force model of a limit, constraint or contact.");
        field(
            cls, "coeff", [](const ForceDescRecord& r) { return floats(r.coeff); },
            "list[float]: The seven coefficients; places the kind does not fill are 0.");
        field(
            cls, "force_type", [](const ForceDescRecord& r) { return force_type(r.force_type); },
            "ForceType: The kind of force model.");
    } else if (name == "Mocap") {
        auto cls = record_class<MocapRecord>(low, "Mocap", "A mocap body as compiled into the model.");
        field(
            cls, "pose", [](const MocapRecord& r) { return floats(r.pose); },
            "list[float]: The compiled world pose [x, y, z, qx, qy, qz, qw].");
    } else if (name == "LinkLower") {
        auto cls = record_class<LinkLowerRecord>(low, "LinkLower", "Where one link lives in the low-level tree.");
        field(
            cls, "ty", [](const LinkLowerRecord& r) { return r.ty; }, "str: \"link\" or \"mocap\".");
        field(
            cls, "index", [](const LinkLowerRecord& r) { return r.index; },
            "int: The first low-level link, or the mocap index.");
        field(
            cls, "num", [](const LinkLowerRecord& r) { return r.num; },
            "int: The number of consecutive low-level links of the link; 1 for a mocap.");
        field(
            cls, "l2h_transform", [](const LinkLowerRecord& r) { return floats(r.l2h_transform); },
            "list[float]: The link frame in its low-level link's frame: translation, then [qx, qy, qz, qw].");
    } else if (name == "DofLimit") {
        auto cls = record_class<DofLimitRecord>(low, "DofLimit", "The position limit of a hinge or slide joint.");
        field(
            cls, "dof_pos_index", [](const DofLimitRecord& r) { return r.dof_pos_index; }, "int: Position index.");
        field(
            cls, "dof_vel_index", [](const DofLimitRecord& r) { return r.dof_vel_index; }, "int: Velocity index.");
        field(
            cls, "lower", [](const DofLimitRecord& r) { return r.lower; }, "float: Lower bound; -inf if none.");
        field(
            cls, "upper", [](const DofLimitRecord& r) { return r.upper; }, "float: Upper bound; inf if none.");
        // Hands out a ForceDesc object, so that class must also be registered by the time Python
        // reads this property.
        field(
            cls, "force", [](const DofLimitRecord& r) { return r.force; }, "ForceDesc: The limit's force model.");
    } else if (name == "SphericalLimit") {
        auto cls = record_class<SphericalLimitRecord>(low, "SphericalLimit", "The cone limit of a ball joint.");
        field(
            cls, "dof_pos_index", [](const SphericalLimitRecord& r) { return r.dof_pos_index; },
            "int: First position index (the quaternion).");
        field(
            cls, "dof_vel_index", [](const SphericalLimitRecord& r) { return r.dof_vel_index; },
            "int: First velocity index.");
        field(
            cls, "limit", [](const SphericalLimitRecord& r) { return r.limit; },
            "float: The largest rotation angle from the neutral orientation, radians.");
        field(
            cls, "force", [](const SphericalLimitRecord& r) { return r.force; }, "ForceDesc: The limit's force model.");
    } else if (name == "DofSpring") {
        auto cls = record_class<DofSpringRecord>(low, "DofSpring", "The spring of a hinge or slide joint.");
        field(
            cls, "dof_pos_index", [](const DofSpringRecord& r) { return r.dof_pos_index; }, "int: Position index.");
        field(
            cls, "dof_vel_index", [](const DofSpringRecord& r) { return r.dof_vel_index; }, "int: Velocity index.");
        field(
            cls, "target_pos", [](const DofSpringRecord& r) { return r.target_pos; }, "float: Rest position.");
        field(
            cls, "stiffness", [](const DofSpringRecord& r) { return r.stiffness; }, "float: Stiffness.");
        field(
            cls, "acceleration_mode", [](const DofSpringRecord& r) { return r.acceleration_mode; },
            "bool: Whether the spring acts as an acceleration rather than a force.");
    } else if (name == "FrictionLoss") {
        auto cls = record_class<FrictionLossRecord>(low, "FrictionLoss", "Dry friction of one velocity dof.");
        field(
            cls, "dof_vel_index", [](const FrictionLossRecord& r) { return r.dof_vel_index; }, "int: Velocity index.");
        field(
            cls, "friction_loss", [](const FrictionLossRecord& r) { return r.friction_loss; },
            "float: The joint's friction loss, above 0.");
        field(
            cls, "damping", [](const FrictionLossRecord& r) { return r.damping; }, "float: Damping of soft friction.");
        field(
            cls, "impedance", [](const FrictionLossRecord& r) { return r.impedance; },
            "float: Impedance of soft friction.");
    } else {
        // Nothing has been registered at this point, so a caller can go on to try the name
        // elsewhere.
        return false;
    }
    return true;
}

}  // namespace velorin_py::low
