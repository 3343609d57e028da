/*
 * Implements the Python view of one model geometry, which is a model reference plus an index.
 * Compiled properties come straight from the model's record; a per-world call first checks that
 * the data belongs to that model, then read-borrows the model, builds a GeometryView and runs a
 * callback for each selected world. Size and shape writes note in an atomic flag whether a world
 * changed and pass it to finish_override_write once the per-world pass is done. geom_views creates
 * the views once and caches them in the model, which requires register_geoms to have registered
 * the class of each shape.
 */
#include "velorin_py/model/geom.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "korvane_parallel/fork_join.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_hl/model/view/geometry_velocity.hpp"
#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/chunked_slice.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/element_view.hpp"
#include "velorin_py/internal/gc.hpp"
#include "velorin_py/model/enumerations.hpp"
#include "velorin_py/model/hfield.hpp"
#include "velorin_py/model/hfield_sample.hpp"
#include "velorin_py/model/rotate.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using korvane_math::Quat;
using korvane_math::Vec3;
using korvane_scene_descriptor::multibody::geom::ShapeType;
using velorin_core::data::InstanceState;
using velorin_hl::model::geometry::GeometryView;
using velorin_hl::model::geometry::PrimitiveKind;
using velorin_hl::model::geometry::ShapeSelection;
using velorin_hl::model::geometry::Size;
namespace selection = velorin_hl::model::geometry::selection;
namespace hl_view = velorin_hl::model::view;
namespace borrow = internal::borrow;

// One C++ type per shape class, so that each gets its own Python class.
template <ShapeType S>
struct GeomOf : PyGeom {};

// The Shape ordinal of each source shape, in the model's order of kinds.
constexpr std::array<uint8_t, 10> kShapeOrdinal = {9, 0, 2, 1, 3, 4, 7, 6, 5, 8};
// Must equal the entry kShapeOrdinal holds for the mesh shape: get_shape_override may report
// either one, and set_shape_override accepts only this value as a mesh request.
constexpr uint8_t kMeshOrdinal = 7;

// The table is a permutation of 0 to 9, so no two shapes share an ordinal. For example, enumerator
// value 0 maps to 9 and value 6 to 7. The index isn't range-checked, so a new ShapeType needs a
// new entry here.
uint8_t shape_ordinal(ShapeType shape) { return kShapeOrdinal[static_cast<size_t>(shape)]; }

// Returns a reference into the model, valid only while the model's geometry list is unchanged. The
// index isn't checked; geom_views creates views only for indices within that list.
const velorin_hl::model::apparent::ApparentGeometry& record_of(const PyGeom& geom) {
    return apparent_of(geom.scene_model()).geometries[geom.index];
}

template <class Values>
py::array_t<float> float_array(const Values& values) {
    // A fresh array that owns its values, so edits made in Python don't reach the model.
    py::array_t<float> out(static_cast<py::ssize_t>(std::size(values)));
    for (size_t i = 0; i < std::size(values); ++i) out.mutable_data()[i] = values[i];
    return out;
}

// Needs a row of at least 7 floats: the translation in 0 to 2, then the quaternion with w last.
void write_pose(const velorin_hl::model::view::Pose& pose, std::span<float> row) {
    for (size_t i = 0; i < 3; ++i) row[i] = pose.translation[i];
    row[3] = pose.rotation.x;
    row[4] = pose.rotation.y;
    row[5] = pose.rotation.z;
    row[6] = pose.rotation.w;
}

// The `data` argument, refused unless it holds worlds of `model`.
data::SceneData& data_of(const SceneModel& model, py::handle argument) {
    data::SceneData& data = data_argument(argument);
    model.validate_data(data);
    return data;
}

// What every per-world call starts from: the data (of this model), the
// model read-borrowed for the call, and the geometry's view.
struct GeomCall {
    // Members are initialised in the order they are declared below, whatever the order of this
    // list. The data is therefore validated before the model is borrowed, and `viewer` exists
    // before `view` is built from it. Reordering the declarations would break both.
    GeomCall(const PyGeom& geom, py::handle data_object)
        : model(geom.scene_model()),
          data(data_of(model, data_object)),
          reading(model.flag),
          viewer(viewer_of(model)),
          view(viewer, geom.index) {}
    SceneModel& model;
    data::SceneData& data;
    // Lasts as long as the GeomCall. Members are destroyed in reverse order, so the view and
    // viewer are gone before the borrow is released.
    borrow::SharedBorrow reading;
    velorin_hl::model::view::SceneTreeViewer viewer;
    GeometryView view;
};

// The local box of every selected world, [min, max] six floats a world, or
// none unless every one is finite (`out` is then left untouched).
std::optional<std::vector<float>> local_boxes(const GeomCall& call) {
    // Local to this function, so it is released before the caller starts its own pass over the
    // worlds.
    borrow::SharedBorrow worlds(call.data.worlds->flag);
    std::vector<float> boxes;
    boxes.reserve(6 * call.data.selected_count());
    for (size_t k = 0; k < call.data.selected_count(); ++k) {
        const auto box = call.view.get_local_aabb(call.data.worlds->states[call.data.world_index(k)]);
        // One world without a finite box ends the whole call. The boxes gathered so far are
        // dropped and the caller returns None.
        if (!box) return std::nullopt;
        // World k takes floats 6k to 6k + 5, so k = 2 fills 12 to 17. ChunkedSlice later cuts the
        // vector at the same boundaries.
        boxes.insert(boxes.end(), {box->min[0], box->min[1], box->min[2], box->max[0], box->max[1], box->max[2]});
    }
    return boxes;
}

