// The body tree: <worldbody> children, bodies, frames and replicated
// subtrees, each compiled into a World that its parent merges.

#include <fmt/format.h>

#include "korvane_scene_descriptor/tools/sub_world.hpp"
#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/source_info.hpp"

namespace mjcf2kvr::compile {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace model = vazo_vivaru::model;
using kvr::World;
using kvr::multibody::hierarchy::RigidTransform;

LoadResult<World> compile_node(model::TreeNode& node, const BodyTreeContext& ctx);

std::string debug_name(const std::optional<std::string>& name) {
    return name ? fmt::format("Some(\"{}\")", *name) : std::string("None");
}

LoadResult<void> merge_into(World& into, World&& other) {
    auto merged = into.merge(std::move(other));
    if (!merged) return velor_utils::error(LoadError::compile(merged.error()));
    return {};
}

LoadResult<World> compile_body(model::Body& body, const BodyTreeContext& ctx) {
    const context::CompileOptions& options = ctx.options;
    kvr::multibody::link::Link link;
    World accumulated;
    link.local_translation = vec3(body.pos.value_or(std::array<float, 3>{}));
    auto rotation = compile_orientation(orientation_of(body), options, vazo_vivaru::display(body.info));
    if (!rotation) return velor_utils::error(rotation.error());
    link.local_rotation = *rotation;
    if (body.inertial) {
        auto inertial = compile_inertial(*body.inertial, options);
        if (!inertial) return velor_utils::error(inertial.error());
        link.inertial = *inertial;
    }
    link.name = body.name;
    link.gravcomp = body.gravcomp;

    std::optional<kvr::multibody::joint::FreeJoint> free;
    if (body.free_joint) {
        if (!body.joints.empty())
            return velor_utils::error(LoadError::compile(fmt::format(kFreeWithJoints, debug_name(body.name))));
        free = kvr::multibody::joint::FreeJoint{body.free_joint->name, 0.0f, 0.0f};
    }
    for (const model::Joint& joint : body.joints) {
        if (joint.type_ == model::JointType::Free) {
            if (free) return velor_utils::error(LoadError::compile(fmt::format(kMultipleFree, debug_name(body.name))));
            free = kvr::multibody::joint::FreeJoint{joint.name, joint.frictionloss.value_or(0.0f),
                                                    joint.armature.value_or(0.0f)};
            continue;
        }
        auto compiled = compile_joint(joint, options);
        if (!compiled) return velor_utils::error(compiled.error());
        link.joints.push_back(std::move(*compiled));
    }

    for (model::TreeNode& node : body.child_nodes) {
        auto child = compile_node(node, ctx);
        if (!child) return velor_utils::error(child.error());
        kvr::multibody::hierarchy::Hierarchy& h = child->hierarchy;
        // A floating body below this one, directly or through frames,
        // replicates and attached models, would be welded to it without a word.
        for (const kvr::multibody::body::Body& b : h.bodies)
            if (b.free) {
                return velor_utils::error(LoadError::compile(fmt::format(
                    kNestedFree, debug_name(b.link.name), debug_name(body.name), vazo_vivaru::display(body.info))));
            }
        for (kvr::multibody::body::Body& b : h.bodies) link.children.push_back(std::move(b.link));
        std::move(h.geoms.begin(), h.geoms.end(), std::back_inserter(link.geoms));
        std::move(h.lights.begin(), h.lights.end(), std::back_inserter(link.lights));
        std::move(h.cameras.begin(), h.cameras.end(), std::back_inserter(link.cameras));
        std::move(h.sites.begin(), h.sites.end(), std::back_inserter(link.sites));
        std::move(h.gaussian_splats.begin(), h.gaussian_splats.end(), std::back_inserter(link.gaussian_splats));
        h = {};
        if (auto merged = merge_into(accumulated, std::move(*child)); !merged)
            return velor_utils::error(merged.error());
    }
    accumulated.hierarchy.bodies.push_back({std::move(link), body.mocap, std::move(free)});
    return accumulated;
}

LoadResult<World> compile_children(std::vector<model::TreeNode>& nodes, const BodyTreeContext& ctx,
                                   const std::optional<RigidTransform>& transform) {
    World out;
    for (model::TreeNode& node : nodes) {
        auto child = compile_node(node, ctx);
        if (!child) return velor_utils::error(child.error());
        if (transform) child->hierarchy.apply_transform(*transform);
        if (auto merged = merge_into(out, std::move(*child)); !merged) return velor_utils::error(merged.error());
    }
    return out;
}

LoadResult<World> compile_frame(model::Frame& frame, const BodyTreeContext& ctx) {
    const context::CompileOptions& options = ctx.options;
    auto rotation = compile_orientation(orientation_of(frame), options, vazo_vivaru::display(frame.info));
    if (!rotation) return velor_utils::error(rotation.error());
    const RigidTransform transform{*rotation, vec3(frame.pos.value_or(std::array<float, 3>{}))};
    return compile_children(frame.nodes, ctx, transform);
}

std::size_t decimal_digits(std::uint64_t n) {
    std::size_t digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return digits;
}

LoadResult<World> compile_replicate(model::Replicate& replicate, const BodyTreeContext& ctx) {
    const context::CompileOptions& options = ctx.options;
    if (replicate.count == 0) {
        return velor_utils::error(
            LoadError::compile(fmt::format(kZeroReplicate, vazo_vivaru::display(replicate.info))));
    }
    auto sub = compile_children(replicate.child_nodes, ctx, std::nullopt);
    if (!sub) return velor_utils::error(sub.error());
    const std::string sep = replicate.sep.value_or("");
    const std::size_t width = decimal_digits(replicate.count);
    kvr::Quat step = kvr::Quat::identity();
    if (replicate.euler) {
        const auto& e = *replicate.euler;
        step = from_euler({options.angle(e[0]), options.angle(e[1]), options.angle(e[2])}, options.eulerseq);
    }
    const kvr::Vec3 offset = vec3(replicate.offset.value_or(std::array<float, 3>{}));

    World out;
    RigidTransform placement;
    for (std::uint64_t i = 0; i < replicate.count; ++i) {
        World copy = *sub;
        copy.hierarchy.apply_transform(placement);
        const std::string suffix = fmt::format("{}{:0{}}", sep, i, width);
        ctx.recorder.record(copy.hierarchy, suffix);
        kvr::modify_name_with_kind(copy, kvr::NameKind::Suffix, suffix, true);
        if (auto merged = merge_into(out, std::move(copy)); !merged) return velor_utils::error(merged.error());
        placement.translation += kvr::rotate(placement.rotation, offset);
        placement.rotation = kvr::to_quat(placement.rotation * step);
    }
    return out;
}

// A copy of an asset model (or of one link's subtree of it), every name prefixed.
LoadResult<World> compile_attach(const model::Attach& attach, const BodyTreeContext& ctx) {
    const auto found = ctx.attach_models.find(attach.model);
    if (found == ctx.attach_models.end())
        return velor_utils::error(LoadError::compile(fmt::format(kAttachModelMissing, attach.model)));
    World copy;
    if (attach.body) {
        auto sub = kvr::tools::sub_world::gen_sub_world(found->second, *attach.body);
        if (!sub) return velor_utils::error(LoadError::compile(sub.error()));
        copy = std::move(*sub);
    } else {
        copy = found->second;
    }
    kvr::modify_name_with_kind(copy, kvr::NameKind::Prefix, attach.prefix, false);
    // Its keyframes fit its own joints; they are placed once the model is whole.
    if (!copy.keyframes.empty()) ctx.attached_keyframes.push_back(take_attached_keyframes(copy));
    return copy;
}

template <class Item>
World world_with(std::vector<Item> kvr::multibody::hierarchy::Hierarchy::*list, Item&& item) {
    World world;
    (world.hierarchy.*list).push_back(std::move(item));
    return world;
}

LoadResult<World> compile_node(model::TreeNode& node, const BodyTreeContext& ctx) {
    const context::CompileOptions& options = ctx.options;
    using H = kvr::multibody::hierarchy::Hierarchy;
    return std::visit(
        [&](auto& element) -> LoadResult<World> {
            using E = std::decay_t<decltype(element)>;
            if constexpr (std::is_same_v<E, model::Body>) {
                return compile_body(element, ctx);
            } else if constexpr (std::is_same_v<E, model::Frame>) {
                return compile_frame(element, ctx);
            } else if constexpr (std::is_same_v<E, model::Replicate>) {
                return compile_replicate(element, ctx);
            } else if constexpr (std::is_same_v<E, model::Geom>) {
                auto geom = compile_geom(element, options);
                if (!geom) return velor_utils::error(geom.error());
                if (!*geom) return World{};
                return world_with(&H::geoms, std::move(**geom));
            } else if constexpr (std::is_same_v<E, model::Site>) {
                auto site = compile_site(element, options);
                if (!site) return velor_utils::error(site.error());
                return world_with(&H::sites, std::move(*site));
            } else if constexpr (std::is_same_v<E, model::Light>) {
                return world_with(&H::lights, compile_light(element));
            } else if constexpr (std::is_same_v<E, model::Camera>) {
                auto camera = compile_camera(element, options);
                if (!camera) return velor_utils::error(camera.error());
                return world_with(&H::cameras, std::move(*camera));
            } else if constexpr (std::is_same_v<E, model::Attach>) {
                return compile_attach(element, ctx);
            } else {
                static_assert(std::is_same_v<E, model::GaussianSplat>);
                auto splat = compile_gaussian_splat(element, options);
                if (!splat) return velor_utils::error(splat.error());
                return world_with(&H::gaussian_splats, std::move(*splat));
            }
        },
        node.value);
}

}  // namespace

LoadResult<World> compile_world_bodies(std::vector<model::WorldBody>& bodies, const BodyTreeContext& ctx) {
    World out;
    for (model::WorldBody& world_body : bodies) {
        for (model::TreeNode& node : world_body.body.child_nodes) {
            auto child = compile_node(node, ctx);
            if (!child) return velor_utils::error(child.error());
            if (auto merged = merge_into(out, std::move(*child)); !merged) return velor_utils::error(merged.error());
        }
    }
    return out;
}

}  // namespace mjcf2kvr::compile
