// The body tree: <worldbody> children, bodies, frames and replicated
// subtrees, each compiled into a World that its parent merges.

#include <fmt/format.h>

#include <optional>
#include <variant>
#include <vector>

#include "korvane_scene_descriptor/tools/name_check.hpp"
#include "korvane_scene_descriptor/tools/sub_world.hpp"
#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/source_info.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"

namespace mjcf2kvr::compile {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace model = vazo_vivaru::model;
using kvr::World;
using kvr::multibody::hierarchy::RigidTransform;

inline constexpr const char kLogTarget[] = "mjcf2kvr::compile::body_tree";
// MJCF's name for its world body, by which excludes, connects, welds and
// sensors refer to the world.
inline constexpr std::string_view kWorldBody = kvr::tools::name_check::kWorldOwner;

std::string debug_name(const std::optional<std::string>& name) {
    return name ? fmt::format("Some(\"{}\")", *name) : std::string("None");
}

// The tree's Worlds are absorbed without checks, each check being a walk
// over all that was merged before; compile_world_bodies checks the whole
// once, which keeps the compile linear in the element count.
void merge_into(World& into, World&& other) { into.absorb(std::move(other)); }

std::uint64_t element_count(const kvr::multibody::hierarchy::Hierarchy& h) {
    std::uint64_t count = h.geoms.size() + h.sites.size() + h.lights.size() + h.cameras.size() +
                          h.gaussian_splats.size();
    h.for_each_link([&](const kvr::multibody::link::Link& link) {
        count += 1 + link.joints.size() + link.geoms.size() + link.sites.size() + link.lights.size() +
                 link.cameras.size() + link.gaussian_splats.size();
        return true;
    });
    for (const auto& body : h.bodies) count += body.free ? 1 : 0;
    return count;
}

// A body whose children are being compiled: its link so far, what its
// children brought besides their items, and its free joint.
struct OpenBody {
    model::Body* body;
    kvr::multibody::link::Link link;
    World accumulated;
    std::optional<kvr::multibody::joint::FreeJoint> free;
};

LoadResult<OpenBody> open_body(model::Body& body, const BodyTreeContext& ctx) {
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
            return velor_utils::error(LoadError::compile(
                fmt::format(kFreeWithJoints, debug_name(body.name), vazo_vivaru::display(body.info))));
        free = kvr::multibody::joint::FreeJoint{body.free_joint->name, 0.0f, 0.0f};
    }
    for (const model::Joint& joint : body.joints) {
        if (joint.type_ == model::JointType::Free) {
            if (free) return velor_utils::error(LoadError::compile(fmt::format(kMultipleFree, debug_name(body.name))));
            free = kvr::multibody::joint::FreeJoint{joint.name, joint.frictionloss.value_or(0.0f),
                                                    joint.armature.value_or(0.0f)};
            const float stiffness = joint.stiffness.value_or(0.0f), damping = joint.damping.value_or(0.0f);
            if (stiffness != 0.0f || damping != 0.0f || joint.springdamper) {
                velor_log::warn(kLogTarget, kFreeSpringDropped,
                                velor_utils::format::quoted(joint.name ? std::string_view(*joint.name)
                                                                       : std::string_view("<unnamed>")),
                                velor_utils::format::display(stiffness), velor_utils::format::display(damping));
            }
            continue;
        }
        auto compiled = compile_joint(joint, options);
        if (!compiled) return velor_utils::error(compiled.error());
        link.joints.push_back(std::move(*compiled));
    }
    return OpenBody{&body, std::move(link), std::move(accumulated), std::move(free)};
}

// A compiled child of a body: its bodies become child links, its items the
// link's, the rest merges into the body's World.
LoadResult<void> add_body_child(OpenBody& open, World&& child) {
    kvr::multibody::link::Link& link = open.link;
    kvr::multibody::hierarchy::Hierarchy& h = child.hierarchy;
    // A floating body below this one, directly or through frames, replicates
    // and attached models, would be welded to it without a word.
    for (const kvr::multibody::body::Body& b : h.bodies) {
        if (b.free) {
            const model::Body& body = *open.body;
            return velor_utils::error(LoadError::compile(fmt::format(
                kNestedFree, debug_name(b.link.name), debug_name(body.name), vazo_vivaru::display(body.info))));
        }
    }
    for (kvr::multibody::body::Body& b : h.bodies) link.children.push_back(std::move(b.link));
    std::move(h.geoms.begin(), h.geoms.end(), std::back_inserter(link.geoms));
    std::move(h.lights.begin(), h.lights.end(), std::back_inserter(link.lights));
    std::move(h.cameras.begin(), h.cameras.end(), std::back_inserter(link.cameras));
    std::move(h.sites.begin(), h.sites.end(), std::back_inserter(link.sites));
    std::move(h.gaussian_splats.begin(), h.gaussian_splats.end(), std::back_inserter(link.gaussian_splats));
    h = {};
    merge_into(open.accumulated, std::move(child));
    return {};
}