// Works in two passes: all boxes are gathered first, and only then is output written. A missing
// box is thus found while `out` is still untouched. An empty selection yields an empty vector
// rather than nullopt, so it still goes on to fill_ndarray.
py::object local_aabb(const PyGeom& self, py::handle data, py::handle out) {
    check_out_argument(out);
    GeomCall call(self, data);
    const std::optional<std::vector<float>> boxes = local_boxes(call);
    if (!boxes) return py::none();
    // Each world's 6 floats are seen as two rows of three, the minimum first, which matches the
    // order local_boxes uses.
    const std::array<size_t, 2> item{2, 3};
    // Chunks are matched to worlds by position, so the fill must visit the selection in the same
    // order as local_boxes did.
    return data::fill_ndarray(
        call.data, out, item, {},
        [](const InstanceState&, std::span<float> row, std::span<const float> box) {
            std::copy(box.begin(), box.end(), row.begin());
        },
        internal::ChunkedSlice(*boxes, 6));
}

py::object world_aabb(const PyGeom& self, py::handle data, py::handle out) {
    check_out_argument(out);
    GeomCall call(self, data);
    const std::optional<std::vector<float>> boxes = local_boxes(call);
    if (!boxes) return py::none();
    const std::array<size_t, 2> item{2, 3};
    auto fill = [&](const InstanceState& world, std::span<float> row, std::span<const float> box) {
        const auto pose = call.view.get_pose(world);
        constexpr float kMax = std::numeric_limits<float>::max();
        // The bounds start crossed, with the low one at the largest float and the high one at the
        // smallest, so the first finite corner replaces both.
        Vec3 lo{{kMax, kMax, kMax}};
        Vec3 hi{{-kMax, -kMax, -kMax}};
        for (unsigned corner = 0; corner < 8; ++corner) {
            Vec3 c;
            // Bit i of `corner` picks the maximum or minimum on axis i. Corner 5 is binary 101,
            // which takes the maximum x, minimum y and maximum z; 0 to 7 covers all combinations.
            for (size_t i = 0; i < 3; ++i) c[i] = (corner >> i) & 1U ? box[3 + i] : box[i];
            const Vec3 p = rotate(pose.rotation, c) + pose.translation;
            for (size_t i = 0; i < 3; ++i) {
                // The negated comparison is also true for NaN. If a coordinate is NaN at all eight
                // corners, as with a NaN pose, the output is NaN; a plain p < lo would leave the
                // huge starting bounds in the row.
                if (!(p[i] >= lo[i])) lo[i] = p[i];
                if (!(hi[i] >= p[i])) hi[i] = p[i];
            }
        }
        for (size_t i = 0; i < 3; ++i) {
            row[i] = lo[i];
            row[3 + i] = hi[i];
        }
    };
    return data::fill_ndarray(call.data, out, item, {}, fill, internal::ChunkedSlice(*boxes, 6));
}

// The materials compiled into the model. The friction property reads them, and
// get_friction_override falls back on them for worlds without a table of their own.
const velorin_core::model::PhysMaterials& model_materials(const SceneModel& model) {
    return model.model.get<velorin_core::model::PhysMaterials>();
}

// After a size or shape write that changed a world: a write to part of the
// world vector gives every other world a record of the defaults, and the
// renderer is told to resynchronise.
void finish_override_write(const data::SceneData& data, const GeometryView& view, bool changed) {
    // When no world changed there are no records to complete and nothing for the renderer to pick
    // up, so both steps are skipped.
    if (!changed) return;
    // The test looks at the kind of selection, not at which worlds actually changed.
    if (!std::holds_alternative<data::AllWorlds>(data.selection)) {
        // Exclusive because states are modified. The parallel chunks cover disjoint index ranges,
        // so the workers need no further lock, and the borrow ends with this block, before the
        // notice is stored.
        borrow::ExclusiveBorrow worlds(data.worlds->flag);
        std::vector<InstanceState>& states = data.worlds->states;
        korvane_parallel::fork_join::parallel_for_chunks(
            korvane_parallel::traits::IndexRange{0, states.size()},
            [&](korvane_parallel::traits::IndexRange leaf) {
                // Covers all states, including the ones just written, so it relies on
                // materialize_override leaving an existing record as it is.
                for (size_t i = leaf.begin; i < leaf.end; ++i) view.materialize_override(states[i]);
            },
            data::kWorldPlan);
    }
    // Release order makes the state writes above visible to a thread that reads this flag with
    // acquire order.
    data.reset_notice->store(true, std::memory_order_release);
}

