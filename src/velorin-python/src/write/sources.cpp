/*
 * Compiles a selection of scene elements into a write source: channels, execution targets and an
 * array shape. Two constant tables drive it, one row per write kind and one per target class, both
 * indexed by enum value. The Python classes store only a kind and the raw selection, so names and
 * indices are resolved when compile_source is given a viewer. There each element is resolved, then
 * tested by refusal, and add_target turns the accepted ones into addresses. An explicit selection
 * fails on its first bad element, while None silently leaves out the elements that do not qualify.
 */
#include "velorin_py/write/sources.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "velorin_actuator/parameter_overrides.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_py/internal/convert.hpp"

namespace py = pybind11;

namespace velorin_py::write {

namespace {

using query::CompileResult;
using query::value_error;
using velorin_hl::model::apparent::ApparentBodyKind;
using velorin_hl::model::view::SceneTreeViewer;
using JointType = korvane_scene_descriptor::multibody::joint::JointType;

// These templates go through fmt::runtime, which skips the compile-time format check. The number
// and order of placeholders must match the call by hand, or fmt throws while building the message.
inline constexpr std::string_view kDuplicateTarget = "duplicate {} target in selection: index {}";
inline constexpr std::string_view kBodyIs = "body {} is {}";
// Inserted as the second argument of kBodyIs, as is kNoVelocityWrites, so neither is formatted
// itself and braces in them would print literally.
inline constexpr std::string_view kNoPoseWrites =
    "neither a floating body nor a mocap and does not support pose writes";
inline constexpr std::string_view kMocapVelocity = "body {} is a mocap and does not support velocity writes";
inline constexpr std::string_view kNoVelocityWrites = "not a floating body and does not support velocity writes";
// Joint and link messages take the numeric index even when the selection gave a name. Body and
// actuator messages use Selected::shown and repeat the form the caller wrote.
inline constexpr std::string_view kNotOneDof = "joint index {} must have exactly one position and one velocity DoF";
inline constexpr std::string_view kNotBall =
    "joint index {} must be a ball joint (one quaternion position and one local angular velocity DoF block)";
inline constexpr std::string_view kActuatorUnsupported = "actuator {} does not support {}";
inline constexpr std::string_view kLinkMocap = "link index {} is a mocap and does not support {}";
inline constexpr std::string_view kLinkFixed = "link index {} is fixed to the world and does not support {}";

// What a kind's targets are and which of them it accepts.
enum class Targets : uint8_t {
    // The values double as row numbers of kTargetClasses, so a new enumerator needs its row at the
    // same position there, and a case in refusal.
    Actuators,
    KpActuators,      // those that support a kp override
    DampedActuators,  // those that support a damping override
    PoseBodies,
    FloatingBodies,
    OneDofJoints,
    BallJoints,
    Links,
    Geoms
};

// The element kind a selection names, and its documentation, by Targets.
struct TargetClass {
    // Passed to query::element_kind to choose what the selection is resolved against, so it is
    // more than message text.
    std::string_view word;
    const char* selection_doc;
};

// Rows are matched to Targets by position alone. Too many rows fail to compile, but a missing one
// would leave a trailing entry with an empty word and a null doc.
constexpr std::array<TargetClass, 9> kTargetClasses{{
    {"actuator",
     "list[str] | list[int] | None: The actuators by name or index; None selects all actuators in model order."},
    {"actuator", "list[str] | list[int] | None: The position actuators by name or index; None selects all of them."},
    {"actuator",
     "list[str] | list[int] | None: The position and general actuators by name or index; None selects all of them."},
    {"body", "list[str] | list[int] | None: The bodies by name or index; None selects every floating body and mocap."},
    {"body", "list[str] | list[int] | None: The floating bodies by name or index; None selects all of them."},
    {"joint", "list[str] | list[int] | None: The joints by name or index; None selects every joint but ball joints."},
    {"joint", "list[str] | list[int] | None: The ball joints by name or index; None selects every ball joint."},
    {"link",
     "list[str] | list[int] | None: The links by name or index; None selects every link that is neither a mocap "
     "nor fixed to the world."},
    {"geom", "list[str] | list[int] | None: The geoms by name or index; None selects all geoms."},
}};

constexpr const TargetClass& target_class(Targets targets) { return kTargetClasses[static_cast<size_t>(targets)]; }

struct WriteClass {
    const char* name;
    const char* doc;
    Targets targets;
    // Values written per target. A width of 1 drops the second dimension of the compiled shape.
    uint64_t width;
    std::string_view override_word;  // actuator and link overrides
};

// Row K describes the WriteSourceKind with value K, and register_source casts K back to the kind.
// Reordering rows without the enum would give a Python class the width and targets of another
// kind.
constexpr std::array<WriteClass, kWriteSourceKindCount> kClasses{{
    {"ActuatorCtrls", "A write source for actuator control values.", Targets::Actuators, 1, ""},
    {"BodyPosition", "A write source for the world positions of selected floating bodies and mocaps.",
     Targets::PoseBodies, 3, ""},
    {"BodyRotation", "A write source for the world rotations of selected floating bodies and mocaps.",
     Targets::PoseBodies, 4, ""},
    {"BodyLinearVelocity", "A write source for the world linear velocities of selected floating bodies.",
     Targets::FloatingBodies, 3, ""},
    {"BodyAngularVelocity", "A write source for the world angular velocities of selected floating bodies.",
     Targets::FloatingBodies, 3, ""},
    {"BodyJointPosition", "A write source for the positions of selected single-DoF joints.", Targets::OneDofJoints, 1,
     ""},
    {"BodyJointVelocity", "A write source for the velocities of selected single-DoF joints.", Targets::OneDofJoints, 1,
     ""},
    {"JointQuaternion", "A write source for the local orientation quaternions of selected ball joints.",
     Targets::BallJoints, 4, ""},
    {"JointAngularVelocity", "A write source for the local angular velocities of selected ball joints.",
     Targets::BallJoints, 3, ""},
    {"ActuatorKpOverride", "A write source for kp overrides of selected position actuators.", Targets::KpActuators, 1,
     "kp override"},
    {"ActuatorDampingOverride", "A write source for damping overrides of selected actuators.", Targets::DampedActuators,
     1, "damping override"},
    {"LinkMassOverride", "A write source for mass overrides of selected links.", Targets::Links, 1, "mass override"},
    {"LinkCenterOfMassOverride", "A write source for center-of-mass overrides of selected links.", Targets::Links, 3,
     "center of mass override"},
    {"GeomFrictionOverride", "A write source for friction overrides of selected geoms.", Targets::Geoms, 3, ""},
}};

// A resolved target with the form it was given in, for messages.
struct Selected {
    uint64_t index;
    std::string shown;  // "'name'" or "index {}"
};

// Keeps the caller's order, which becomes the order of channels and targets. The first item that
// fails to resolve ends the call with its error. reinterpret_borrow checks nothing, so the
// selection has to be a list already; None is handled by compile_source.
CompileResult<std::vector<Selected>> resolve_targets(const query::ElementKind& kind, py::handle selection) {
    std::vector<Selected> targets;
    for (py::handle item : py::reinterpret_borrow<py::list>(selection)) {
        auto index = query::resolve_item(kind, item);
        if (!index) return velor_utils::error(std::move(index.error()));
        // Compares resolved indices rather than the items as given. The scan is quadratic: 1000
        // distinct targets take 499500 comparisons.
        for (const Selected& earlier : targets) {
            if (earlier.index == *index)
                return velor_utils::error(value_error(fmt::format(fmt::runtime(kDuplicateTarget), kind.word, *index)));
        }
        // Records how the item was written: a string is shown quoted, as in 'hip', and an integer
        // as index 4.
        targets.push_back({*index, PyUnicode_Check(item.ptr()) ? fmt::format("'{}'", convert::to_string(item, "selection"))
                                                               : fmt::format("index {}", *index)});
    }
    return targets;
}

// Why the target cannot take the write, or nothing.
std::optional<std::string> refusal(const WriteClass& info, const SceneTreeViewer& viewer, const Selected& target) {
    const auto& apparent = viewer.apparent();
    switch (info.targets) {
        case Targets::Actuators:
            return std::nullopt;
        case Targets::KpActuators:
        case Targets::DampedActuators: {
            // Both predicates ask the model, not the apparent view, so target.index is the
            // actuator's model index.
            const bool supported = info.targets == Targets::KpActuators
                                       ? velorin_actuator::supports_kp_override(viewer.model(), target.index)
                                       : velorin_actuator::supports_damping_override(viewer.model(), target.index);
            if (supported) return std::nullopt;
            return fmt::format(fmt::runtime(kActuatorUnsupported), target.shown, info.override_word);
        }
        case Targets::PoseBodies: {
            const auto& body = apparent.bodies[target.index];
            if (body.mocap || body.kind.tag == ApparentBodyKind::Tag::Free) return std::nullopt;
            return fmt::format(fmt::runtime(kBodyIs), target.shown, kNoPoseWrites);
        }
        case Targets::FloatingBodies: {
            const auto& body = apparent.bodies[target.index];
            // Mocaps are tested before the kind tag, so a mocap is refused with its own message
            // whatever its tag says.
            if (body.mocap) return fmt::format(fmt::runtime(kMocapVelocity), target.shown);
            if (body.kind.tag == ApparentBodyKind::Tag::Free) return std::nullopt;
            return fmt::format(fmt::runtime(kBodyIs), target.shown, kNoVelocityWrites);
        }
        case Targets::OneDofJoints:
            // Each joint type other than Ball counts as single-DoF. The BallJoints case tests the
            // exact complement, so a joint is accepted by one of the two classes and refused by
            // the other.
            if (apparent.joints[target.index].joint.type_ != JointType::Ball) return std::nullopt;
            return fmt::format(fmt::runtime(kNotOneDof), target.index);
        case Targets::BallJoints:
            if (apparent.joints[target.index].joint.type_ == JointType::Ball) return std::nullopt;
            return fmt::format(fmt::runtime(kNotBall), target.index);
        case Targets::Links: {
            const auto link = viewer.link(target.index);
            // Returns before the std::get below, which throws std::bad_variant_access if the low
            // map target holds an alternative other than Link.
            if (link.is_mocap()) return fmt::format(fmt::runtime(kLinkMocap), target.index, info.override_word);
            // A low link range starting at 0 is what marks the link as fixed to the world.
            if (std::get<velorin_hl::model::apparent::LowLinkMap::Link>(link.low_map().target).start == 0)
                return fmt::format(fmt::runtime(kLinkFixed), target.index, info.override_word);
            return std::nullopt;
        }
        case Targets::Geoms:
            return std::nullopt;
    }
    // Each enumerator returns above, so this is reached only by a value outside the enum.
    return std::nullopt;
}

// The channel and execution target of an accepted element.
void add_target(WriteSourceKind kind, const SceneTreeViewer& viewer, uint64_t index, CompiledWriteSource& out) {
    // The kind leads every channel, so position and rotation sources on the same body yield
    // different channels.
    const auto tag = static_cast<uint64_t>(kind);
    const auto& apparent = viewer.apparent();
    const auto& joints = viewer.low_scene().joints;
    // Expects an element that refusal has accepted. The body branch treats anything that is not a
    // mocap as floating and reads floating_base without looking at the tag.
    switch (kClasses[static_cast<size_t>(kind)].targets) {
        case Targets::PoseBodies:
        case Targets::FloatingBodies: {
            const auto& body = apparent.bodies[index];
            if (body.mocap) {
                // The second field is 1 for mocaps and 0 otherwise. It keeps mocap body 3 apart
                // from floating base 3, since the last field is a body index in one case and a
                // base index in the other.
                out.channels.push_back({tag, 1, index});
                out.write.targets.push_back({1, index});
                return;
            }
            const uint64_t base = body.kind.floating_base;
            // Goes from body to floating base to low joint, because the DoF addresses are held by
            // the low scene's joints.
            const auto& joint = joints[apparent.floating_bases[base].low_joint];
            out.channels.push_back({tag, 0, base});
            if (kind == WriteSourceKind::BodyPosition || kind == WriteSourceKind::BodyRotation) {
                out.write.targets.push_back({0, joint.dof_pos_index});
            } else {
                // Velocity targets carry the position address as well as the velocity address.
                // Pose targets put 0 in the first field, where a mocap has 1.
                out.write.targets.push_back({joint.dof_vel_index, joint.dof_pos_index});
            }
            return;
        }
        case Targets::OneDofJoints:
        case Targets::BallJoints: {
            const auto& joint = joints[apparent.joints[index].low_joint];
            // The other two kinds that reach this branch, BodyJointVelocity and
            // JointAngularVelocity, take the velocity address. The channel keeps the apparent
            // joint index; only the target uses the low joint's address.
            const bool positions =
                kind == WriteSourceKind::BodyJointPosition || kind == WriteSourceKind::JointQuaternion;
            out.channels.push_back({tag, 0, index});
            out.write.targets.push_back({positions ? joint.dof_pos_index : joint.dof_vel_index, 0});
            return;
        }
        // Actuators, links and geoms need no address lookup: the element index serves both as
        // channel and as target.
        default:
            out.channels.push_back({tag, 0, index});
            out.write.targets.push_back({index, 0});
            return;
    }
}

// pybind11 binds a C++ type to one Python class, so each kind needs a distinct type. It adds no
// members, and all the state stays in WriteSource, which is what compile_source takes.
template <size_t K>
struct SourceOf : WriteSource {};

template <size_t K>
void register_source(py::module_& module) {
    constexpr WriteClass info = kClasses[K];
    // The signature line followed by "--" and a blank line is the form CPython reads as a text
    // signature. The formatted string is a temporary, which works because pybind11 copies the
    // docstring.
    py::class_<SourceOf<K>, WriteSource> cls(module, info.name, fmt::format("{}(selection=None)\n--\n\n{}", info.name, info.doc).c_str());
    cls.def(py::init([](py::handle selection) {
                SourceOf<K> source;
                source.kind = static_cast<WriteSourceKind>(K);
                // No model is at hand here, so an unknown name or an unsuitable element can only
                // be reported by compile_source.
                source.selection = query::extract_selection(selection);
                return source;
            }),
            fmt::format("__init__(self, selection=None)\n--\n\n{}", info.doc).c_str(),
            py::arg("selection") = py::none());
    cls.def_property_readonly(
        "selection",
        [](const SourceOf<K>& self) -> py::object {
            if (self.selection.is_none()) return py::none();
            // PySequence_List returns a new list that the caller owns, hence the steal. Python
            // code that changes the list it gets leaves the stored selection as it was.
            return py::reinterpret_steal<py::object>(PySequence_List(self.selection.ptr()));
        },
        target_class(info.targets).selection_doc);
}

// The comma fold runs left to right, so classes are registered in table order.
template <size_t... K>
void register_all(py::module_& module, std::index_sequence<K...>) {
    (register_source<K>(module), ...);
}

}  // namespace

uint64_t target_width(WriteSourceKind kind) { return kClasses[static_cast<size_t>(kind)].width; }

// Returns either a complete source or an error, never a partly filled one. Channels and targets
// are appended in pairs, so entry i of one belongs to entry i of the other.
CompileResult<CompiledWriteSource> compile_source(const WriteSource& source, const SceneTreeViewer& viewer) {
    const WriteClass& info = kClasses[static_cast<size_t>(source.kind)];
    const query::ElementKind kind = query::element_kind(viewer.model(), target_class(info.targets).word);
    CompiledWriteSource out;
    out.write.kind = source.kind;
    if (source.selection.is_none()) {
        for (uint64_t index = 0; index < kind.count; ++index) {
            // The refusal text is thrown away here, so the shown form can stay empty. Accepted
            // elements come out in index order.
            if (!refusal(info, viewer, {index, ""})) add_target(source.kind, viewer, index, out);
        }
    } else {
        auto targets = resolve_targets(kind, source.selection);
        if (!targets) return velor_utils::error(std::move(targets.error()));
        for (const Selected& target : *targets) {
            if (auto refused = refusal(info, viewer, target))
                return velor_utils::error(value_error(std::move(*refused)));
        }
        for (const Selected& target : *targets) add_target(source.kind, viewer, target.index, out);
    }
    // Two targets of width 4 give the shape {2, 4}, and five of width 1 give {5}. With no eligible
    // element the count is 0 and the result is still a success.
    const uint64_t n = out.write.targets.size();
    out.shape = info.width == 1 ? std::vector<uint64_t>{n} : std::vector<uint64_t>{n, info.width};
    return out;
}

void register_sources(py::module_& module) {
    // The base has to be registered before register_all, because pybind11 refuses a class whose
    // declared base it does not know yet.
    py::class_<WriteSource> base(module, "WriteSource",
                                 "A fixed-width physics data target used to compile a write plan.\n\n"
                                 "The concrete sources are ActuatorCtrls, BodyPosition, BodyRotation, "
                                 "BodyLinearVelocity, BodyAngularVelocity, BodyJointPosition, BodyJointVelocity, "
                                 "JointQuaternion, JointAngularVelocity, ActuatorKpOverride, ActuatorDampingOverride, "
                                 "LinkMassOverride, LinkCenterOfMassOverride and GeomFrictionOverride. Each takes a "
                                 "selection of names or of indices (not both), or None for every eligible target.");
    convert::forbid_construction(base, "WriteSource");
    register_all(module, std::make_index_sequence<kWriteSourceKindCount>());
}

}  // namespace velorin_py::write
