/*
 * Records a camera as written and maps its attributes to keys. Its settings are optional, so a
 * value given in the document, even 0 or false, differs from one left out and still open to a
 * class default. The schema is joined from three tuples, with the shared orientation keys in the
 * middle.
 */
#pragma once
// <camera>: a fixed or tracking view of a body.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "vazo_vivaru/model/light.hpp"
#include "vazo_vivaru/model/orientation_keys.hpp"

namespace vazo_vivaru::model {

// The same type serves for a camera in the tree and for the camera entry of a default class, so an
// empty member is a normal state that readers must handle.
struct Camera {
    std::optional<std::string> name;
    std::optional<std::string> class_;
    std::optional<TrackMode> mode;
    std::optional<std::string> target;
    std::optional<bool> orthographic;
    std::optional<float> fovy;
    std::optional<std::array<float, 3>> pos;
    // Must go together with orientation_fields<R>() in the schema: the macro declares the members
    // and the function supplies their keys. Dropping the call would leave the members unread.
    VAZO_ORIENTATION_MEMBERS;
    std::optional<std::array<uint64_t, 2>> resolution;
    std::optional<float> track_pos_speed;
    std::optional<float> track_rot_speed;
    SourceInfo info;
    std::optional<bool> depth_only;
    std::optional<float> znear;
    std::optional<float> zfar;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

// depth_only is read from "@depth", so searching for the member name will not find the attribute.
VAZO_SCHEMA(Camera, std::tuple_cat(std::make_tuple(field("@name", &R::name), field("@class", &R::class_),
                                                   field("@mode", &R::mode), field("@target", &R::target),
                                                   field("@orthographic", &R::orthographic), field("@fovy", &R::fovy),
                                                   field("@pos", &R::pos)),
                                   orientation_fields<R>(),
                                   std::make_tuple(field("@resolution", &R::resolution),
                                                   field("@trackposspeed", &R::track_pos_speed),
                                                   field("@trackrotspeed", &R::track_rot_speed), info(&R::info),
                                                   field("@depth", &R::depth_only), field("@znear", &R::znear),
                                                   field("@zfar", &R::zfar))));

}  // namespace vazo_vivaru::de_wrap