// An integer argument as int64 values in row-major order; a contiguous
// int64 array is read in place.
py::array_t<int64_t> int64_values(py::handle value, std::string_view argument) {
    // Arrays are used directly, other values go through numpy.asarray, so a list such as [0, 7]
    // works. Only the element type and contiguity are checked here; callers compare the total size
    // themselves.
    py::object array = py::reinterpret_borrow<py::object>(value);
    if (py::isinstance<py::array>(value)) {
        auto given = py::reinterpret_borrow<py::array>(value);
        // Either memory order will do, but an array with gaps, such as a longer array sliced with
        // [::2], is refused with a TypeError instead of being copied.
        if ((given.flags() & (py::array::c_style | py::array::f_style)) == 0)
            throw py::type_error(std::string(internal::arrays::kNotContiguous));
    } else {
        try {
            array = py::module_::import("numpy").attr("asarray")(value);
        } catch (py::error_already_set&) {
            // A failed conversion is turned into None, which fails the array test below. The
            // caller then gets the usual argument error rather than numpy's own exception.
            array = py::none();
        }
    }
    // Accepts signed and unsigned integers of any width. Floats and booleans have other kind codes
    // and are refused, so 1.5 is never cut down to 1.
    const bool integral =
        py::isinstance<py::array>(array) && (py::reinterpret_borrow<py::array>(array).dtype().kind() == 'i' ||
                                             py::reinterpret_borrow<py::array>(array).dtype().kind() == 'u');
    if (!integral)
        convert::throw_argument_error(
            argument, fmt::format(fmt::runtime(convert::kCantExtract), convert::type_name(value), "PyArray<i64>"));
    // forcecast widens the smaller integer types, and c_style copies a column-major matrix into
    // row order. An int64 array already in row order needs no copy.
    return py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(array);
}

// The first error of a shape write, by row: kind and value kept together.
class ErrorSlot {
public:
    // Keeps the failure with the lowest row, whatever order the rows are handled in. If row 7
    // fails and then row 3, row 3 replaces it; in the opposite order row 7 is ignored. The same
    // input therefore gives the same message on each run.
    void keep(size_t row, std::string message) {
        std::lock_guard lock(mutex_);
        if (!row_ || row < *row_) {
            row_ = row;
            message_ = std::move(message);
        }
    }
    // Reads without the lock, so call it only after the pass over the worlds has finished. Does
    // nothing when no row failed.
    void raise() const {
        if (row_) throw py::value_error(message_);
    }

private:
    std::mutex mutex_;
    // Empty until a row fails; raise() tests this rather than the message.
    std::optional<size_t> row_;
    std::string message_;
};

// Handles two kinds of error differently. Arrays of the wrong type or length are refused before a
// world is touched. A bad value in one row is only recorded, the other rows are still written, and
// the error is raised at the end.
void set_shape_override(const PyGeom& self, py::handle data_object, py::handle shape_argument, py::handle size_argument,
                        py::handle variant_argument) {
    SceneModel& model = self.scene_model();
    data::SceneData& data = data_of(model, data_object);
    const size_t n = data.selected_count();
    // Conversion can call into numpy and throw, so all three arguments are dealt with before the
    // model is borrowed.
    const py::array_t<int64_t> shapes = int64_values(shape_argument, "shape");
    // One entry per selected world is required: with 4 worlds selected, a single shape isn't
    // spread over them.
    if (static_cast<size_t>(shapes.size()) != n)
        throw py::value_error(fmt::format(fmt::runtime(kShapeOverrideLength), shapes.size(), n));
    std::optional<py::array_t<int64_t>> variants;
    if (!variant_argument.is_none()) {
        variants = int64_values(variant_argument, "variant");
        if (static_cast<size_t>(variants->size()) != n)
            throw py::value_error(fmt::format(fmt::runtime(kVariantLength), variants->size(), n));
    }
    std::optional<py::array_t<float>> sizes;
    if (!size_argument.is_none()) {
        const py::array given = internal::arrays::float_array(size_argument, "size");
        const auto shape = internal::arrays::shape_of(given);
        const std::array<size_t, 1> item{3};
        const auto kind = internal::arrays::check_array_shape(shape, data.batched(), item, n);
        // A lone row of 3 is accepted only for unbatched data. set_size_override differs here,
        // since it lets one row serve all worlds.
        if (data.batched() && kind == internal::arrays::ArrayShape::Single)
            throw py::value_error(fmt::format(fmt::runtime(kSizeShape), internal::arrays::shape_text(shape), n));
        // Row-major order is what makes the 3 * k + i indexing below correct.
        sizes = internal::arrays::row_major(given);
    }

    borrow::SharedBorrow reading(model.flag);
    const GeometryView view = geometry_view(model, self.index);
    // Variant ordinals run from 0 to candidates - 1, so with no candidates each mesh request is
    // refused.
    const size_t candidates = view.mesh_variant_sources().size();
    // Plain pointers let the callback read the values without touching Python objects. The arrays
    // are locals of this function and outlive the pass.
    const int64_t* shape_values = shapes.data();
    const int64_t* variant_values = variants ? variants->data() : nullptr;
    const float* size_values = sizes ? sizes->data() : nullptr;
    // Atomic because the callback may run on several threads. Relaxed stores are enough: the flag
    // only ever goes from false to true and is read after the pass.
    std::atomic<bool> changed{false};
    ErrorSlot error;
    // `k` is the position within the selection and therefore the row in the argument arrays, not
    // the world's index in the data.
    data::for_each_world_mut(data, [&](InstanceState& world, size_t k) {
        const int64_t s = shape_values[k];
        std::optional<ShapeSelection> request;
        std::optional<Size> size;
        // Ordinals fall into four cases: outside 0 to 9 is unknown, 0 to 4 are primitives, 7 is
        // the mesh, and 5, 6, 8 and 9 are known shapes that can't be switched to.
        if (s < 0 || s > 9) {
            error.keep(k, fmt::format(fmt::runtime(kUnknownShapeId), s));
        } else if (s <= 4) {
            // A negative variant counts as none, so one call can mix both kinds: shape [0, 7] with
            // variant [-1, 2] is valid.
            if (variant_values != nullptr && variant_values[k] >= 0) {
                error.keep(k, std::string(kVariantOnPrimitive));
            } else {
                // The cast relies on PrimitiveKind using the same values 0 to 4 as the Shape
                // ordinals; get_shape_override relies on the same match in the other direction.
                request = selection::Primitive{static_cast<PrimitiveKind>(s)};
                // Without a size argument `size` stays empty, which leaves the size in effect in
                // place.
                if (size_values != nullptr)
                    size = Size{size_values[3 * k], size_values[3 * k + 1], size_values[3 * k + 2]};
            }
        } else if (s == kMeshOrdinal) {
            if (variant_values == nullptr) {
                error.keep(k, std::string(kMeshNeedsVariant));
            } else if (const int64_t v = variant_values[k]; v < 0 || static_cast<uint64_t>(v) >= candidates) {
                // The sign is tested first, because a negative value cast to unsigned would become
                // a huge number and the comparison alone would hide the reason.
                error.keep(k, fmt::format(fmt::runtime(kInvalidVariant), v));
            } else {
                // A size row given for a mesh world is ignored, so mixed calls may put arbitrary
                // numbers there.
                request = selection::Mesh{static_cast<size_t>(v)};
            }
        } else {
            error.keep(k, std::string(kShapeNotSwitchable));
        }
        // A row that failed has no request, so its world isn't touched. The result of the call
        // tells whether this world changed.
        if (request && view.set_shape_override(world, *request, size)) changed.store(true, std::memory_order_relaxed);
    });
    // Must come before raise(): other worlds may have been written even though some row failed,
    // and they still need their records and the renderer notice.
    finish_override_write(data, view, changed.load());
    error.raise();
}

