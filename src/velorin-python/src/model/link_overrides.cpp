// Link members that change a world: overrides of the mass, centre of mass
// and inertia (a world's own copies, made on its first accepted override;
// a refused value skips that world silently), and external forces and
// torques that the world's next step applies.

#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "korvane_math/quaternion_row.hpp"
#include "velorin_core/model/overridable.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/element_views.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using korvane_math::Quat;
using korvane_math::Vec3;
using velorin_core::data::InstanceState;
using velorin_hl::model::apparent::ApparentLinkInertias;
using velorin_hl::model::view::LinkView;

// Gives the item shape of an input or a result: width 0 is the empty shape, one plain number per
// world, and any other width a single axis. Each entry of the table equals its own position, so a
// span of one element at kWidths[3] reads {3}. The table is static because the span outlives the
// call, and a width above 6 would point past its end.
std::span<const size_t> item_of(size_t width) {
    static constexpr size_t kWidths[] = {0, 1, 2, 3, 4, 5, 6};
    return width == 0 ? std::span<const size_t>() : std::span<const size_t>(&kWidths[width], 1);
}

// The inertias a world uses (its own copy, else the model's).
const ApparentLinkInertias& inertias_in(const SceneModel& model, const InstanceState& world) {
    return velorin_core::model::overridable<ApparentLinkInertias>(model.model, world);
}

// A quaternion is usable when finite with x² + y² + z² + w² ≥ 1e-12; it is then normalised.
std::optional<Quat> usable_axes(std::span<const float> q) {
    // NaN and infinity are turned away first, so the sum below starts from four finite numbers.
    if (!std::all_of(q.begin(), q.end(), [](float x) { return std::isfinite(x); })) return std::nullopt;
    const float squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // Keeps the normalisation from dividing by a length near zero. [0, 0, 0, 1e-7] sums to about
    // 1e-14 and is refused, while [0, 0, 0, 2] sums to 4 and becomes [0, 0, 0, 1].
    if (!(squared >= 1e-12f)) return std::nullopt;
    return korvane_math::normalised_quaternion(q.data());
}

// Describes one getter: its item width and a function that fills one world's row. A plain function
// pointer is enough because the readers capture nothing, and it lets the descriptions be
// constexpr.
struct Reader {
    const char* name;
    size_t width;
    void (*read)(const ApparentLinkInertias&, uint64_t link, std::span<float>);
    const char* doc;
};

// Width 0 still means a row of one element, so the reader writes row[0].
constexpr Reader kMassReader{
    "get_mass_override", 0,
    [](const ApparentLinkInertias& i, uint64_t link, std::span<float> row) { row[0] = i.values[link].mass; },
    "The mass each selected world uses."};
constexpr Reader kComReader{"get_center_of_mass_override", 3,
                            [](const ApparentLinkInertias& i, uint64_t link, std::span<float> row) {
                                // Goes through center_of_mass() instead of reading a stored field,
                                // as the compiled center_of_mass property does, so both give the
                                // centre in the same form.
                                const Vec3 c = i.values[link].center_of_mass();
                                std::copy_n(c.data, 3, row.begin());
                            },
                            "The centre of mass (link frame) each selected world uses."};
// [Ixx, Iyy, Izz, Ixy, Ixz, Iyz] about the centre of mass.
constexpr Reader kInertiaReader{"get_inertia_override", 6,
                                [](const ApparentLinkInertias& i, uint64_t link, std::span<float> row) {
                                    const korvane_math::SymMat3 c = i.about_center(link);
                                    // The diagonal comes first and then the upper off-diagonal
                                    // terms. The order has to stay the one that
                                    // set_inertia_override accepts, so that a value read here can
                                    // be written back unchanged.
                                    const float tensor[6] = {c(0, 0), c(1, 1), c(2, 2), c(0, 1), c(0, 2), c(1, 2)};
                                    std::copy_n(tensor, 6, row.begin());
                                },
                                "The inertia about the centre of mass [Ixx, Iyy, Izz, Ixy, Ixz, Iyz] each selected "
                                "world uses."};

