/*
 * Reads stored states into a list of keys, each with an optional name, time and three number lists
 * held as strings.
 */
#pragma once
// <keyframe>: stored states; their number lists stay text until checked.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/de_wrap/schema.hpp"

namespace vazo_vivaru::model {

namespace keyframe {
struct Key {
    std::optional<std::string> name;
    std::optional<float> time;
    std::optional<std::string> qpos;
    std::optional<std::string> qvel;
    std::optional<std::string> ctrl;
    SourceInfo info;
};
}  // namespace keyframe

struct Keyframe {
    // A plain list, so merge_to appends: one key in the target and two in the source give three,
    // with no check for equal names.
    std::vector<keyframe::Key> key;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

// The record lives in the nested keyframe namespace, so its specialization is spelled out here.
// The entries below need the alias R, and name is the plain "Key" without its namespace.
template <>
struct Schema<model::keyframe::Key> {
    using R = model::keyframe::Key;
    static constexpr std::string_view name = "Key";
    static constexpr auto fields =
        std::make_tuple(field("@name", &R::name), field("@time", &R::time), field("@qpos", &R::qpos),
                        field("@qvel", &R::qvel), field("@ctrl", &R::ctrl), info(&R::info));
};

VAZO_SCHEMA(Keyframe, std::make_tuple(field("key", &R::key)));

}  // namespace vazo_vivaru::de_wrap