// Shape classes with a size override read and write its first N components.
template <ShapeType S>
constexpr size_t kSizeWidth = S == ShapeType::Sphere                                ? 1
                              : S == ShapeType::Capsule || S == ShapeType::Cylinder ? 2
                                                                                    : 3;

template <ShapeType S>
void add_size_override(py::class_<GeomOf<S>, PyGeom>& cls) {
    // Also the length of the last array axis, so a sphere uses (*batch, 1) and not (*batch).
    constexpr size_t kWidth = kSizeWidth<S>;
    cls.def(
        "get_size_override",
        [](const PyGeom& self, py::handle data) {
            GeomCall call(self, data);
            const std::array<size_t, 1> item{kWidth};
            return data::build_ndarray<float>(call.data, item, [&](const InstanceState& world, std::span<float> row) {
                // The effective size always has three components; only those the shape uses are
                // copied out.
                const Size size = call.view.effective_size(world);
                for (size_t i = 0; i < kWidth; ++i) row[i] = size[i];
            });
        },
        "get_size_override($self, data)\n--\n\n"
        "The size in effect in each selected world (its first components as the shape reads them), shape "
        "(*batch, n).",
        py::arg("data"));
    cls.def(
        "set_size_override",
        [](const PyGeom& self, py::handle data_object, py::handle size) {
            SceneModel& model = self.scene_model();
            data::SceneData& data = data_of(model, data_object);
            // Checked and converted before the borrow is taken, so a badly shaped argument is
            // refused without touching a world.
            const data::InputRows rows = data::input_rows(data, size, kWidth, "size");
            borrow::SharedBorrow reading(model.flag);
            const GeometryView view = geometry_view(model, self.index);
            std::atomic<bool> changed{false};
            data::write_rows(data, rows, [&](InstanceState& world, std::span<const float> row) {
                // Components beyond kWidth are value-initialised and not taken over from the
                // world's current size. For a sphere only completed[0] comes from the caller.
                Size completed{};
                for (size_t i = 0; i < kWidth; ++i) completed[i] = row[i];
                // A world that doesn't take the size returns false here and raises no error, so
                // the caller must read the size back to learn which worlds accepted it.
                if (view.set_size_override(world, completed)) changed.store(true, std::memory_order_relaxed);
            });
            finish_override_write(data, view, changed.load());
        },
        "set_size_override($self, data, size)\n--\n\n"
        "Set the size in every selected world whose selected primitive takes it (positive, finite components); "
        "other worlds are left unchanged. One row of n for all worlds, or one per world.",
        py::arg("data"), py::arg("size"));
}