World close_body(OpenBody&& open) {
    open.accumulated.hierarchy.bodies.push_back({std::move(open.link), open.body->mocap, std::move(open.free)});
    return std::move(open.accumulated);
}

// A frame or replicate whose children are being compiled, merged into one World.
struct OpenGroup {
    std::vector<model::TreeNode>* nodes;
    std::optional<RigidTransform> transform;
    World out;
    model::Replicate* replicate = nullptr;  // set: the World is its subtree, copied on close
};

LoadResult<void> add_group_child(OpenGroup& open, World&& child) {
    if (open.transform) child.hierarchy.apply_transform(*open.transform);
    merge_into(open.out, std::move(child));
    return {};
}

LoadResult<OpenGroup> open_frame(model::Frame& frame, const BodyTreeContext& ctx) {
    const context::CompileOptions& options = ctx.options;
    auto rotation = compile_orientation(orientation_of(frame), options, vazo_vivaru::display(frame.info));
    if (!rotation) return velor_utils::error(rotation.error());
    const RigidTransform transform{*rotation, vec3(frame.pos.value_or(std::array<float, 3>{}))};
    return OpenGroup{&frame.nodes, transform, {}};
}

std::size_t decimal_digits(std::uint64_t n) {
    std::size_t digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return digits;
}

LoadResult<OpenGroup> open_replicate(model::Replicate& replicate) {
    if (replicate.count == 0) {
        return velor_utils::error(
            LoadError::compile(fmt::format(kZeroReplicate, vazo_vivaru::display(replicate.info))));
    }
    return OpenGroup{&replicate.child_nodes, std::nullopt, {}, &replicate};
}

