/*
 * Lets Python cast a ray against the colliders of one simulated world and get back the closest
 * hit. Ray and RaycastInfo check and normalise their input when they are built or assigned, so a
 * cast starts from finite values. The module function and the method on RaycastInfo both end in
 * cast_closest, which checks that model and data belong together, picks the world and queries the
 * boxes left by its last broad phase. Those boxes exist only if enable_immediate_raycast was
 * called before the world was stepped.
 */
#include "velorin_py/low/raycast.hpp"

#include <fmt/format.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "velor_utils/mem/object.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/scene_model.hpp"
#include "velorin_raycast/scene_raycast.hpp"

namespace py = pybind11;

namespace velorin_py::low::raycast {

namespace {

using korvane_math::Vec3;
using model::SceneModel;

// Default for max_distance: finite, yet no finite float32 distance exceeds it.
constexpr float kLargestDistance = std::numeric_limits<float>::max();

Vec3 three_numbers(py::handle value, std::string_view argument) {
    // Strings are ruled out first because they are sequences too, and "123" would pass the length
    // test. The length is asked for last, once the value is known to be a sequence.
    if (PyUnicode_Check(value.ptr()) || !PySequence_Check(value.ptr()) || py::len(value) != 3)
        convert::throw_argument_error(argument, std::string(kNotThreeNumbers));
    const auto sequence = py::reinterpret_borrow<py::sequence>(value);
    Vec3 v = Vec3::zero();
    // Narrowing to float32 turns a number such as 1e40 into infinity, which the finite checks
    // applied to origins and directions then refuse.
    for (size_t i = 0; i < 3; ++i) v[i] = static_cast<float>(convert::to_double(sequence[i], argument));
    return v;
}

// The direction over its length; a direction without one casts nothing sensible.
// Scaling by the largest component first keeps the squared length of very long or
// very short (but valid) directions from overflowing or vanishing in float32.
Vec3 unit_direction(const Vec3& direction) {
    float largest = 0.0f;
    for (size_t i = 0; i < 3; ++i) {
        // Must run before the maximum is taken: std::max(largest, NaN) returns largest, so a NaN
        // component would otherwise go unnoticed.
        if (!std::isfinite(direction[i])) throw py::value_error(std::string(kBadDirection));
        largest = std::max(largest, std::abs(direction[i]));
    }
    // Also guards the division below. The test is for exactly zero, so a tiny but non-zero
    // direction is still accepted.
    if (largest == 0.0f) throw py::value_error(std::string(kBadDirection));
    Vec3 scaled = direction;
    for (size_t i = 0; i < 3; ++i) scaled[i] = direction[i] / largest;  // no reciprocal: it overflows for subnormals
    // The largest scaled component is 1 in size, so the length lies between 1 and about 1.73 and
    // its reciprocal is harmless. For (0, 3, 4) the scaled vector is (0, 0.75, 1), the length 1.25
    // and the result (0, 0.6, 0.8).
    const float length = std::sqrt(korvane_math::dot(scaled, scaled));
    return (1.0f / length) * scaled;
}

Vec3 finite_origin(const Vec3& origin) {
    for (size_t i = 0; i < 3; ++i)
        if (!std::isfinite(origin[i])) throw py::value_error(std::string(kBadOrigin));
    return origin;
}

// An endless distance (inf) casts without a limit; NaN compares false with
// every hit and would silently cast nothing.
float max_distance_of(py::handle value, std::string_view argument) {
    // The NaN test follows the narrowing, so it looks at the value that is stored. A number too
    // large for float32 becomes infinity and is kept as a cast without limit.
    const float distance = static_cast<float>(convert::to_double(value, argument));
    if (std::isnan(distance)) throw py::value_error(std::string(kNanDistance));
    return distance;
}

// Goes through a vector to obtain a plain Python list. It is a new list on every call, so editing
// it does not change the ray or the hit.
py::list as_list(const Vec3& v) { return py::cast(std::vector<float>{v[0], v[1], v[2]}); }

// Returns a reference to the object inside the Python instance, so it stays valid only while the
// caller keeps that instance alive, as a call does for its arguments.
const RaycastInfo& info_argument(py::handle info) {
    if (!py::isinstance<RaycastInfo>(info))
        convert::throw_argument_error(
            "raycast_info", fmt::format(fmt::runtime(convert::kCantExtract), convert::type_name(info), "RaycastInfo"));
    return info.cast<const RaycastInfo&>();
}

// The world of the data's world_index-th row.
uint64_t world_of(const data::SceneData& data, uint64_t world_index) {
    // Unbatched data stands for a single world, so row 0 is the one row it accepts. Batched data
    // may select some of the worlds: if it selects worlds 4 and 9, row 1 means world 9 and row 2
    // is out of range.
    if (!data.batched()) {
        if (world_index != 0) throw py::index_error(std::string(kWorldOutOfRangeSingle));
    } else if (world_index >= data.selected_count()) {
        throw py::index_error(std::string(kWorldOutOfRange));
    }
    return data.world_index(world_index);
}

std::optional<RaycastHit> cast_closest(py::handle model, py::handle data, const RaycastInfo& info,
                                       py::handle world_index) {
    // The arguments are converted before any borrow is taken, so a wrong type or a negative row
    // fails without touching either flag.
    SceneModel& scene = model::model_argument(model);
    data::SceneData& scene_data = model::data_argument(data);
    const uint64_t row = convert::to_unsigned(world_index, "world_index");
    internal::borrow::SharedBorrow reading(scene.flag);
    // Another model's colliders would index outside this world's records.
    scene.validate_data(scene_data);
    const uint64_t world = world_of(scene_data, row);
    // Exclusive although the state is read through a const reference, so the cast cannot overlap
    // another borrow of the same worlds. The borrow lasts until the hit has been copied out.
    internal::borrow::ExclusiveBorrow borrow(scene_data.worlds->flag);
    // world_of checked the row against the selection; this checks the resulting world against the
    // states that are stored.
    if (world >= scene_data.worlds->states.size()) throw py::value_error(std::string(kWorldOutOfRange));
    // Distances are measured along this direction, so it has to have length 1. A Ray already
    // stores a unit direction, and normalising again just removes what rounding left.
    const velorin_raycast::RaycastInfo query{info.ray.origin, unit_direction(info.ray.direction), info.max_distance,
                                             info.enable_inside_hit};
    const auto& state = scene_data.worlds->states[world];
    // Every step leaves its boxes in the world's workspace; the cast is offered only for
    // worlds stepped since the model was told to report them.
    const auto* broad = scene.model.try_get<velorin_broadphase::impls::model::BroadPhaseModel>();
    // The null test has to come first because the next one reads through the pointer. The last
    // test catches a world that has not been stepped since reporting was switched on. All three
    // cases raise the same RuntimeError.
    if (broad == nullptr || !broad->report_flags.workspace ||
        !state.contains<velorin_broadphase::impls::plugin::BroadPhaseReport>())
        throw std::runtime_error(std::string(velorin_raycast::kNoWorkspace));
    // Scratch storage borrowed from a pool. It is declared before the context that is given a
    // pointer to it, so it is also destroyed after that context.
    auto candidates = velor_utils::mem::mem_pool().take<velorin_raycast::RaycastCandidates>();
    auto context = velorin_raycast::RaycastContext::of_world(scene.model, state, candidates.get());
    if (!context) throw std::runtime_error(std::string(context.error().text()));
    const auto hit = context->cast_closest(query);
    // A miss is an ordinary result and reaches Python as None; errors are raised instead.
    if (!hit) return std::nullopt;
    return RaycastHit{hit->collider, hit->distance, hit->normal};
}

constexpr const char* kCastDoc =
    "raycast_closest(model, data, raycast_info, world_index=0)\n--\n\n"
    "Return the closest hit of the ray in one world of data, or None on a miss.\n\n"
    "The cast walks the collider boxes of the world's last broad phase (see enable_immediate_raycast) and casts "
    "the shapes at their current poses.\n\n"
    "Raises:\n"
    "    IndexError: If world_index names no world of data.\n"
    "    RuntimeError: If data belongs to another model, or the world holds no broad-phase workspace yet.";

}  // namespace

void register_raycast(py::module_& low) {
    py::class_<Ray> ray(low, "Ray", "Ray(origin, direction)\n--\n\nA ray in world space: an origin and a unit direction.");
    // Takes untyped handles so that the checks above produce the error messages, not pybind11's
    // overload resolution.
    ray.def(py::init([](py::handle origin, py::handle direction) {
                // The origin is checked first, so when both arguments are bad the error is about
                // the origin.
                const Vec3 start = finite_origin(three_numbers(origin, "origin"));
                return Ray{start, unit_direction(three_numbers(direction, "direction"))};
            }),
            "__init__(self, origin, direction)\n--\n\n"
            "A ray from origin along direction, which is stored divided by its length.\n\n"
            "Raises:\n"
            "    ValueError: If origin is not finite, or direction is zero or not finite.",
            py::arg("origin"), py::arg("direction"));
    // Neither property has a setter. A Ray therefore cannot lose its finite origin or unit
    // direction once built, and changing a ray means making a new one.
    ray.def_property_readonly(
        "origin", [](const Ray& self) { return as_list(self.origin); }, "list[float]: The start point [x, y, z].");
    ray.def_property_readonly(
        "direction", [](const Ray& self) { return as_list(self.direction); },
        "list[float]: The unit direction [x, y, z].");

    py::class_<RaycastInfo> info(low, "RaycastInfo",
                                 "RaycastInfo(ray, max_distance=..., enable_inside_hit=False)\n--\n\n"
                                 "The parameters of a closest-hit ray cast.");
    info.def(py::init([](py::handle ray, py::handle max_distance, py::handle enable_inside_hit) {
                 if (!py::isinstance<Ray>(ray))
                     convert::throw_argument_error(
                         "ray", fmt::format(fmt::runtime(convert::kCantExtract), convert::type_name(ray), "Ray"));
                 return RaycastInfo{ray.cast<Ray>(), max_distance_of(max_distance, "max_distance"),
                                    convert::to_bool(enable_inside_hit, "enable_inside_hit")};
             }),
             "__init__(self, ray, max_distance=..., enable_inside_hit=False)\n--\n\n"
             "A cast of ray up to max_distance (the largest float32 by default); with enable_inside_hit a collider "
             "containing the origin is hit at distance 0.\n\nRaises:\n    ValueError: If max_distance is NaN.",
             py::arg("ray"), py::arg("max_distance") = kLargestDistance, py::arg("enable_inside_hit") = false);
    convert::def_property(
        info, "ray", [](const RaycastInfo& self) { return self.ray; },
        [](RaycastInfo& self, py::handle value) {
            // Repeats the constructor's type check under the name "value", which is what an
            // assignment calls its argument.
            if (!py::isinstance<Ray>(value))
                convert::throw_argument_error(
                    "value", fmt::format(fmt::runtime(convert::kCantExtract), convert::type_name(value), "Ray"));
            self.ray = value.cast<Ray>();
        },
        "Ray: The ray (read as a copy; assigning copies the given ray).");
    // Assignment goes through the same conversion as construction, so NaN cannot get in this way
    // either.
    convert::def_property(
        info, "max_distance", [](const RaycastInfo& self) { return self.max_distance; },
        [](RaycastInfo& self, py::handle value) { self.max_distance = max_distance_of(value, "value"); },
        "float: Hits farther along the ray than this are ignored.");
    convert::def_property(
        info, "enable_inside_hit", [](const RaycastInfo& self) { return self.enable_inside_hit; },
        [](RaycastInfo& self, py::handle value) { self.enable_inside_hit = convert::to_bool(value, "value"); },
        "bool: Whether a collider containing the ray's origin is hit at distance 0.");
    // Here the parameters are self, so pybind11 has already checked their type and info_argument
    // is not needed.
    info.def(
        "raycast_closest",
        [](const RaycastInfo& self, py::handle model, py::handle data, py::handle world_index) {
            return cast_closest(model, data, self, world_index);
        },
        "raycast_closest($self, model, data, world_index=0)\n--\n\n"
        "The closest hit of this cast in one world of data, or None; as velorin.low.raycast_closest.",
        py::arg("model"), py::arg("data"), py::arg("world_index") = 0);

    py::class_<RaycastHit> result(low, "RaycastResult", "The closest hit of a ray cast.");
    convert::forbid_construction(result, "RaycastResult");
    result.def_property_readonly(
        "collider_index", [](const RaycastHit& self) { return self.collider_index; },
        "int: The index of the hit collider in the model's collider table.");
    result.def_property_readonly(
        "distance", [](const RaycastHit& self) { return self.distance; },
        "float: The distance from the ray's origin to the hit along its unit direction.");
    result.def_property_readonly(
        "normal", [](const RaycastHit& self) { return as_list(self.normal); },
        "list[float]: The surface normal at the hit, world frame.");

    // info_argument runs before cast_closest is entered, so a wrong raycast_info is reported ahead
    // of a wrong model or data.
    low.def(
        "raycast_closest",
        [](py::handle model, py::handle data, py::handle raycast_info, py::handle world_index) {
            return cast_closest(model, data, info_argument(raycast_info), world_index);
        },
        kCastDoc, py::arg("model"), py::arg("data"), py::arg("raycast_info"), py::arg("world_index") = 0);
    low.def(
        "enable_immediate_raycast",
        [](py::handle model) {
            SceneModel& scene = model::model_argument(model);
            // Exclusive because the flag lives in the model that steps and casts read. Setting it
            // creates no boxes: a world needs one more step before it can be queried.
            internal::borrow::ExclusiveBorrow writing(scene.flag);
            if (auto* broad = scene.model.try_get_mut<velorin_broadphase::impls::model::BroadPhaseModel>())
                broad->report_flags.workspace = true;
        },
        "enable_immediate_raycast(model)\n--\n\n"
        "Enable step-after immediate ray-cast queries on the model: every later step keeps its broad-phase boxes "
        "in each world. It stays enabled for the model's life.",
        py::arg("model"));
    low.def(
        "is_immediate_raycast_enabled",
        [](py::handle model) {
            const SceneModel& scene = model::model_argument(model);
            // A model without a broad-phase part answers False, and enabling leaves such a model
            // unchanged.
            const auto* broad = scene.model.try_get<velorin_broadphase::impls::model::BroadPhaseModel>();
            return broad != nullptr && broad->report_flags.workspace;
        },
        "is_immediate_raycast_enabled(model)\n--\n\nReturn whether immediate ray-cast queries are enabled on the "
        "model.",
        py::arg("model"));
}

}  // namespace velorin_py::low::raycast