template <ShapeType S>
void add_mesh_accessors(py::class_<GeomOf<S>, PyGeom>& cls) {
    cls.def_property_readonly(
        "mesh_name",
        [](const PyGeom& self) -> py::object {
            const auto& mesh = record_of(self).geometry.mesh;
            return mesh ? py::cast(*mesh) : py::none();
        },
        "str | None: The name of the mesh asset.");
    cls.def_property_readonly(
        "mesh_scale",
        [](const PyGeom& self) -> py::object {
            const auto& transform = record_of(self).geometry.mesh_transform;
            // None covers three cases: no transform, the identity, and a matrix that does more
            // than scale along the axes. The last case is visible only through mesh_transform.
            if (!transform || !transform->is_scale() || transform->is_identity()) return py::none();
            const auto m = transform->matrix();
            return float_array(std::array<float, 3>{m(0, 0), m(1, 1), m(2, 2)});
        },
        "NDArray[float32] | None: The per-axis scale [sx, sy, sz] of the mesh; None for a general matrix or none.");
    cls.def_property_readonly(
        "mesh_transform",
        [](const PyGeom& self) -> py::object {
            const auto& transform = record_of(self).geometry.mesh_transform;
            // A pure scale is reported here too: scaling x by 2 gives diag(2, 1, 1) here and [2,
            // 1, 1] in mesh_scale.
            if (!transform || transform->is_identity()) return py::none();
            const auto m = transform->matrix();
            py::array_t<float> out({3, 3});
            for (size_t i = 0; i < 3; ++i) {
                for (size_t j = 0; j < 3; ++j) out.mutable_at(i, j) = m(i, j);
            }
            return out;
        },
        "NDArray[float32] | None: The 3x3 matrix from mesh to geometry coordinates; None when there is none.");
}

template <ShapeType S>
void add_shape_class(py::module_& module, const char* name, const char* doc) {
    // The compile-time branches below give each Python class only the members its shape can use.
    // Plane and InfinitePlane match none of them and keep just what they inherit from Geom.
    py::class_<GeomOf<S>, PyGeom> cls(module, name, doc);
    convert::forbid_construction(cls, name);
    // These properties read the compiled record, so a per-world size override doesn't show in
    // them; get_size_override reports that.
    if constexpr (S == ShapeType::Sphere || S == ShapeType::Capsule || S == ShapeType::Cylinder) {
        cls.def_property_readonly(
            "radius", [](const PyGeom& self) { return record_of(self).geometry.size[0]; }, "float: The radius.");
    }
    if constexpr (S == ShapeType::Capsule || S == ShapeType::Cylinder) {
        // For these shapes component 0 is the radius and component 1 the half height: a compiled
        // size starting 0.1, 0.3 means radius 0.1 and a cylindrical part 0.6 long.
        cls.def_property_readonly(
            "half_height", [](const PyGeom& self) { return record_of(self).geometry.size[1]; },
            "float: Half the height of the cylindrical part.");
    }
    if constexpr (S == ShapeType::Box || S == ShapeType::Ellipsoid) {
        cls.def_property_readonly(
            "half_extents", [](const PyGeom& self) { return float_array(record_of(self).geometry.size); },
            "NDArray[float32]: The half extents (semi-axes) along x, y and z.");
    }
    if constexpr (S == ShapeType::Sphere || S == ShapeType::Capsule || S == ShapeType::Cylinder ||
                  S == ShapeType::Box || S == ShapeType::Ellipsoid) {
        add_size_override<S>(cls);
    }
    if constexpr (S == ShapeType::Mesh || S == ShapeType::Sdf) add_mesh_accessors<S>(cls);
    if constexpr (S == ShapeType::HField) {
        // Geom has a property of the same name and result; this one takes precedence on
        // height-field objects.
        cls.def_property_readonly(
            "hfield", [](const PyGeom& self) { return hfield_of_geometry(self); },
            "HField | None: A new view of the height field the geometry uses.");
        cls.def(
            "sample_height",
            [](const PyGeom& self, py::handle data, py::handle xy, py::handle out) {
                return sample_height(self, data, xy, out);
            },
            "sample_height($self, data, xy, out=None)\n--\n\n"
            "The world z of the terrain surface under world points xy (..., 2) in each selected world, shape "
            "(*batch, N).",
            py::arg("data"), py::arg("xy"), py::arg("out") = py::none());
    }
}

template <ShapeType S>
py::object geom_object(py::object model, uint64_t index) {
    // pybind11 chooses the Python class from the C++ type, so the cast works only once
    // add_shape_class has registered GeomOf<S>.
    return py::cast(GeomOf<S>{{std::move(model), index}});
}