void def_reader(py::class_<PyLink>& cls, const Reader& reader) {
    std::string doc = fmt::format("{}($self, data)\n--\n\n{}", reader.name, reader.doc);
    // The getter keeps this address for as long as the class exists, so the reader has to be an
    // object with static lifetime such as the constants above. A temporary passed in would leave
    // the pointer dangling.
    const Reader* chosen = &reader;
    cls.def(
        reader.name,
        [chosen](const PyLink& self, py::handle data) {
            const SceneModel& model = self.model();
            const auto item = item_of(chosen->width);
            // A width of 0 turns into an empty vector, which asks for one number per world; a
            // width of 6 asks for six values per world.
            return read_rows(model, data, std::vector<size_t>(item.begin(), item.end()),
                             [&](const InstanceState& world, std::span<float> row) {
                                 // The source is chosen world by world, so one result can mix
                                 // worlds that have their own inertias with worlds that use the
                                 // model's.
                                 chosen->read(inertias_in(model, world), self.index, row);
                             });
        },
        doc.c_str(), py::arg("data"));
}

// Runs apply(link, world, row) for every selected world with its row of the
// shaped value (item of `width`), under the exclusive access to the worlds.
template <class Apply>
void override_rows(const PyLink& self, py::handle data, py::handle value, size_t width, std::string_view argument,
                   bool any_stride, Apply&& apply) {
    // The order matters: the data is matched to the model and the value is shaped before any world
    // is touched, so an argument refused at those steps changes nothing. The model's shared borrow
    // is then held until the last world is written, since the link view and the overrides read
    // from the model.
    data::SceneData& scene_data = view_data(self.model(), data);
    data::InputRows rows = shaped_rows(scene_data, value, item_of(width), argument, any_stride);
    internal::borrow::SharedBorrow reading(self.model().flag);
    const LinkView link = viewer_of(self.model()).link(self.index);
    data::write_rows(scene_data, rows,
                     [&](InstanceState& world, std::span<const float> row) { apply(link, world, row); });
}

// Reads three elements without looking at the length, so the row has to come from an input shaped
// with item_of(3).
Vec3 vec3(std::span<const float> row) { return Vec3{{row[0], row[1], row[2]}}; }

// Appended to the docstring of each override setter. It has to stay true for them all: the setters
// drop the result of the override call, so a refused value raises nothing.
constexpr const char* kIgnoredNote =
    "\n\nA value that fails its checks leaves that world unchanged, silently; a mocap link or one fixed to the "
    "world is never changed.";

}  // namespace

