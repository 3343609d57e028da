/*
 * Defines a camera's pose, tracking, projection and output settings, with the schema descriptions
 * that map them to documents. Position and rotation tracking are chosen independently, and a
 * tracked link is referred to by name, so the reference has to follow when links are renamed.
 */
#pragma once
// Cameras attached to links or to the world.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/name.hpp"

namespace korvane_scene_descriptor::visuals {

enum class PositionTrack : std::uint8_t { Free, FixedLocal, FixedWorld };
// Only rotation has LookAtLink. It needs Camera::track_target as well, and since the two are
// separate fields, code that sets one must take care of the other.
enum class RotationTrack : std::uint8_t { Free, FixedLocal, FixedWorld, LookAtLink };
enum class Segmentation : std::uint8_t { Disable, Colorful, Id };

constexpr auto describe(std::type_identity<PositionTrack>) {
    return schema::unit_enum("PositionTrack", "Free", "FixedLocal", "FixedWorld");
}
// Names match enumerators by position, so "LookAtLink", the fourth name, stands for value 3.
constexpr auto describe(std::type_identity<RotationTrack>) {
    return schema::unit_enum("RotationTrack", "Free", "FixedLocal", "FixedWorld", "LookAtLink");
}
constexpr auto describe(std::type_identity<Segmentation>) {
    return schema::unit_enum("Segmentation", "Disable", "Colorful", "Id");
}

struct Camera {
    std::optional<std::string> name;
    Vec3 position{};
    Quat orientation = Quat::identity();
    PositionTrack position_track = PositionTrack::Free;
    RotationTrack rotation_track = RotationTrack::Free;
    std::optional<std::string> track_target;  // the link a LookAtLink camera looks at
    bool orthographic = false;
    float fovy = 45.0f;  // degrees
    bool depth_only = false;
    Segmentation segmentation = Segmentation::Disable;
    // Zero is a marker here, not a distance, so code that reads znear or zfar has to resolve it
    // before building a projection.
    float znear = 0.0f;  // 0: from the global configuration
    float zfar = 0.0f;   // 0: from the global configuration
    float track_position_speed = 0.0f;
    float track_rotation_speed = 0.0f;
    std::uint64_t resolution_x = 640;
    std::uint64_t resolution_y = 480;
    bool auto_batch_render = true;
    bool operator==(const Camera&) const = default;
};

constexpr auto describe(std::type_identity<Camera>) {
    using namespace schema;
    // The two resolution fields are 64-bit in memory but marked for a 32-bit form in MessagePack,
    // so they should stay at or below 4294967295. Only name and track_target are optional; every
    // other field is required, whatever its C++ initialiser.
    return record("Camera", optional("name", &Camera::name), required("position", &Camera::position),
                  required("orientation", &Camera::orientation), required("position_track", &Camera::position_track),
                  required("rotation_track", &Camera::rotation_track), optional("track_target", &Camera::track_target),
                  required("orthographic", &Camera::orthographic), required("fovy", &Camera::fovy),
                  required("depth_only", &Camera::depth_only), required("segmentation", &Camera::segmentation),
                  required("znear", &Camera::znear), required("zfar", &Camera::zfar),
                  required("track_position_speed", &Camera::track_position_speed),
                  required("track_rotation_speed", &Camera::track_rotation_speed),
                  u32_in_message_pack(required("resolution_x", &Camera::resolution_x)),
                  u32_in_message_pack(required("resolution_y", &Camera::resolution_y)),
                  required("auto_batch_render", &Camera::auto_batch_render));
}

// The camera's name and its tracked target.
void modify_name_with_kind(Camera& camera, NameKind kind, std::string_view affix, bool skip_assets);

}  // namespace korvane_scene_descriptor::visuals
