#pragma once
// Every class of velorin.kvr: `add_class<T>` adds the class of one scene
// type (a draft, enumeration or enum wrapper class, by the kind of its
// schema). The instantiations are spread over a few files to keep each
// compile small.

#include <pybind11/pybind11.h>

#include "korvane_scene_descriptor/instance.hpp"
#include "korvane_scene_descriptor/pybindings/draft.hpp"
#include "korvane_scene_descriptor/pybindings/lidar_returns.hpp"
#include "korvane_scene_descriptor/world.hpp"

namespace korvane_scene_descriptor::pybindings {

// Camera and Range take constructor arguments.
template <>
inline constexpr bool has_own_constructor_v<visuals::Camera> = true;
template <>
inline constexpr bool has_own_constructor_v<physics::Range> = true;
template <>
inline constexpr const char* class_signature_v<physics::Range> = "(lower=..., upper=...)";
template <>
inline constexpr const char* class_signature_v<visuals::Camera> =
    "(name=None, position=None, orientation=None, position_track=..., rotation_track=..., track_target=None, "
    "orthographic=False, fovy=45.0, depth_only=False, segmentation=..., znear=0.0, zfar=0.0, "
    "track_position_speed=0.0, track_rotation_speed=0.0, resolution_x=1, resolution_y=1, auto_batch_render=False)";

// A new ToneMapping asks for ACES; the one inside a new Visual (the record's
// default, which a scene without tone mapping holds) asks for none.
template <>
inline visuals::ToneMapping python_default<visuals::ToneMapping>() {
    return {visuals::ToneMappingMethod::Aces};
}

// A new LidarSensor reaches 100 m; documents always give their own cutoff.
template <>
inline sensor::LidarSensor python_default<sensor::LidarSensor>() {
    sensor::LidarSensor lidar;
    lidar.cutoff = 100.0f;
    return lidar;
}

// A new Site has no size; documents always give theirs, and MJCF sites
// without one take the importer's own.
template <>
inline multibody::site::Site python_default<multibody::site::Site>() {
    multibody::site::Site site;
    site.size = {0.0f, 0.0f, 0.0f};
    return site;
}

// A new contact report (alone or inside a new contact sensor) asks whether
// any contact is found; documents always give all seven flags.
template <>
inline sensor::ContactSensorReport python_default<sensor::ContactSensorReport>() {
    sensor::ContactSensorReport report;
    report.found = true;
    return report;
}
template <>
inline sensor::ContactSensor python_default<sensor::ContactSensor>() {
    sensor::ContactSensor contact;
    contact.report = python_default<sensor::ContactSensorReport>();
    return contact;
}

// Contact matches, frame references, height-field and mesh sources, weld and
// connect types and spring lengths are plain objects.
template <>
inline constexpr bool compares_by_identity_v<sensor::ContactMatch> = true;
template <>
inline constexpr bool compares_by_identity_v<sensor::FrameSensorRef> = true;
template <>
inline constexpr bool compares_by_identity_v<assets::HFieldSourceType> = true;
template <>
inline constexpr bool compares_by_identity_v<mesh::MeshSource> = true;
template <>
inline constexpr bool compares_by_identity_v<constraint::WeldConstraintType> = true;
template <>
inline constexpr bool compares_by_identity_v<constraint::ConnectConstraintType> = true;
template <>
inline constexpr bool compares_by_identity_v<tendon::SpringLengthType> = true;

// A geometry's own colour is a colour in Python (checked 0..1, a new list per read).
template <>
inline constexpr bool is_colour_field_v<multibody::geom::GeomVisualAttrs, 1> = true;
static_assert(std::get<1>(schema::schema_of<multibody::geom::GeomVisualAttrs>.fields).member ==
              &multibody::geom::GeomVisualAttrs::color);

// A world's source path takes path-like objects and reads back as a str.
inline constexpr std::size_t kWorldSourcePath = 17;
template <>
inline constexpr bool is_path_text_field_v<World, kWorldSourcePath> = true;
static_assert(std::get<kWorldSourcePath>(schema::schema_of<World>.fields).member == &World::source_path);

// The LinearTransform wrapper: its constructors take a vector or a matrix.
void add_linear_transform_class(py::module_& module);

template <class T>
void add_class(py::module_& module) {
    if constexpr (std::is_same_v<T, LinearTransform>) {
        add_linear_transform_class(module);
    } else if constexpr (schema::DescribedUnitEnum<T>) {
        add_enum_class<T>(module);
    } else if constexpr (schema::DescribedVariantEnum<T>) {
        add_wrapper_class<T>(module);
    } else {
        add_draft_class<T>(module);
    }
}

}  // namespace korvane_scene_descriptor::pybindings