// Turns the runtime shape into a template argument. There is no default case, so compilers that
// warn about unhandled enumerators can point out a new ShapeType here.
py::object make_geom(py::object model, uint64_t index, ShapeType shape) {
    switch (shape) {
        case ShapeType::Plane:
            return geom_object<ShapeType::Plane>(std::move(model), index);
        case ShapeType::Sphere:
            return geom_object<ShapeType::Sphere>(std::move(model), index);
        case ShapeType::Capsule:
            return geom_object<ShapeType::Capsule>(std::move(model), index);
        case ShapeType::Cylinder:
            return geom_object<ShapeType::Cylinder>(std::move(model), index);
        case ShapeType::Box:
            return geom_object<ShapeType::Box>(std::move(model), index);
        case ShapeType::Ellipsoid:
            return geom_object<ShapeType::Ellipsoid>(std::move(model), index);
        case ShapeType::Mesh:
            return geom_object<ShapeType::Mesh>(std::move(model), index);
        case ShapeType::HField:
            return geom_object<ShapeType::HField>(std::move(model), index);
        case ShapeType::InfinitePlane:
            return geom_object<ShapeType::InfinitePlane>(std::move(model), index);
        case ShapeType::Sdf:
            return geom_object<ShapeType::Sdf>(std::move(model), index);
    }
    // Reached only for a value outside the enumerators. fatal must not return, since the function
    // has no result to give after it.
    velor_utils::fatal("unknown geometry shape");
}

}  // namespace

// Takes no borrow itself. The callers here read-borrow the model first and keep the borrow while
// they use the view.
GeometryView geometry_view(const SceneModel& model, uint64_t index) { return GeometryView(viewer_of(model), index); }

// Builds the list on the first call and returns that same list afterwards, so repeated access
// yields identical objects. Each cached view refers back to the model that holds it, which makes a
// reference cycle; that is why Geom is registered with garbage-collector support.
py::list geom_views(py::handle model_object) {
    SceneModel& model = model_object.cast<SceneModel&>();
    if (!model.geom_views) {
        py::list views;
        const auto& geometries = apparent_of(model).geometries;
        for (size_t i = 0; i < geometries.size(); ++i)
            views.append(make_geom(py::reinterpret_borrow<py::object>(model_object), i, geometries[i].geometry.shape));
        // Stored only once complete, so an exception while building leaves the cache empty and the
        // next call starts afresh.
        model.geom_views = views;
        // The element views' lists (Link.geoms, Body.get_geom) hold the same objects.
        model.elements.geoms.clear();
        for (py::handle view : views) model.elements.geoms.push_back(py::reinterpret_borrow<py::object>(view));
    }
    return py::reinterpret_borrow<py::list>(model.geom_views);
}

// Only the class is checked here, not shape or element type. None passes and means that the caller
// gave no output array.
void check_out_argument(py::handle out) {
    if (!out.is_none() && !py::isinstance<py::array>(out))
        convert::throw_wrong_class("out", out, internal::arrays::kOutClass);
}

bool is_hfield_geom(py::handle object) { return py::isinstance<GeomOf<ShapeType::HField>>(object); }

// Gives None for another shape, for a height-field geometry without a named field, and for a name
// that hfield_index can't find in the model. Otherwise each call makes a new view, so compare
// views by index, not by identity.
py::object hfield_of_geometry(const PyGeom& geom) {
    const auto& record = record_of(geom).geometry;
    if (record.shape != ShapeType::HField || !record.hfield) return py::none();
    const auto index = hfield_index(geom.scene_model(), *record.hfield);
    return index ? make_hfield(geom.model, *index) : py::none();
}

