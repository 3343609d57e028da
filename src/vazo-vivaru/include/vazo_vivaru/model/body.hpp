/*
 * Models the tree of bodies as records that contain one another. Body, Frame and Replicate each
 * hold a vector of TreeNode, and a TreeNode is a variant that can hold one of those three again or
 * a leaf such as a Geom or Camera, so nesting has no fixed depth. The schemas send tagged children
 * to these vectors through kValueKey, and ChoiceTags links each tag to a variant alternative.
 * WorldBody wraps a Body to reuse its schema for the root.
 */
#pragma once
// The kinematic tree: <worldbody>, <body>, <frame>, <replicate> and the
// ordered children they hold (TreeNode).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "vazo_vivaru/model/attach.hpp"
#include "vazo_vivaru/model/camera.hpp"
#include "vazo_vivaru/model/geom.hpp"
#include "vazo_vivaru/model/gsplat.hpp"
#include "vazo_vivaru/model/inertial.hpp"
#include "vazo_vivaru/model/joint.hpp"
#include "vazo_vivaru/model/light.hpp"
#include "vazo_vivaru/model/orientation_keys.hpp"
#include "vazo_vivaru/model/site.hpp"

namespace vazo_vivaru::model {

// The forward declaration breaks the cycle: std::vector may be a member while its element type is
// incomplete, but std::variant needs complete alternatives. TreeNode must therefore be defined
// after Body, Frame and Replicate.
struct TreeNode;

struct Body {
    std::optional<std::string> name;
    std::optional<std::string> child_class;
    std::vector<TreeNode> child_nodes;
    std::optional<std::array<float, 3>> pos;
    VAZO_ORIENTATION_MEMBERS;
    // A plain value, as is gravcomp, because DefaultClass has no body entry: an omitted attribute
    // simply keeps false or 0.
    bool mocap = false;
    std::optional<Inertia> inertial;
    // Joints, the free joint and the inertial have their own keys and stay outside child_nodes, so
    // their position relative to child bodies or geoms is not kept by these members.
    std::vector<Joint> joints;
    std::optional<FreeJoint> free_joint;
    float gravcomp = 0;
    SourceInfo info;
};

struct Frame {
    std::optional<std::string> name;
    std::optional<std::string> childclass;
    std::optional<std::array<float, 3>> pos;
    VAZO_ORIENTATION_MEMBERS;
    std::vector<TreeNode> nodes;
    SourceInfo info;
};

// Holds the children once together with a count; no copies are made in this record. Its rotation
// is only the three euler numbers, without the orientation members that Body and Frame have.
struct Replicate {
    uint64_t count = 0;
    std::optional<std::string> sep;
    std::optional<std::array<float, 3>> offset;
    std::optional<std::array<float, 3>> euler;
    std::vector<TreeNode> child_nodes;
    SourceInfo info;
};

// One ordered child of a body, frame or replicate block, chosen by its tag.
struct TreeNode {
    // The order of alternatives must match the tags array in ChoiceTags below. Inserting a type in
    // one place only would shift the pairs after it.
    std::variant<Body, Replicate, Frame, Geom, Site, GaussianSplat, Light, Camera, Attach> value;
};

// <worldbody>: read with the body's keys; what a world body may not carry is
// rejected by validation.
struct WorldBody {
    Body body;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

// orientation_fields returns a tuple, so tuple_cat splices its entries in; placing the call inside
// make_tuple would nest the tuple instead.
VAZO_SCHEMA(Body, std::tuple_cat(std::make_tuple(field("@name", &R::name), field("@childclass", &R::child_class),
                                                 field(kValueKey, &R::child_nodes), field("@pos", &R::pos)),
                                 orientation_fields<R>(),
                                 std::make_tuple(field("@mocap", &R::mocap), field("inertial", &R::inertial),
                                                 field("joint", &R::joints), field("freejoint", &R::free_joint),
                                                 field("@gravcomp", &R::gravcomp), info(&R::info))));

VAZO_SCHEMA(Frame,
            std::tuple_cat(std::make_tuple(field("@name", &R::name), field("@childclass", &R::childclass),
                                           field("@pos", &R::pos)),
                           orientation_fields<R>(), std::make_tuple(field(kValueKey, &R::nodes), info(&R::info))));

VAZO_SCHEMA(Replicate,
            std::make_tuple(required("@count", &R::count), field("@sep", &R::sep), field("@offset", &R::offset),
                            field("@euler", &R::euler), field(kValueKey, &R::child_nodes), info(&R::info)));

template <>
struct ChoiceTags<model::TreeNode> {
    static constexpr std::string_view name = "TreeNode";
    static constexpr bool text_is_words = true;
    // Tags pair with TreeNode's alternatives by position: "geom" is at index 3, and so is Geom.
    // The size 9 is explicit, so it must grow with a new tag.
    static constexpr std::array<std::string_view, 9> tags{"body",   "replicate", "frame",  "geom",  "site",
                                                          "gsplat", "light",     "camera", "attach"};
};

template <>
struct Newtype<model::WorldBody> {
    // Points at the wrapped member, so <worldbody> is read as a Body. A second member in WorldBody
    // would get no key from this.
    static constexpr auto member = &model::WorldBody::body;
};

}  // namespace vazo_vivaru::de_wrap