// The replicate's subtree, compiled once, copied count times along its steps.
LoadResult<World> close_replicate(model::Replicate& replicate, World&& subtree, const BodyTreeContext& ctx) {
    const context::CompileOptions& options = ctx.options;
    const std::uint64_t each = std::max<std::uint64_t>(element_count(subtree.hierarchy), 1);
    const std::uint64_t room = kMaxReplicatedElements - ctx.recorder.copied_elements;
    if (replicate.count > room / each) {
        return velor_utils::error(LoadError::compile(fmt::format(kTooManyReplicated, replicate.count, each,
                                                                 kMaxReplicatedElements,
                                                                 vazo_vivaru::display(replicate.info))));
    }
    namespace estimate = kvr::tools::memory_estimate;
    const estimate::SceneCounts one = estimate::scene_counts(subtree.hierarchy);
    estimate::SceneCounts copies = ctx.recorder.copied_counts;
    copies += {one.bodies * replicate.count, one.colliders * replicate.count, one.dofs * replicate.count,
               one.moving_colliders * replicate.count};
    if (const auto too_large = estimate::too_large(copies)) {
        return velor_utils::error(LoadError::compile(
            fmt::format(kReplicateTooLarge, replicate.count, *too_large, vazo_vivaru::display(replicate.info))));
    }
    ctx.recorder.copied_elements += replicate.count * each;
    ctx.recorder.copied_counts = copies;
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
        World copy = subtree;
        copy.hierarchy.apply_transform(placement);
        const std::string suffix = fmt::format("{}{:0{}}", sep, i, width);
        ctx.recorder.record(copy.hierarchy, suffix);
        kvr::modify_name_with_kind(copy, kvr::NameKind::Suffix, suffix, true);
        merge_into(out, std::move(copy));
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
    // Attached models multiply like replicate blocks (a model attaching another ten times, nested).
    namespace estimate = kvr::tools::memory_estimate;
    estimate::SceneCounts attached = ctx.recorder.copied_counts;
    attached += estimate::scene_counts(copy.hierarchy);
    if (const auto too_large = estimate::too_large(attached)) {
        return velor_utils::error(LoadError::compile(fmt::format(kAttachTooLarge, attach.model, *too_large)));
    }
    ctx.recorder.copied_counts = attached;
    // The references to the world body keep its name: the world the copy joins is not renamed.
    kvr::modify_name_with_kind(copy, kvr::NameKind::Prefix, attach.prefix, false, kWorldBody);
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

// A child element that holds no others, compiled at once.
template <class E>
LoadResult<World> compile_leaf(E& element, const BodyTreeContext& ctx) {
    const context::CompileOptions& options = ctx.options;
    using H = kvr::multibody::hierarchy::Hierarchy;
    if constexpr (std::is_same_v<E, model::Geom>) {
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
}

// An element being compiled whose children are still to come, and the next one.
struct OpenElement {
    std::variant<OpenBody, OpenGroup> element;
    std::size_t next = 0;
};

// One child element of a body, frame, replicate or world body with all it
// holds. The walk keeps its own stack of open elements (a body tree is as
// deep as the file makes it): children are compiled one after another in
// document order, each handed to its parent when finished, as a recursive
// compile would.
LoadResult<World> compile_node(model::TreeNode& root, const BodyTreeContext& ctx) {
    std::vector<OpenElement> open;
    // A leaf's World, or none once a container has been opened.
    auto start = [&](model::TreeNode& node) -> LoadResult<std::optional<World>> {
        return std::visit(
            [&](auto& element) -> LoadResult<std::optional<World>> {
                using E = std::decay_t<decltype(element)>;
                if constexpr (std::is_same_v<E, model::Body>) {
                    auto body = open_body(element, ctx);
                    if (!body) return velor_utils::error(body.error());
                    open.push_back({std::move(*body)});
                } else if constexpr (std::is_same_v<E, model::Frame> || std::is_same_v<E, model::Replicate>) {
                    LoadResult<OpenGroup> group = [&] {
                        if constexpr (std::is_same_v<E, model::Frame>) {
                            return open_frame(element, ctx);
                        } else {
                            return open_replicate(element);
                        }
                    }();
                    if (!group) return velor_utils::error(group.error());
                    open.push_back({std::move(*group)});
                } else {
                    auto leaf = compile_leaf(element, ctx);
                    if (!leaf) return velor_utils::error(leaf.error());
                    return std::optional<World>(std::move(*leaf));
                }
                return std::optional<World>();
            },
            node.value);
    };
    auto started = start(root);
    if (!started) return velor_utils::error(started.error());
    std::optional<World> finished = std::move(*started);
    while (true) {
        if (finished) {
            if (open.empty()) return std::move(*finished);
            auto& parent = open.back().element;
            auto added = std::holds_alternative<OpenBody>(parent)
                             ? add_body_child(std::get<OpenBody>(parent), std::move(*finished))
                             : add_group_child(std::get<OpenGroup>(parent), std::move(*finished));
            if (!added) return velor_utils::error(added.error());
            finished.reset();
        }
        OpenElement& top = open.back();
        auto* body = std::get_if<OpenBody>(&top.element);
        std::vector<model::TreeNode>& nodes = body ? body->body->child_nodes : *std::get<OpenGroup>(top.element).nodes;
        if (top.next < nodes.size()) {
            model::TreeNode& node = nodes[top.next++];
            auto next = start(node);  // may grow `open`: `top` is not used again
            if (!next) return velor_utils::error(next.error());
            finished = std::move(*next);
            continue;
        }
        if (body) {
            finished = close_body(std::move(*body));
        } else {
            OpenGroup& group = std::get<OpenGroup>(top.element);
            if (group.replicate) {
                auto copies = close_replicate(*group.replicate, std::move(group.out), ctx);
                if (!copies) return velor_utils::error(copies.error());
                finished = std::move(*copies);
            } else {
                finished = std::move(group.out);
            }
        }
        open.pop_back();
    }
}

}  // namespace

LoadResult<World> compile_world_bodies(std::vector<model::WorldBody>& bodies, const BodyTreeContext& ctx) {
    World out;
    for (model::WorldBody& world_body : bodies) {
        for (model::TreeNode& node : world_body.body.child_nodes) {
            auto child = compile_node(node, ctx);
            if (!child) return velor_utils::error(child.error());
            merge_into(out, std::move(*child));
        }
    }
    if (auto checked = out.check_merged(); !checked) return velor_utils::error(LoadError::compile(checked.error()));
    return out;
}

}  // namespace mjcf2kvr::compile