// Registers Geom before the shape classes, because pybind11 refuses a derived class whose base
// isn't registered yet. Methods defined here on Geom are inherited by all of them.
void register_geoms(py::module_& module) {
    py::class_<PyGeom> cls(module, "Geom", internal::gc::gc_tracked<PyGeom, &PyGeom::model>(),
                           "A geometry of a SceneModel: its compiled description and, per world, its pose, "
                           "velocities, boxes and overrides.");
    convert::forbid_construction(cls, "Geom");
    cls.def_readonly("model", &PyGeom::model, "SceneModel: The model the geometry belongs to.");
    cls.def_readonly("index", &PyGeom::index, "int: The geometry's index in SceneModel.geoms.");
    cls.def_property_readonly(
        "name",
        [](const PyGeom& self) -> py::object {
            const auto& name = record_of(self).geometry.name;
            return name ? py::cast(*name) : py::none();
        },
        "str | None: The geometry's name.");
    cls.def_property_readonly(
        "shape", [](const PyGeom& self) { return Shape{shape_ordinal(record_of(self).geometry.shape)}; },
        "Shape: The source shape.");
    cls.def_property_readonly(
        "size", [](const PyGeom& self) { return float_array(record_of(self).geometry.size); },
        "NDArray[float32]: The size parameters [s0, s1, s2] as compiled.");
    cls.def_property_readonly(
        "local_pose",
        [](const PyGeom& self) {
            const auto& g = record_of(self).geometry;
            return float_array(std::array<float, 7>{g.position[0], g.position[1], g.position[2], g.orientation.x,
                                                    g.orientation.y, g.orientation.z, g.orientation.w});
        },
        "NDArray[float32]: The pose [x, y, z, qx, qy, qz, qw] in the link's frame (the world's for a world "
        "geometry).");
    cls.def_property_readonly(
        "visual_only",
        [](const PyGeom& self) {
            return apparent_of(self.scene_model()).geometry_low_maps[self.index].collider_count == 0;
        },
        "bool: True when the geometry has no collider.");
    cls.def_property_readonly(
        "collision_group", [](const PyGeom& self) { return record_of(self).geometry.collision_mask.collide_group; },
        "int: The collision group bit mask.");
    cls.def_property_readonly(
        "collision_affinity", [](const PyGeom& self) { return record_of(self).geometry.collision_mask.collide_with; },
        "int: The collision affinity (collide-with) bit mask.");
    cls.def_property_readonly(
        "margin", [](const PyGeom& self) { return record_of(self).geometry.margin; }, "float: The contact margin.");
    cls.def_property_readonly(
        "gap", [](const PyGeom& self) { return record_of(self).geometry.gap; }, "float: The contact gap.");
    cls.def_property_readonly(
        "friction",
        [](const PyGeom& self) {
            const SceneModel& model = self.scene_model();
            const auto material = apparent_of(model).geometry_low_maps[self.index].material;
            return float_array(model_materials(model).values.at(material).friction);
        },
        "NDArray[float32]: The model's friction [slide, spin, roll]; per-world overrides do not show here.");
    cls.def_property_readonly(
        "mesh_variant_set",
        [](const PyGeom& self) -> py::object {
            const auto& set = record_of(self).geometry.mesh_variant_set;
            return set ? py::cast(*set) : py::none();
        },
        "str | None: The name of the mesh-variant set the geometry may switch between.");
    cls.def_property_readonly(
        "hfield", [](const PyGeom& self) { return hfield_of_geometry(self); },
        "HField | None: A new view of the height field of a height-field geometry.");
    cls.def_property_readonly(
        "link",
        [](const PyGeom& self) -> py::object {
            const auto& link = record_of(self).link;
            // Tests whether a link is present, not its value, so link 0 counts as a link. Going
            // through the Python method returns whatever object the model hands out for that
            // index.
            return link ? self.model.attr("get_link")(*link) : py::none();
        },
        "Link | None: The link the geometry is attached to; None for a world geometry.");
    cls.def_property_readonly(
        "body",
        [](const PyGeom& self) -> py::object {
            const auto& link = record_of(self).link;
            if (!link) return py::none();
            // The geometry record stores only its link, so the body is looked up through the
            // link's own record.
            return self.model.attr("get_body")(apparent_of(self.scene_model()).links[*link].body);
        },
        "Body | None: The body of the geometry's link; None for a world geometry.");

    cls.def(
        "get_pose",
        [](const PyGeom& self, py::handle data) {
            GeomCall call(self, data);
            const std::array<size_t, 1> item{7};
            return data::build_ndarray<float>(call.data, item, [&](const InstanceState& world, std::span<float> row) {
                write_pose(call.view.get_pose(world), row);
            });
        },
        "get_pose($self, data)\n--\n\nThe world pose [x, y, z, qx, qy, qz, qw] in each selected world.",
        py::arg("data"));
    cls.def(
        "get_linear_velocity",
        [](const PyGeom& self, py::handle data) {
            GeomCall call(self, data);
            const std::array<size_t, 1> item{3};
            return data::build_ndarray<float>(call.data, item, [&](const InstanceState& world, std::span<float> row) {
                // The velocity functions take the viewer and an index rather than a GeometryView,
                // which is why GeomCall keeps both.
                const Vec3 v = hl_view::geometry_linear_velocity(call.viewer, call.view.index(), world);
                for (size_t i = 0; i < 3; ++i) row[i] = v[i];
            });
        },
        "get_linear_velocity($self, data)\n--\n\nThe world velocity of the geometry's origin in each selected world.",
        py::arg("data"));
    cls.def(
        "get_angular_velocity",
        [](const PyGeom& self, py::handle data) {
            GeomCall call(self, data);
            const std::array<size_t, 1> item{3};
            return data::build_ndarray<float>(call.data, item, [&](const InstanceState& world, std::span<float> row) {
                const Vec3 w = hl_view::geometry_angular_velocity(call.viewer, call.view.index(), world);
                for (size_t i = 0; i < 3; ++i) row[i] = w[i];
            });
        },
        "get_angular_velocity($self, data)\n--\n\nThe world angular velocity in each selected world.", py::arg("data"));
    cls.def("get_local_aabb", &local_aabb,
            "get_local_aabb($self, data, out=None)\n--\n\n"
            "The box [[min], [max]] in the geometry's frame in each selected world; None (out untouched) when a "
            "world has no finite box.",
            py::arg("data"), py::arg("out") = py::none());
    cls.def("get_world_aabb", &world_aabb,
            "get_world_aabb($self, data, out=None)\n--\n\n"
            "The world box around the eight posed corners of the local box in each selected world; None (out "
            "untouched) when a world has no finite box.",
            py::arg("data"), py::arg("out") = py::none());
    cls.def(
        "get_friction_override",
        [](const PyGeom& self, py::handle data) {
            GeomCall call(self, data);
            const auto& fallback = model_materials(call.model);
            // The same for all worlds, so it is read once outside the callback. The one index is
            // used in both the model's table and a world's own table.
            const uint64_t material = call.view.low_map().material;
            const std::array<size_t, 1> item{3};
            return data::build_ndarray<float>(call.data, item, [&](const InstanceState& world, std::span<float> row) {
                const auto* own = world.try_get<velorin_core::model::PhysMaterials>();
                // The choice is between whole tables: a world with its own PhysMaterials is read
                // from that alone, with no merging per entry.
                const auto& entry = (own != nullptr ? *own : fallback).values.at(material);
                for (size_t i = 0; i < 3; ++i) row[i] = entry.friction[i];
            });
        },
        "get_friction_override($self, data)\n--\n\nThe friction [slide, spin, roll] in effect in each selected world.",
        py::arg("data"));
    cls.def(
        "set_friction_override",
        [](const PyGeom& self, py::handle data_object, py::handle friction) {
            SceneModel& model = self.scene_model();
            data::SceneData& data = data_of(model, data_object);
            const data::InputRows rows = data::input_rows(data, friction, 3, "friction");
            borrow::SharedBorrow reading(model.flag);
            const GeometryView view = geometry_view(model, self.index);
            data::write_rows(data, rows, [&](InstanceState& world, std::span<const float> row) {
                // The result isn't collected and finish_override_write isn't called, so unlike
                // size and shape writes this neither gives other worlds a record nor sets the
                // renderer notice.
                view.set_friction_override(world, Size{row[0], row[1], row[2]});
            });
        },
        "set_friction_override($self, data, friction)\n--\n\n"
        "Set the friction [slide, spin, roll] in every selected world; a row with a negative or non-finite "
        "component leaves its world unchanged.",
        py::arg("data"), py::arg("friction"));
    cls.def(
        "get_shape_override",
        [](const PyGeom& self, py::handle data) {
            GeomCall call(self, data);
            // The compiled shape, reported for worlds whose selection is neither a primitive nor a
            // mesh. It doesn't depend on the world, so it is computed once.
            const int64_t source = shape_ordinal(call.view.geometry().geometry.shape);
            // The empty item shape means one number per world, so each row has a single element.
            return data::build_ndarray<int64_t>(call.data, {}, [&](const InstanceState& world, std::span<int64_t> row) {
                const ShapeSelection selected = call.view.get_shape_selection(world);
                if (const auto* primitive = std::get_if<selection::Primitive>(&selected)) {
                    row[0] = static_cast<int64_t>(primitive->kind);
                } else if (std::holds_alternative<selection::Mesh>(selected)) {
                    row[0] = kMeshOrdinal;
                } else {
                    row[0] = source;
                }
            });
        },
        "get_shape_override($self, data)\n--\n\nThe Shape ordinal each selected world collides as.", py::arg("data"));
    cls.def(
        "get_mesh_variant_override",
        [](const PyGeom& self, py::handle data) {
            GeomCall call(self, data);
            return data::build_ndarray<int64_t>(call.data, {}, [&](const InstanceState& world, std::span<int64_t> row) {
                const ShapeSelection selected = call.view.get_shape_selection(world);
                const auto* mesh = std::get_if<selection::Mesh>(&selected);
                // -1 can't clash with a real ordinal, as those start at 0. For worlds that
                // selected a primitive or a mesh variant, this array and the one from
                // get_shape_override can be passed back to set_shape_override.
                row[0] = mesh == nullptr ? -1 : static_cast<int64_t>(mesh->ordinal);
            });
        },
        "get_mesh_variant_override($self, data)\n--\n\n"
        "The mesh-variant ordinal each selected world uses; -1 where it does not select a mesh.",
        py::arg("data"));
    cls.def("set_shape_override", &set_shape_override,
            "set_shape_override($self, data, shape, size=None, variant=None)\n--\n\n"
            "Select per world the shape the geometry collides as: a primitive (Shape ordinals 0 to 4, with a size "
            "row of 3 or the size in effect) or Shape.Mesh with a variant ordinal. Rows that fail are reported "
            "after the other worlds were written.",
            py::arg("data"), py::arg("shape"), py::arg("size") = py::none(), py::arg("variant") = py::none());

    // The calls from here on must cover each shape make_geom can return. A shape left out would
    // make the cast in geom_object throw, and geom_views would then fail for a model containing
    // it.
    add_shape_class<ShapeType::Sphere>(module, "GeomSphere", "A sphere geometry.");
    add_shape_class<ShapeType::Capsule>(module, "GeomCapsule", "A capsule geometry.");
    add_shape_class<ShapeType::Cylinder>(module, "GeomCylinder", "A cylinder geometry.");
    add_shape_class<ShapeType::Box>(module, "GeomCuboid", "A cuboid geometry.");
    add_shape_class<ShapeType::Ellipsoid>(module, "GeomEllipsoid", "An ellipsoid geometry.");
    add_shape_class<ShapeType::Plane>(module, "GeomPlane", "A finite plane geometry.");
    add_shape_class<ShapeType::Mesh>(module, "GeomMesh", "A mesh geometry.");
    add_shape_class<ShapeType::Sdf>(module, "GeomSDF", "A signed-distance-field geometry.");
    add_shape_class<ShapeType::HField>(module, "GeomHField", "A height-field geometry.");
    add_shape_class<ShapeType::InfinitePlane>(module, "GeomInfinitePlane", "An infinite plane geometry.");
}

}  // namespace velorin_py::model
