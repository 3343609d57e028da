/*
 * Defines the Python query source classes and compiles their instances into a kind, a flat list of
 * numbers and a result shape. One table drives both halves: register_sources makes a class from
 * each row, with a constructor and properties chosen by the row's form, and compile_source looks
 * the row up again by the source's kind. Constructors check only the form of their arguments, so
 * names and indices stay unresolved until compile_source gets a viewer of a model. Errors in them
 * come back as CompileError values through resolve_item and resolve_selection.
 */
#include "velorin_py/query/sources.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <utility>

#include "velorin_core/model/scene.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_sensors/low/model.hpp"
#include "velorin_sensors/model/apparent.hpp"

namespace py = pybind11;

namespace velorin_py::query {

namespace {

using velorin_hl::model::view::SceneTreeViewer;
using JointType = korvane_scene_descriptor::multibody::joint::JointType;

inline constexpr std::string_view kNotOneDof = "joint index {} must have exactly one position and one velocity DoF";
inline constexpr std::string_view kNotBall =
    "joint index {} must be a ball joint (one quaternion position and one local angular velocity DoF block)";

// How a class takes its arguments.
enum class Form : uint8_t { Whole, Body, Optional, Required, Pairs };

struct SourceClass {
    const char* name;
    const char* doc;
    Form form;
    // Read by compile_source for the Optional form only; the body, joint and pair branches name
    // their element kind themselves.
    std::string_view word;  // the element kind of its selection
    // Used by list_shape. SensorValues has 0 although it takes a list, because its length depends
    // on which sensors are chosen and comes from sensor_width.
    uint64_t width;         // floats per selected element (0: not a list kind)
};

// A row's position is its SourceKind value: register_source casts the position to the kind, and
// compile_source indexes the table with the kind. Rows must therefore stay in the order of that
// enum, or a class would compile as another quantity.
constexpr std::array<SourceClass, kSourceKindCount> kClasses{{
    {"DofPosition", "A query source for all DoF positions. Shape (num_dof_pos,).", Form::Whole, "", 0},
    {"DofVelocity", "A query source for all DoF velocities. Shape (num_dof_vel,).", Form::Whole, "", 0},
    {"BodyDofPosition",
     "A query source for the DoF positions of one body. Its floating base (unless include_base is False), then "
     "its joints, shape (count,).",
     Form::Body, "body", 0},
    {"BodyDofVelocity",
     "A query source for the DoF velocities of one body. Its floating base (unless include_base is False), then "
     "its joints, shape (count,).",
     Form::Body, "body", 0},
    {"ActuatorControls", "A query source for actuator control values. Shape (n,).", Form::Optional, "actuator", 1},
    {"LinkPosition", "A query source for the world positions of selected links. Shape (n, 3).", Form::Optional, "link",
     3},
    {"LinkRotation", "A query source for the world rotations of selected links. Rows [qx, qy, qz, qw], shape (n, 4).",
     Form::Optional, "link", 4},
    {"LinkLinearVelocity", "A query source for the world linear velocities of selected links. Shape (n, 3).",
     Form::Optional, "link", 3},
    {"LinkAngularVelocity", "A query source for the world angular velocities of selected links. Shape (n, 3).",
     Form::Optional, "link", 3},
    {"SensorValues", "A query source for sensor values. Each sensor's values after the previous one's, shape (m,).",
     Form::Optional, "sensor", 0},
    {"LinkNetContactForces",
     "A query source for net contact forces and moments of selected links. Rows [fx, fy, fz, tx, ty, tz], shape (n, 6). "
     "Needs model.reports.contact_forces.",
     Form::Optional, "link", 6},
    {"GeomPosition", "A query source for the world positions of selected geoms. Shape (n, 3).", Form::Optional, "geom",
     3},
    {"GeomRotation", "A query source for the world rotations of selected geoms. Rows [qx, qy, qz, qw], shape (n, 4).",
     Form::Optional, "geom", 4},
    {"GeomLinearVelocity", "A query source for the world linear velocities of selected geoms. Shape (n, 3).",
     Form::Optional, "geom", 3},
    {"GeomAngularVelocity", "A query source for the world angular velocities of selected geoms. Shape (n, 3).",
     Form::Optional, "geom", 3},
    {"JointPosition", "A query source for positions of selected single-DoF joints. Shape (n,).", Form::Required,
     "joint", 1},
    {"JointVelocity", "A query source for velocities of selected single-DoF joints. Shape (n,).", Form::Required,
     "joint", 1},
    {"JointQuaternion",
     "A query source for the local orientation quaternions of selected ball joints. Rows [qx, qy, qz, qw], shape (n, 4).",
     Form::Required, "joint", 4},
    {"JointAngularVelocity", "A query source for the local angular velocities of selected ball joints. Shape (n, 3).",
     Form::Required, "joint", 3},
    {"SitePosition", "A query source for world positions of selected sites. Shape (n, 3).", Form::Optional, "site", 3},
    {"SiteRotation", "A query source for world rotations of selected sites. Rows [qx, qy, qz, qw], shape (n, 4).",
     Form::Optional, "site", 4},
    {"GeomPairCollision",
     "A query source indicating whether selected geom pairs are colliding. 1.0 or 0.0 per pair, shape (n,).",
     Form::Pairs, "geom", 1},
}};

constexpr const char* kSelectionDoc =
    "list[str] | list[int] | None: The selected elements by name or index, in order; None selects all of them.";
constexpr const char* kRequiredSelectionDoc = "list[str] | list[int]: The selected joints by name or index, in order.";

// pybind11 ties a Python class to one C++ type, so each row needs a type of its own. It adds no
// fields, which lets compile_source work on the QuerySource base and tell the classes apart by
// kind alone.
template <size_t K>
struct SourceOf : QuerySource {};

// Gives the caller a fresh list each time, so that appending to source.selection in Python cannot
// slip unchecked items into the stored one. The copy is shallow, which is enough for strings, ints
// and tuples.
py::object copy_list(const py::object& list) {
    if (list.is_none()) return py::none();
    return py::reinterpret_steal<py::object>(PySequence_List(list.ptr()));
}

// Runs once for each table row K. The switch picks the constructor signature and the read-only
// properties that fit the row's form.
template <size_t K>
void register_source(py::module_& module) {
    constexpr SourceClass info = kClasses[K];
    // Being constexpr, kind can be read inside the constructor lambdas below without a capture.
    constexpr auto kind = static_cast<SourceKind>(K);
    using Class = py::class_<SourceOf<K>, QuerySource>;
    Class cls(module, info.name, info.doc);
    const std::string name = info.name;
    switch (info.form) {
        case Form::Whole:
            cls.def(py::init([] {
                        SourceOf<K> source;
                        source.kind = kind;
                        return source;
                    }),
                    fmt::format("__init__(self)\n--\n\n{}", info.doc).c_str());
            break;
        case Form::Body:
            cls.def(py::init([](py::handle body, py::handle include_base) {
                        SourceOf<K> source;
                        source.kind = kind;
                        // Only the type is checked here. An unknown body name is accepted now and
                        // reported by compile_source, so one source can be built before any model
                        // exists.
                        source.body = extract_body(body);
                        source.include_base = convert::to_bool(include_base, "include_base");
                        return source;
                    }),
                    fmt::format("__init__(self, body, include_base=True)\n--\n\n{}", info.doc).c_str(), py::arg("body"),
                    py::arg("include_base") = true);
            cls.def_property_readonly(
                "body", [](const SourceOf<K>& self) { return self.body; }, "str | int: The body, by name or index.");
            cls.def_property_readonly(
                "include_base", [](const SourceOf<K>& self) { return self.include_base; },
                "bool: Whether the body's floating base leads the block.");
            break;
        case Form::Optional:
        case Form::Required: {
            const bool required = info.form == Form::Required;
            // Shared by both forms. extract_selection lets None through as "all elements", so the
            // Required form has to refuse None itself before calling this.
            auto init = [](py::handle selection) {
                SourceOf<K> source;
                source.kind = kind;
                source.selection = extract_selection(selection);
                return source;
            };
            if (required) {
                cls.def(py::init([init](py::handle selection) {
                            if (selection.is_none()) throw py::type_error(std::string(kBareSelection));
                            return init(selection);
                        }),
                        fmt::format("__init__(self, selection)\n--\n\n{}", info.doc).c_str(), py::arg("selection"));
            } else {
                cls.def(py::init(init), fmt::format("__init__(self, selection=None)\n--\n\n{}", info.doc).c_str(),
                        py::arg("selection") = py::none());
            }
            cls.def_property_readonly(
                "selection", [](const SourceOf<K>& self) { return copy_list(self.selection); },
                required ? kRequiredSelectionDoc : kSelectionDoc);
            break;
        }
        case Form::Pairs:
            cls.def(py::init([](py::handle pairs) {
                        SourceOf<K> source;
                        source.kind = kind;
                        source.pairs = extract_pairs(pairs);
                        return source;
                    }),
                    fmt::format("__init__(self, pairs)\n--\n\n{}", info.doc).c_str(), py::arg("pairs"));
            cls.def_property_readonly(
                "pairs", [](const SourceOf<K>& self) { return copy_list(self.pairs); },
                "list[tuple[str, str] | tuple[int, int]]: The geom pairs, by names or indices.");
            break;
    }
}

// The fold expands to one register_source call per row, in table order.
template <size_t... K>
void register_all(py::module_& module, std::index_sequence<K...>) {
    (register_source<K>(module), ...);
}

// A width of 1 gives a flat result and not a column: 5 actuators have shape {5}, while 5 link
// positions have shape {5, 3}.
std::vector<uint64_t> list_shape(const SourceClass& info, uint64_t n) {
    if (info.width <= 1) return {n};
    return {n, info.width};
}

// The dof block of one body: its floating base first, then its joints.
Compiled body_block(const SceneTreeViewer& viewer, SourceKind kind, uint64_t body, bool include_base) {
    // The payload here is a start and a length, not a list of indices as for the selection kinds.
    // A range that starts at 7 and covers 12 values gives the payload {7, 12} and the shape {12}.
    const auto view = viewer.body(body);
    const bool positions = kind == SourceKind::BodyDofPosition;
    velorin_hl::model::view::DofRange range;
    if (include_base) {
        range = positions ? view.dof_pos_indices() : view.dof_vel_indices();
    } else {
        // These ranges cover the joints alone, which leaves the floating base out of both the
        // start and the length.
        range = positions ? view.joint_dof_pos_indices() : view.joint_dof_vel_indices();
    }
    return {{kind, {range.first, range.length}}, {range.length}};
}

// Resolves the whole selection first and then tests each joint's type, so an unknown name is
// reported ahead of a joint of the wrong type. The type error carries the resolved index even when
// the caller gave a name.
CompileResult<Compiled> compile_joints(const SceneTreeViewer& viewer, const SourceClass& info, SourceKind kind,
                                       const py::object& selection) {
    auto joints = resolve_selection(element_kind(viewer.model(), "joint"), selection);
    if (!joints) return velor_utils::error(std::move(joints.error()));
    const bool ball = kind == SourceKind::JointQuaternion || kind == SourceKind::JointAngularVelocity;
    for (uint64_t joint : *joints) {
        // One comparison serves both groups of kinds: the quaternion and angular velocity kinds
        // refuse a joint that is not Ball, and the other two refuse one that is.
        if ((viewer.joint(joint).joint().joint.type_ == JointType::Ball) != ball)
            return velor_utils::error(value_error(fmt::format(fmt::runtime(ball ? kNotBall : kNotOneDof), joint)));
    }
    // Taken before the return, because the braces are evaluated from left to right and the list is
    // already moved away when list_shape runs.
    const uint64_t n = joints->size();
    return Compiled{{kind, std::move(*joints)}, list_shape(info, n)};
}

// Adds up the value counts of the chosen sensors, so a sensor listed twice counts twice. Sensors
// with the ranges 2 to 5 and 5 to 6 give 3 + 1 = 4.
uint64_t sensor_width(const velorin_core::model::Model& model, std::span<const uint64_t> sensors) {
    // A model without a sensor model arrives here with an empty list, since element_kind gives it
    // a count of 0. Leaving now means the two models below are asked for only when there is a
    // sensor to measure.
    if (sensors.empty()) return 0;
    const auto& apparent = model.get<velorin_sensors::model::ApparentSensorModel>();
    const auto& low = model.get<velorin_sensors::low::model::SensorModel>();
    uint64_t width = 0;
    for (uint64_t sensor : sensors) {
        const auto [start, end] = apparent.value_range(low, sensor);
        // An empty or reversed range adds 0, so the unsigned total cannot wrap.
        width += end > start ? end - start : 0;
    }
    return width;
}

}  // namespace

// Multiplying before each xor makes the order of the payload matter, so the pairs (1, 2) and (2,
// 1) do not simply cancel into the same hash. Since the payload holds resolved numbers, a source
// given by name hashes like the same one given by index.
size_t CompiledSourceHash::operator()(const CompiledSource& source) const {
    size_t hash = std::hash<uint8_t>()(static_cast<uint8_t>(source.kind));
    for (uint64_t value : source.payload) hash = hash * 1099511628211u ^ std::hash<uint64_t>()(value);
    return hash;
}

// Leaves the source unchanged, so the same source can be compiled again against another model. The
// result's payload depends on the form: empty for Whole, start and length for Body, element
// indices for the selections, and flattened pairs for Pairs.
CompileResult<Compiled> compile_source(const QuerySource& source, const SceneTreeViewer& viewer) {
    const velorin_core::model::Model& model = viewer.model();
    const SourceClass& info = kClasses[static_cast<size_t>(source.kind)];
    const SourceKind kind = source.kind;
    switch (info.form) {
        case Form::Whole: {
            const auto& scene = viewer.low_scene();
            // The kind alone says what to read, so the payload stays empty and only the shape
            // carries the count.
            const uint64_t count = kind == SourceKind::DofPosition ? scene.num_dof_pos : scene.num_dof_vel;
            return Compiled{{kind, {}}, {count}};
        }
        case Form::Body: {
            auto body = resolve_item(element_kind(model, "body"), source.body);
            if (!body) return velor_utils::error(std::move(body.error()));
            return body_block(viewer, kind, *body, source.include_base);
        }
        case Form::Required:
            return compile_joints(viewer, info, kind, source.selection);
        case Form::Optional: {
            auto indices = resolve_selection(element_kind(model, info.word), source.selection);
            if (!indices) return velor_utils::error(std::move(indices.error()));
            // The shape has to be worked out before indices is moved into the result below.
            std::vector<uint64_t> shape = kind == SourceKind::SensorValues
                                              ? std::vector<uint64_t>{sensor_width(model, *indices)}
                                              : list_shape(info, indices->size());
            return Compiled{{kind, std::move(*indices)}, std::move(shape)};
        }
        case Form::Pairs: {
            // Looked up once for all the pairs, as both endpoints of every pair are geoms.
            const ElementKind geoms = element_kind(model, "geom");
            std::vector<uint64_t> payload;
            // The list and tuple casts here do no checking; they rest on extract_pairs having
            // built a list of two-item tuples.
            for (py::handle pair : py::reinterpret_borrow<py::list>(source.pairs)) {
                for (size_t end = 0; end < 2; ++end) {
                    const py::object endpoint = py::reinterpret_borrow<py::tuple>(pair)[end];
                    auto index = resolve_item(geoms, endpoint);
                    if (!index) return velor_utils::error(std::move(index.error()));
                    // Endpoints are laid end to end: [(0, 3), (1, 2)] becomes the payload {0, 3,
                    // 1, 2}, and half its length gives the shape {2}.
                    payload.push_back(*index);
                }
            }
            const uint64_t n = payload.size() / 2;
            return Compiled{{kind, std::move(payload)}, {n}};
        }
    }
    // Every form returns from its branch above, so this is reached only with a value outside the
    // enum.
    velor_utils::fatal("unknown query source form");
}

void register_sources(py::module_& module) {
    // The base has to be registered before the classes made below, because pybind11 looks it up
    // when a derived class is created.
    py::class_<QuerySource> base(module, "QuerySource",
                                 "A fixed-width physics data source used to compile a query plan.\n\n"
                                 "Concrete sources name one quantity and the elements it covers; "
                                 "SceneModel.compile_query resolves their names and indices.");
    convert::forbid_construction(base, "QuerySource");
    register_all(module, std::make_index_sequence<kSourceKindCount>());
}

}  // namespace velorin_py::query