void register_link_overrides(py::class_<PyLink>& cls) {
    def_reader(cls, kMassReader);
    cls.def_property_readonly(
        "center_of_mass",
        [](const PyLink& self) {
            // Read from the model and not through inertias_in, so the value stays the compiled one
            // whatever the worlds override.
            const Vec3 c = self.model().model.get<ApparentLinkInertias>().values[self.index].center_of_mass();
            py::array_t<float> out(3);
            std::copy_n(c.data, 3, out.mutable_data());
            return out;
        },
        "NDArray[float]: The compiled centre of mass in the link frame; zeros for a link without mass.");
    std::string doc = fmt::format(
        "set_mass_override($self, data, mass)\n--\n\n"
        "Give the selected worlds their own mass of the link (finite, above 0), keeping its "
        "centre of mass and its inertia about it.{}",
        kIgnoredNote);
    cls.def(
        "set_mass_override",
        [](const PyLink& self, py::handle data, py::handle mass) {
            // Width 0 asks for one mass for all worlds or one number per world. The result of
            // override_mass is dropped on purpose: a refusal concerns its own world, and the rest
            // still get their value.
            override_rows(self, data, mass, 0, "mass", false,
                          [](const LinkView& link, InstanceState& world, std::span<const float> row) {
                              (void)link.override_mass(world, row[0]);
                          });
        },
        doc.c_str(), py::arg("data"), py::arg("mass"));
    def_reader(cls, kComReader);
    doc = fmt::format(
        "set_center_of_mass_override($self, data, center_of_mass)\n--\n\n"
        "Give the selected worlds their own centre of mass of the link (link frame, finite), keeping "
        "its mass and its inertia about the centre of mass. A centre that leaves a joint's dof without "
        "inertia (a point mass moved onto its hinge's axis) is a value that fails the check.{}",
        kIgnoredNote);
    cls.def(
        "set_center_of_mass_override",
        [](const PyLink& self, py::handle data, py::handle center_of_mass) {
            // The row has three values, as vec3 needs. Whether the new centre is acceptable is
            // decided inside the override call for each world, and its answer is dropped as for
            // the mass.
            override_rows(self, data, center_of_mass, 3, "center_of_mass", false,
                          [](const LinkView& link, InstanceState& world, std::span<const float> row) {
                              (void)link.override_center_of_mass(world, vec3(row));
                          });
        },
        doc.c_str(), py::arg("data"), py::arg("center_of_mass"));
    def_reader(cls, kInertiaReader);
    doc = fmt::format(
        "set_inertia_override($self, data, inertia)\n--\n\n"
        "Give the selected worlds their own inertia of the link about its centre of mass, "
        "[Ixx, Iyy, Izz, Ixy, Ixz, Iyz]: finite, positive eigenvalues that satisfy the triangle "
        "inequalities (slack 2^-16 of the largest component).{}",
        kIgnoredNote);
    cls.def(
        "set_inertia_override",
        [](const PyLink& self, py::handle data, py::handle inertia) {
            // Passes true for any_stride, unlike the setters of mass and centre, and as
            // set_principal_inertia_override does for its inputs.
            override_rows(self, data, inertia, 6, "inertia", true,
                          [](const LinkView& link, InstanceState& world, std::span<const float> row) {
                              // The row is a span of run-time length; it is copied into a fixed
                              // array of six, in the order of the docstring, before it is handed
                              // on.
                              std::array<float, 6> tensor{};
                              std::copy_n(row.begin(), 6, tensor.begin());
                              (void)link.override_inertia(world, tensor);
                          });
        },
        doc.c_str(), py::arg("data"), py::arg("inertia"));
    doc = fmt::format(
        "set_principal_inertia_override($self, data, principal_moments, principal_axes)\n--\n\n"
        "Give the selected worlds their own inertia of the link from principal moments and the "
        "quaternion [x, y, z, w] of the principal axes in the link frame (normalised). One unusable "
        "quaternion for all worlds changes none; an unusable row skips its world.{}",
        kIgnoredNote);
    cls.def(
        "set_principal_inertia_override",
        [](const PyLink& self, py::handle data, py::handle principal_moments, py::handle principal_axes) {
            // Does not go through override_rows because each world needs a row from two inputs at
            // once. Both are shaped before any write, so a wrong shape in either one leaves all
            // worlds alone.
            data::SceneData& scene_data = view_data(self.model(), data);
            data::InputRows moments = shaped_rows(scene_data, principal_moments, item_of(3), "principal_moments", true);
            data::InputRows axes = shaped_rows(scene_data, principal_axes, item_of(4), "principal_axes", true);
            // One quaternion for all worlds is judged once, ahead of the pass over the worlds. If
            // it is unusable the call returns without an error and without opening any world for
            // writing.
            if (axes.shared && !usable_axes(axes.row(0))) return;
            internal::borrow::SharedBorrow reading(self.model().flag);
            const LinkView link = viewer_of(self.model()).link(self.index);
            data::for_each_world_mut(scene_data, [&](InstanceState& world, size_t k) {
                // With one quaternion per world the rows are judged separately: if row 1 of three
                // is all zeros, worlds 0 and 2 are changed and world 1 keeps its inertia. The
                // moments are left to the check inside override_principal_inertia.
                const auto rotation = usable_axes(axes.row(k));
                if (rotation) (void)link.override_principal_inertia(world, vec3(moments.row(k)), *rotation);
            });
        },
        doc.c_str(), py::arg("data"), py::arg("principal_moments"), py::arg("principal_axes"));
    cls.def(
        "add_external_force",
        [](const PyLink& self, py::handle data, py::handle force, py::handle point, py::handle local) {
            // Converted first, so a value that is not accepted as a flag fails before the arrays
            // are looked at.
            const bool in_link_frame = convert::to_bool(local, "local");
            data::SceneData& scene_data = view_data(self.model(), data);
            data::InputRows forces = shaped_rows(scene_data, force, item_of(3), "force");
            // Forces are checked as a whole before any is added, in contrast to the overrides,
            // which skip a bad row. As forces sum, a call that failed halfway could not simply be
            // repeated.
            data::check_finite(scene_data, forces, "force");
            // Stays empty when no point is given, which is how the loop below tells a force
            // through the link's origin from one at a point.
            std::optional<data::InputRows> points;
            if (!point.is_none()) {
                points = shaped_rows(scene_data, point, item_of(3), "point");
                data::check_finite(scene_data, *points, "point");
            }
            internal::borrow::SharedBorrow reading(self.model().flag);
            const LinkView link = viewer_of(self.model()).link(self.index);
            // The index k counts the selected worlds, not all worlds, and picks the matching row
            // of both inputs, so a shared point can go with separate forces or the other way
            // round.
            data::for_each_world_mut(scene_data, [&](InstanceState& world, size_t k) {
                // Built anew for each world, so a point that was not given keeps the default of
                // the struct and nothing carries over from the previous world.
                velorin_hl::model::view::ExternalForce applied;
                applied.force = vec3(forces.row(k));
                // The flag says in which axes the force is given; the point is in the link frame
                // either way.
                applied.local = in_link_frame;
                if (points) applied.point = vec3(points->row(k));
                link.add_external_force(world, applied);
            });
        },
        "add_external_force($self, data, force, point=None, local=True)\n--\n\n"
        "Add a force to the link for the next step of every selected world: in the link frame when local, else in "
        "world axes; acting at point (always in the link frame, from its origin) or through the link's origin. Forces "
        "added before a step sum; the step clears them. Nothing is added to a mocap link.",
        py::arg("data"), py::arg("force"), py::arg("point") = py::none(), py::arg("local") = true);
    cls.def(
        "add_external_torque",
        [](const PyLink& self, py::handle data, py::handle torque, py::handle local) {
            const bool in_link_frame = convert::to_bool(local, "local");
            data::SceneData& scene_data = view_data(self.model(), data);
            data::InputRows torques = shaped_rows(scene_data, torque, item_of(3), "torque");
            // Comes before the first world is opened for writing, so a torque refused here has
            // been added to none of them.
            data::check_finite(scene_data, torques, "torque");
            internal::borrow::SharedBorrow reading(self.model().flag);
            const LinkView link = viewer_of(self.model()).link(self.index);
            // A single input is enough here, so write_rows can pair worlds and rows; a pure moment
            // has no point of action and needs no second array.
            data::write_rows(scene_data, torques, [&](InstanceState& world, std::span<const float> row) {
                link.add_external_torque(world, vec3(row), in_link_frame);
            });
        },
        "add_external_torque($self, data, torque, local=True)\n--\n\n"
        "Add a pure moment to the link for the next step of every selected world, in the link frame when local, "
        "else in world axes. Nothing is added to a mocap link.",
        py::arg("data"), py::arg("torque"), py::arg("local") = true);
}

}  // namespace velorin_py::model
