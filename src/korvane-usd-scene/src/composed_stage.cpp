// Composition: layer stacks from sub-layers, then one prim index per prim,
// built from its parent's index (ancestral arcs) and the arcs its own specs
// author. Within a node's children, arcs order by kind (inherits, variants,
// references, payloads, specializes) and a direct arc is stronger than an
// ancestral one of the same kind; the index flattened in pre-order, with
// specializes moved last, is the prim stack. Every
// node carries the mapping of its layer stack's times to stage times. A
// relocation target's index is its source's, rebuilt from the root down,
// with the target's own opinions in place of the source's.

#include "korvane_usd_scene/composed_stage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>
#include <system_error>
#include <unordered_set>

#include "common_compiler/load_buf.hpp"
#include "korvane_usd_scene/usda_reader.hpp"
#include "namespace_paths.hpp"
#include "velor_utils/path.hpp"

namespace korvane_usd_scene {

namespace fs = std::filesystem;
using paths::absolute_target;
using paths::is_expression;
using paths::is_prim_path;
using paths::split_path;
using paths::under;
using paths::without_variant_selections;

inline constexpr const char kTooManyPrims[] = "stage composes more than {} prims";
inline constexpr const char kTooDeep[] = "stage composes prims more than {} levels deep";
inline constexpr const char kLayerUnreadable[] = "cannot read USD layer {}: {}";
inline constexpr const char kTooManyRelocates[] = "stage relocates more than {} prims";
inline constexpr const char kNoExpressions[] = "expression asset path {} at {} is not evaluated";

namespace {

// Bounds on what one stage may compose: arcs can multiply prims.
constexpr std::size_t kMaxPrims = 200000;
// Checked against the whole index under construction, so many small arcs count as much as one deep
// chain.
constexpr std::size_t kMaxNodesPerPrim = 1024;
// Bounds recursion as well: compose and index_at each go one call deeper per namespace level.
constexpr std::size_t kMaxNamespaceDepth = 256;
constexpr std::size_t kMaxRelocates = 10000;

// The order of the enumerators is the strength order: sort_arcs compares them with <, so moving
// one changes which opinions win.
enum Arc : std::uint8_t { kRoot, kInherit, kVariant, kReference, kPayload, kSpecialize };

}  // namespace

// layers and offsets run in parallel and are filled together; layers[0] is the stack's root layer.
// The layer pointers refer to objects owned by Impl::layers.
struct LayerStack {
    std::string identifier;
    std::vector<const Layer*> layers;  // strongest first
    std::vector<LayerOffset> offsets;  // per layer: its times to the stack's
    double time_codes_per_second = 24;  // its root layer's
};

namespace {

constexpr double kDefaultTimeCodesPerSecond = 24;

// Used for layers other than a stack's root; the rate of the stack itself is settled in stack_for.
double time_codes_per_second(const Layer& layer) {
    return layer.time_codes_per_second.value_or(kDefaultTimeCodesPerSecond);
}

// An offset between layers of different rates also rescales their times.
LayerOffset rescaled(LayerOffset offset, double outer_rate, double inner_rate) {
    // Only the scale changes; the offset is already in the outer layer's times. With an outer rate
    // of 24 and an inner rate of 48, scale 1 becomes 0.5, so inner time 48, one second in, lands
    // on 24.
    offset.scale *= outer_rate / inner_rate;
    return offset;
}

}  // namespace

// Holds the working state of composition and the finished result. The order is fixed: errors is
// set, the root stack is built, read_relocates fills the relocation maps, and compose then walks
// the namespace from the root, handing each prim's index to its children.
struct ComposedStage::Impl {
    // One site in a prim's index, with the arc that led to it from its parent node. Sibling order
    // carries strength, and flatten turns the tree into the prim's node list.
    struct TreeNode {
        PrimNode node;
        Arc arc = kRoot;
        // Set when the node was carried down from the parent prim's index instead of being
        // authored on this prim; it breaks ties between arcs of one kind.
        bool ancestral = false;
        std::vector<TreeNode> children;
    };

    // Owns each layer behind a pointer, so the addresses held by stacks, spec references and
    // property opinions stay put while the map grows.
    std::map<std::string, std::unique_ptr<Layer>, std::less<>> layers;  // null: unreadable
    std::map<std::string, std::unique_ptr<LayerStack>, std::less<>> stacks;
    std::map<std::string, ComposedPrim, std::less<>> prims;
    ComposedPrim pseudo_root;
    // Null while the root stack itself is being built; stack_for relies on that to tell the root
    // stack from those reached by arcs.
    const LayerStack* root_stack = nullptr;
    // Borrowed from the ComposedStage being opened; must be set before anything can call report.
    std::vector<CompositionError>* errors = nullptr;
    // Once set, composition unwinds and opening fails with the message, so a partly composed stage
    // is not handed out.
    bool overflow = false;
    std::string overflow_message;
    // The root layer stack's relocates that hold: source → target, and back.
    std::map<std::string, std::string, std::less<>> relocated_to;
    std::map<std::string, std::string, std::less<>> relocated_from;
    // Filled after the relocations have been checked, so it lists just those that hold.
    std::map<std::string, std::vector<std::string>, std::less<>> relocated_into;  // parent → target names
    // Guards index_at against endless recursion when building a target's index leads back to the
    // same target.
    std::set<std::string, std::less<>> resolving;  // targets whose index is being built
    std::vector<std::string> implied_inherits;     // found while expanding one index
    std::vector<std::string> implied_specializes;  // likewise

    // The same site may be expanded more than once, for example by index_at and again by compose,
    // so an error with equal kind and message is recorded once.
    void report(const char* kind, std::string message) {
        CompositionError e{kind, std::move(message)};
        if (std::find(errors->begin(), errors->end(), e) == errors->end()) errors->push_back(std::move(e));
    }

    // A layer by its identifier; null (with a composition error) when it
    // cannot be read or parsed.
    const Layer* load(const std::string& identifier, Result<void>* root_failure) {
        // Also the path for a layer that failed earlier: its null is returned without reading the
        // file or reporting again.
        if (auto it = layers.find(identifier); it != layers.end()) return it->second.get();
        // The entry exists, still null, before anything is read. If reading or parsing fails it
        // stays null, which is how the failure is remembered.
        auto& slot = layers[identifier];
        common_compiler::FileLoader loader;
        auto bytes = loader.try_load(identifier);
        if (!bytes) {
            const std::string text = fmt::format(kLayerUnreadable, identifier, velor_utils::path::display(bytes.error()));
            if (root_failure) *root_failure = fail(text);
            report(kUnresolvedLayer, text);
            return nullptr;
        }
        auto layer = usda::read_layer(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                      identifier);
        if (!layer) {
            if (root_failure) *root_failure = velor_utils::error(layer.error());
            report(kMalformedLayer, layer.error().message);
            return nullptr;
        }
        slot = std::make_unique<Layer>(std::move(*layer));
        return slot.get();
    }

    const LayerStack* stack_for(const std::string& identifier, Result<void>* root_failure = nullptr) {
        // Stacks are shared by identifier, so arc_loop can compare sites by stack pointer. A stack
        // that failed is not stored here, but load remembers its null layer.
        if (auto it = stacks.find(identifier); it != stacks.end()) return it->second.get();
        const Layer* root = load(identifier, root_failure);
        if (!root) return nullptr;
        auto stack = std::make_unique<LayerStack>();
        stack->identifier = identifier;
        // The stage's rate falls back on its root layer's frame rate.
        stack->time_codes_per_second = root->time_codes_per_second.value_or(
            root_stack ? kDefaultTimeCodesPerSecond : root->frames_per_second.value_or(kDefaultTimeCodesPerSecond));
        // Holds the layers on the current path of sub-layers, not all those visited, so a layer
        // reached by two separate routes is added twice and only a true cycle is refused.
        std::vector<std::string> chain;
        add_sublayers(*root, *stack, chain, LayerOffset{});
        // With the root stack already in place this one belongs to an arc, so its relocates are
        // reported and otherwise unused.
        if (root_stack) {
            for (const Layer* layer : stack->layers) {
                std::vector<std::pair<std::string, std::string>> on_prims;
                collect_prim_relocates(layer->pseudo_root, "/", on_prims);
                if (!layer->relocates.empty() || !on_prims.empty())
                    report(kProhibitedRelocationSource,
                           fmt::format("relocates in {} are ignored: only the root layer stack relocates",
                                       layer->identifier));
            }
        }
        const LayerStack* out = stack.get();
        stacks.emplace(identifier, std::move(stack));
        return out;
    }

    // Walks depth first: a layer comes before its sub-layers, and an earlier sub-layer with
    // everything below it comes before the next. That gives the strongest-first order that the
    // rest of composition assumes. offset maps this layer's times to the stack's.
    void add_sublayers(const Layer& layer, LayerStack& stack, std::vector<std::string>& chain, LayerOffset offset) {
        if (std::find(chain.begin(), chain.end(), layer.identifier) != chain.end()) {
            report(kArcCycle, fmt::format("sub-layer cycle through {}", layer.identifier));
            return;
        }
        chain.push_back(layer.identifier);
        stack.layers.push_back(&layer);
        stack.offsets.push_back(offset);
        for (std::size_t i = 0; i < layer.sublayers.size(); ++i) {
            if (is_expression(layer.sublayers[i])) {
                report(kInvalidExpression, fmt::format(kNoExpressions, layer.sublayers[i], layer.identifier));
                continue;
            }
            const std::string id = anchor_asset(layer.identifier, layer.sublayers[i]);
            // The offsets list may be shorter than the list of sub-layers; the remainder get the
            // identity.
            const LayerOffset sub = i < layer.sublayer_offsets.size() ? layer.sublayer_offsets[i] : LayerOffset{};
            const Layer* child = load(id, nullptr);
            if (!child) continue;
            // The first layer uses the stack's rate, because for the stage's root that may have
            // come from the frame rate; deeper layers use their own.
            const double rate =
                &layer == stack.layers.front() ? stack.time_codes_per_second : time_codes_per_second(layer);
            // The child's times go to this layer's first and then to the stack's. With rates 24,
            // 48 and 24 nested in turn, the scales are 1, 0.5 and 0.5 · 2 = 1.
            add_sublayers(*child, stack, chain, offset.after(rescaled(sub, rate, time_codes_per_second(*child))));
        }
        chain.pop_back();
    }

    // Strongest first, following the layer order; empty when no layer of the stack has a spec at
    // the node's path.
    static std::vector<const PrimSpec*> specs_of(const PrimNode& node) {
        std::vector<const PrimSpec*> out;
        for (const Layer* layer : node.stack->layers) {
            if (const PrimSpec* spec = layer->spec_at(node.path)) out.push_back(spec);
        }
        return out;
    }

    // A node without specs of its own still counts when something below it has them, since its
    // arcs can bring in opinions.
    static bool tree_has_specs(const TreeNode& tree) {
        if (!specs_of(tree.node).empty()) return true;
        return std::any_of(tree.children.begin(), tree.children.end(), tree_has_specs);
    }

    static std::size_t tree_size(const TreeNode& tree) {
        std::size_t n = 1;
        for (const TreeNode& child : tree.children) n += tree_size(child);
        return n;
    }

    // The strongest authored selection for a variant set, over the index so far.
    static std::optional<std::string> selection(const TreeNode& tree, const std::string& set) {
        // A node's own specs beat those of its children. An authored empty selection is returned
        // as an empty string and ends the search, so it hides weaker selections; the caller then
        // picks no variant.
        for (const PrimSpec* spec : specs_of(tree.node)) {
            if (auto it = spec->variant_selections.find(set); it != spec->variant_selections.end()) return it->second;
        }
        for (const TreeNode& child : tree.children) {
            if (auto found = selection(child, set)) return found;
        }
        return std::nullopt;
    }

    // How an arc to (stack, path) would close a loop over the arc chain: it
    // comes back to a site on the chain, or to a namespace ancestor of one,
    // which would nest the prim inside its own copy level after level.
    enum class Loop { None, Site, Ancestor };
    // A match on the site returns at once, while an ancestor match is only noted, because a later
    // entry may still be the site itself. With /A/B on the chain, an arc to /A is an ancestor
    // loop: B would appear again inside its own copy. Variant selections are dropped first, so
    // /A{v=x}/B counts as /A/B.
    static Loop arc_loop(const std::vector<const PrimNode*>& chain, const LayerStack* stack, const std::string& path) {
        Loop found = Loop::None;
        for (const PrimNode* n : chain) {
            if (n->stack != stack) continue;
            if (n->path == path) return Loop::Site;
            if (under(without_variant_selections(n->path), path)) found = Loop::Ancestor;
        }
        return found;
    }

    // Whether an arc to (stack, path) may be made at the end of the chain; a
    // refused one is reported. The pseudo-root is no prim: an arc to it would
    // give the prim every root prim as a child, itself included, level after
    // level.
    bool arc_allowed(const std::vector<const PrimNode*>& chain, const LayerStack* stack, const std::string& path,
                     const std::string& composed_path) {
        if (path == "/") {
            report(kInvalidPrimPath, fmt::format("invalid arc target {} at {}", path, composed_path));
            return false;
        }
        const Loop loop = arc_loop(chain, stack, path);
        if (loop == Loop::Site) {
            report(kArcCycle, fmt::format("composition arc cycle at {} in {}", path, stack->identifier));
            return false;
        }
        if (loop == Loop::Ancestor) {
            report(kArcCycle, fmt::format("composition arc cycle at {} in {}: the arc at {} reaches its own ancestor",
                                          path, stack->identifier, composed_path));
            return false;
        }
        return true;
    }

    // An arc's target maps straight into the stage's namespace at the prim.
    static TreeNode arc_node(const LayerStack* stack, std::string path, Arc arc, const std::string& composed_path,
                             LayerOffset offset) {
        TreeNode child;
        child.arc = arc;
        child.node.stack = stack;
        // Copied, not moved, because the next line still needs the path for the map.
        child.node.path = path;
        child.node.path_maps.push_back({std::move(path), composed_path});
        child.node.offset = offset;
        return child;
    }

    // Applies list edits from the weakest spec to the strongest, so the strongest has the last
    // word. Expects specs strongest first, as specs_of returns them, and walks them backwards.
    template <class T, class F>
    static std::vector<T> compose_list(const std::vector<const PrimSpec*>& specs, F&& field) {
        std::vector<T> out;
        for (auto it = specs.rbegin(); it != specs.rend(); ++it) out = field(**it).apply_over(std::move(out));
        return out;
    }

    // Adds the arcs that the node's own specs author, each expanded in turn.
    void add_direct_arcs(TreeNode& tree, const TreeNode& index_root, std::vector<const PrimNode*>& chain,
                         const std::string& composed_path) {
        const std::vector<const PrimSpec*> specs = specs_of(tree.node);
        // Without specs there are no arcs to author; arcs inherited from the parent prim are
        // expanded by expand regardless.
        if (specs.empty()) return;
        std::vector<TreeNode> added;
        // The node goes on the chain before its arcs are checked, so an arc back to the node
        // itself is caught as a cycle.
        chain.push_back(&tree.node);
        // Returns whether the arc was accepted; the callers for inherits and specializes record an
        // implied class only in that case.
        auto push = [&](const LayerStack* stack, std::string path, Arc arc, LayerOffset offset) {
            if (!arc_allowed(chain, stack, path, composed_path)) return false;
            added.push_back(arc_node(stack, std::move(path), arc, composed_path, offset));
            // Passed down: whatever is reached through a class stays marked, even across a later
            // reference. compose uses the mark so that a class specifier found there does not make
            // the prim abstract.
            added.back().node.via_class = tree.node.via_class || arc == kInherit || arc == kSpecialize;
            return true;
        };
        // Example of the implied class: a node at /Asset mapped to /World/A that inherits
        // /Asset/Base also implies /World/A/Base in the root stack. A target outside the map, such
        // as /Base, keeps its path.
        for (const std::string& target : compose_list<std::string>(specs, [](const PrimSpec& s) { return s.inherits; })) {
            // The stage's own opinions on the class apply too.
            if (push(tree.node.stack, target, kInherit, tree.node.offset) && tree.node.stack != root_stack)
                implied_inherits.push_back(map_path(tree.node, target));
        }
        // A std::set fixes the order by name, and the stable sort later keeps it, so with several
        // variant sets the alphabetically first is the strongest.
        std::set<std::string> sets;
        for (const PrimSpec* spec : specs) for (const auto& [name, variants] : spec->variant_sets) sets.insert(name);
        for (const std::string& set : sets) {
            auto selected = selection(index_root, set);
            // A node being expanded is not linked under index_root until it is finished, so the
            // first lookup can miss its own selections. They are consulted second, which lets the
            // index built so far override them.
            if (!selected) selected = selection(tree, set);
            if (!selected || selected->empty()) continue;
            // For the set `color` with `red` selected at /Car this gives /Car{color=red}, the path
            // under which layers keep the variant's specs.
            const std::string variant_path = tree.node.path + "{" + set + "=" + *selected + "}";
            if (!tree.node.stack->layers.empty()) {
                bool exists = false;
                for (const Layer* layer : tree.node.stack->layers) exists = exists || layer->spec_at(variant_path);
                // A selection that names a variant no layer of this stack defines adds nothing and
                // is not reported.
                if (!exists) continue;
            }
            TreeNode child;
            child.arc = kVariant;
            // The copy keeps the stack, time offset and class mark: a variant is another site in
            // the same layers, not a jump to a new file.
            child.node = tree.node;
            child.node.path = variant_path;
            // Paths inside a variant are written without the selection.
            child.node.path_maps.insert(child.node.path_maps.begin(), {variant_path, tree.node.path});
            added.push_back(std::move(child));
        }
        for (const Arc arc : {kReference, kPayload}) {
            std::vector<Reference> refs;
            // Runs weakest first like compose_list, but is written out because each layer's asset
            // paths must be anchored to that layer before the lists are combined.
            for (auto it = specs.rbegin(); it != specs.rend(); ++it) {
                const ListOp<Reference>& op = arc == kReference ? (*it)->references : (*it)->payloads;
                if (!op.authored()) continue;
                ListOp<Reference> anchored = op;
                const std::size_t layer_index = layer_of(tree.node, *it);
                const std::string& layer_id = tree.node.stack->layers[layer_index]->identifier;
                // Anchoring covers the deleted and ordered items too, so that edits from layers in
                // different directories name a file alike: `./p.usda` in /a/x.usda and `../p.usda`
                // in /a/sub/y.usda both become /a/p.usda. An empty asset stays empty and means the
                // same layer stack.
                auto anchor_all = [&](std::vector<Reference>& list) {
                    for (Reference& r : list) {
                        if (!r.asset.empty()) r.asset = anchor_asset(layer_id, r.asset);
                        // Remembered per item because, after merging, the list no longer tells
                        // which layer an item came from.
                        r.layer_offset = tree.node.stack->offsets[layer_index];
                    }
                };
                if (anchored.explicit_items) anchor_all(*anchored.explicit_items);
                anchor_all(anchored.added);
                anchor_all(anchored.prepended);
                anchor_all(anchored.appended);
                anchor_all(anchored.deleted);
                anchor_all(anchored.ordered);
                refs = anchored.apply_over(std::move(refs));
            }
            for (const Reference& ref : refs) {
                if (is_expression(ref.asset)) {
                    report(kInvalidExpression, fmt::format(kNoExpressions, ref.asset, composed_path));
                    continue;
                }
                const LayerStack* stack = ref.asset.empty() ? tree.node.stack : stack_for(ref.asset);
                // load has already reported the unreadable layer, so the arc is just dropped.
                if (!stack) continue;
                std::string target = ref.prim_path;
                // An arc without a prim path goes to the default prim named by the target stack's
                // root layer; its sub-layers are not consulted.
                if (target.empty()) {
                    const Layer& root = *stack->layers.front();
                    if (!root.default_prim || root.default_prim->texts.empty() || root.default_prim->texts[0].empty()) {
                        report(kMissingDefaultPrim,
                               fmt::format("{} names no defaultPrim for the arc at {}", stack->identifier, composed_path));
                        continue;
                    }
                    target = root.default_prim->texts[0];
                    // A bare name is taken as a root prim, so `Car` becomes /Car.
                    if (!target.starts_with('/')) target.insert(target.begin(), '/');
                    if (!is_prim_path(target)) {
                        report(kInvalidDefaultPrim,
                               fmt::format("{} names an invalid defaultPrim {} for the arc at {}", stack->identifier,
                                           root.default_prim->texts[0], composed_path));
                        continue;
                    }
                }
                // Targets have to be absolute prim paths; a dot would mean a property path.
                if (!target.starts_with('/') || target.find('.') != std::string::npos) {
                    report(kInvalidPrimPath, fmt::format("invalid arc target {} at {}", target, composed_path));
                    continue;
                }
                // One spec in any layer of the target stack is enough. Without this check a
                // mistyped path would give an empty node instead of a reported error.
                bool exists = false;
                for (const Layer* layer : stack->layers) exists = exists || layer->spec_at(target);
                if (!exists) {
                    report(kUnresolvedPrimPath,
                           fmt::format("arc target {} not found in {} for {}", target, stack->identifier, composed_path));
                    continue;
                }
                const LayerOffset arc_offset =
                    rescaled(ref.offset, tree.node.stack->time_codes_per_second, stack->time_codes_per_second);
                // Read from the inside out: target times pass through the arc's offset, then the
                // authoring layer's place in its stack, then the node's own mapping to the stage.
                // With a scale of 0.5 from the rates and a layer offset of 10, time 48 becomes 24
                // and then 34.
                push(stack, target, arc, tree.node.offset.after(ref.layer_offset.after(arc_offset)));
            }
        }
        // Specializes are the weakest arcs of their node.
        for (const std::string& target : compose_list<std::string>(specs, [](const PrimSpec& s) { return s.specializes; })) {
            if (push(tree.node.stack, target, kSpecialize, tree.node.offset) && tree.node.stack != root_stack)
                implied_specializes.push_back(map_path(tree.node, target));
        }
        // No child is expanded before the list is complete, because the chain holds pointers into
        // it and a push would move its elements. Each child joins the tree after its own
        // expansion, when the chain no longer points at it.
        for (TreeNode& child : added) {
            child.ancestral = false;
            expand(child, index_root, chain, composed_path);
            tree.children.push_back(std::move(child));
        }
        chain.pop_back();
    }

    void expand(TreeNode& tree, const TreeNode& index_root, std::vector<const PrimNode*>& chain,
                const std::string& composed_path) {
        // Counted afresh at each node over the linked part of the index. The overflow flag is what
        // callers act on; the tree left behind is incomplete.
        if (tree_size(index_root) > kMaxNodesPerPrim) {
            overflow = true;
            overflow_message = fmt::format("prim {} composes more than {} specs", composed_path, kMaxNodesPerPrim);
            return;
        }
        // Taken before direct arcs are added. The new children arrive already expanded, so just
        // those carried down from the parent prim are expanded here; going over all of them would
        // add arcs twice.
        const std::size_t existing = tree.children.size();
        add_direct_arcs(tree, index_root, chain, composed_path);
        // add_direct_arcs has removed its own entry, so the node goes back on the chain for its
        // ancestral children.
        chain.push_back(&tree.node);
        for (std::size_t i = 0; i < existing; ++i) expand(tree.children[i], index_root, chain, composed_path);
        chain.pop_back();
        sort_arcs(tree);
    }

    // The sort has to be stable: arcs equal in kind and origin keep their authored order. For
    // example, payload, ancestral reference, direct reference becomes direct reference, ancestral
    // reference, payload.
    static void sort_arcs(TreeNode& tree) {
        std::stable_sort(tree.children.begin(), tree.children.end(), [](const TreeNode& a, const TreeNode& b) {
            if (a.arc != b.arc) return a.arc < b.arc;
            return !a.ancestral && b.ancestral;
        });
    }

    // Expands a prim's index; inherits and specializes authored across arcs
    // add, at the root, the class of the same path in the root layer stack.
    void expand_index(TreeNode& tree, const std::string& path) {
        std::vector<const PrimNode*> chain;
        // The two lists are scratch space shared with add_direct_arcs, so leftovers from another
        // prim must go before expansion starts.
        implied_inherits.clear();
        implied_specializes.clear();
        expand(tree, tree, chain, path);
        if (implied_inherits.empty() && implied_specializes.empty()) return;
        // The finds are moved out first, because expanding an implied class below can add to the
        // member lists again. Those later finds are discarded at the end, so there is a single
        // round of implied classes.
        std::vector<std::pair<std::string, Arc>> implied;
        for (std::string& target : implied_inherits) implied.emplace_back(std::move(target), kInherit);
        for (std::string& target : implied_specializes) implied.emplace_back(std::move(target), kSpecialize);
        implied_inherits.clear();
        implied_specializes.clear();
        for (const auto& entry : implied) {
            // Named, not a structured binding: clang 14 cannot capture those.
            const std::string& target = entry.first;
            const Arc arc = entry.second;
            // Looks at direct children of the index root only. A class the prim already inherits
            // itself is not added a second time.
            const bool present = std::any_of(tree.children.begin(), tree.children.end(), [&](const TreeNode& c) {
                return c.node.stack == root_stack && c.node.path == target;
            });
            if (present || target == tree.node.path || !target.starts_with('/')) continue;
            // The implied class hangs directly off the index root, so the cycle check starts from
            // the root alone and not from the arcs that led to the class.
            chain.clear();
            chain.push_back(&tree.node);
            if (!arc_allowed(chain, root_stack, target, path)) continue;
            // The root layer stack's times are stage times, hence the identity offset.
            TreeNode node = arc_node(root_stack, target, arc, path, LayerOffset{});
            node.node.via_class = true;
            expand(node, tree, chain, path);
            tree.children.push_back(std::move(node));
        }
        implied_inherits.clear();
        implied_specializes.clear();
        sort_arcs(tree);
    }

    // The index in the node's stack of the layer that holds `spec`.
    static std::size_t layer_of(const PrimNode& node, const PrimSpec* spec) {
        // Compares addresses, so spec has to be one that specs_of returned for this very node.
        for (std::size_t i = 0; i < node.stack->layers.size(); ++i) {
            if (node.stack->layers[i]->spec_at(node.path) == spec) return i;
        }
        return 0;
    }

    // Moves a whole index one namespace level down: every node's path gains the child's name, so
    // /Asset in a referenced file becomes /Asset/Wheel. Branches with no specs anywhere are
    // pruned, but the top node is kept even when it has none.
    static TreeNode child_tree(const TreeNode& parent, const std::string& name) {
        TreeNode out;
        // Copies the stack, path maps, time offset and class mark, which hold unchanged for
        // descendants; only the path is replaced.
        out.node = parent.node;
        out.node.path = parent.node.path == "/" ? "/" + name : parent.node.path + "/" + name;
        // Namespace maps are prefix maps: descendants keep their arc's map.
        out.arc = parent.arc;
        // True for the top node as well; callers that make it the root of a new index reset it.
        out.ancestral = true;
        for (const TreeNode& child : parent.children) {
            TreeNode mapped = child_tree(child, name);
            if (tree_has_specs(mapped)) out.children.push_back(std::move(mapped));
        }
        return out;
    }

    // Pre-order, except that specializes (with what lies below them) are
    // weaker than every other arc of the prim: they follow, those nearer the
    // root first.
    static void flatten(const TreeNode& tree, std::vector<PrimNode>& out) {
        // A work list that grows while it is read: emitting one specializes branch may uncover
        // others nested inside it.
        std::vector<std::pair<std::size_t, const TreeNode*>> specializes;
        flatten_into(tree, 0, out, specializes);
        for (std::size_t next = 0; next < specializes.size(); ++next) {
            // Sorts the part not yet emitted, since the last step may have added entries. One at
            // depth 1 therefore precedes one at depth 2 even if it was met later; equal depths
            // keep the order of discovery.
            std::stable_sort(specializes.begin() + next, specializes.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // A copy on purpose: flatten_into may append to the list and move its storage while
            // both values are still in use.
            const auto [depth, node] = specializes[next];
            out.push_back(node->node);
            for (const TreeNode& child : node->children) flatten_into(child, depth + 1, out, specializes);
        }
    }

    static void flatten_into(const TreeNode& tree, std::size_t depth, std::vector<PrimNode>& out,
                             std::vector<std::pair<std::size_t, const TreeNode*>>& specializes) {
        // Puts the branch aside whole, without looking below it; flatten comes back for its
        // children. The depth test lets the tree's top node through whatever its arc.
        if (tree.arc == kSpecialize && depth > 0) {
            specializes.emplace_back(depth, &tree);
            return;
        }
        out.push_back(tree.node);
        for (const TreeNode& child : tree.children) flatten_into(child, depth + 1, out, specializes);
    }

    // Composes one prim and then its children, in pre-order. parent_tree supplies the arcs
    // inherited from the parent prim, and the name is added to parent only once the prim has been
    // composed.
    void compose(const TreeNode& parent_tree, ComposedPrim& parent, const std::string& name, std::size_t depth) {
        if (overflow) return;
        if (depth > kMaxNamespaceDepth) {
            overflow = true;
            overflow_message = fmt::format(kTooDeep, kMaxNamespaceDepth);
            return;
        }
        // The check precedes insertion, so 200000 prims fit and the next one fails the stage.
        if (prims.size() >= kMaxPrims) {
            overflow = true;
            overflow_message = fmt::format(kTooManyPrims, kMaxPrims);
            return;
        }
        const std::string path = parent.path == "/" ? "/" + name : parent.path + "/" + name;
        TreeNode tree;
        if (relocated_from.contains(path)) {
            // The parent at the new place knows nothing of the source's arcs, so the index is
            // built from the root along the source's path instead of from parent_tree.
            tree = index_at(path);
        } else {
            tree = child_tree(parent_tree, name);
            // child_tree marks its top node as ancestral, but here it is the prim itself.
            tree.ancestral = false;
            expand_index(tree, path);
        }
        if (overflow) return;
        ComposedPrim prim;
        prim.path = path;
        // The node list must be complete before the loop below, which stores pointers to its
        // elements; a later push could move them.
        flatten(tree, prim.nodes);
        std::vector<const PrimSpec*> specs;
        // Parallel to specs: whether each spec was reached through an inherit or a specialize.
        std::vector<bool> from_class;
        for (const PrimNode& node : prim.nodes) {
            for (std::size_t i = 0; i < node.stack->layers.size(); ++i) {
                const Layer* layer = node.stack->layers[i];
                if (const PrimSpec* spec = layer->spec_at(node.path)) {
                    specs.push_back(spec);
                    from_class.push_back(node.via_class);
                    // Layer times go to the stack's first and then through the node's offset to
                    // stage times.
                    prim.prim_stack.push_back({layer, node.path, &node, node.offset.after(node.stack->offsets[i])});
                }
            }
        }
        // Specs run strongest first and each flag closes its field at the first opinion. A local
        // `over` without a type above a referenced `def Xform` therefore gives a defined prim of
        // type Xform.
        bool specifier_set = false;
        bool type_set = false;
        bool active_set = false;
        for (std::size_t k = 0; k < specs.size(); ++k) {
            const PrimSpec* spec = specs[k];
            // An inherited class lends its opinions, not its abstractness.
            const bool defines =
                spec->specifier == Specifier::Def || (spec->specifier == Specifier::Class && !from_class[k]);
            if (!specifier_set && defines) {
                prim.specifier = spec->specifier;
                specifier_set = true;
            }
            if (!type_set && !spec->type_name.empty()) {
                prim.type_name = spec->type_name;
                type_set = true;
            }
            if (!active_set && spec->active) {
                prim.active = *spec->active;
                active_set = true;
            }
        }
        prim.api_schemas = compose_list<std::string>(specs, [](const PrimSpec& s) { return s.api_schemas; });
        prim.children = relocated_children(path, child_names(specs));
        parent.children.push_back(name);
        // Moving the prim moves its node list's buffer, so the prim stack's
        // node pointers stay valid in the stored prim.
        ComposedPrim& stored = prims.emplace(path, std::move(prim)).first->second;
        // Below an inactive prim nothing composes.
        if (!stored.active) return;
        // The candidate names are moved out and the list is emptied, because each compose call
        // below appends its own child as that child is composed. Looping over stored.children
        // directly would mean walking a list that changes.
        const std::vector<std::string> children = std::move(stored.children);
        stored.children.clear();
        for (const std::string& child : children) {
            // tree is still alive here and serves as the starting point of each child's index.
            compose(tree, prims.find(path)->second, child, depth + 1);
            if (overflow) return;
        }
    }

    // Children of all specs, weakest first, each once, each spec's reorder
    // applied over what is composed so far.
    static std::vector<std::string> child_names(const std::vector<const PrimSpec*>& specs) {
        // Weak [A, B] and strong [B, C] give [A, B, C]: a stronger spec adds new names at the end
        // and can move earlier ones only through its reorder.
        std::vector<std::string> out;
        // The views point into the specs' own name lists, which outlive this call, and not into
        // out, whose strings may move.
        std::unordered_set<std::string_view> seen;
        for (auto it = specs.rbegin(); it != specs.rend(); ++it) {
            for (const std::string& child : (*it)->child_names) {
                if (seen.insert(child).second) out.push_back(child);
            }
            apply_ordering(out, (*it)->child_order);
        }
        return out;
    }

    // The children without those relocated away, with those relocated here
    // after them; the root layer stack's reorders then place them.
    std::vector<std::string> relocated_children(const std::string& path, std::vector<std::string> names) const {
        if (relocated_to.empty()) return names;
        std::erase_if(
            names, [&](const std::string& n) { return relocated_to.contains(path == "/" ? "/" + n : path + "/" + n); });
        bool added = false;
        if (const auto into = relocated_into.find(path); into != relocated_into.end()) {
            for (const std::string& name : into->second) {
                // A name already among the children keeps its place and isn't listed twice.
                if (std::find(names.begin(), names.end(), name) != names.end()) continue;
                names.push_back(name);
                added = true;
            }
        }
        // child_names has already applied the reorders to the other names; they are needed again
        // only when a relocated child was appended. They run weakest to strongest, so the
        // strongest layer decides.
        if (added) {
            for (auto it = root_stack->layers.rbegin(); it != root_stack->layers.rend(); ++it) {
                if (const PrimSpec* spec = (*it)->spec_at(path)) apply_ordering(names, spec->child_order);
            }
        }
        return names;
    }

    // The prim index at a stage path, built from the root down; a relocation
    // target takes its source's ancestral arcs and its own local opinions.
    TreeNode index_at(const std::string& path) {
        TreeNode tree;
        if (path == "/") {
            tree.node.stack = root_stack;
            tree.node.path = "/";
            return tree;
        }
        // For /Rig/Arm relocated to /Rig/Tools/Arm, the tree comes from the index of /Rig, so a
        // reference there contributes its own Arm. The top node then gets the target path, so
        // local opinions are read at /Rig/Tools/Arm.
        const auto relocation = relocated_from.find(path);
        // The insert fails when this target is already being built further up the call chain. The
        // path is then treated as an ordinary one and the cycle is reported, which ends the
        // recursion.
        if (relocation != relocated_from.end() && resolving.insert(path).second) {
            const std::string source = relocation->second;
            auto [source_parent, source_name] = split_path(source);
            tree = child_tree(index_at(source_parent), source_name);
            tree.node.path = path;
            resolving.erase(path);
        } else {
            if (relocation != relocated_from.end()) report(kArcCycle, fmt::format("relocation cycle through {}", path));
            auto [parent, name] = split_path(path);
            tree = child_tree(index_at(parent), name);
        }
        tree.ancestral = false;
        expand_index(tree, path);
        return tree;
    }

    // Reads the root layer stack's relocates (stronger layers first) and
    // keeps those that move a prim brought in by an arc elsewhere.
    void read_relocates() {
        std::vector<std::pair<std::string, std::string>> kept;
        for (const Layer* layer : root_stack->layers) {
            std::vector<std::pair<std::string, std::string>> authored = layer->relocates;
            collect_prim_relocates(layer->pseudo_root, "/", authored);
            for (const auto& [source, target] : authored) {
                // Counts slashes, so /A/B has depth 2. The limit matters because index_at recurses
                // once per level on these paths before compose gets to check any depth.
                const auto depth = [](const std::string& p) {
                    return std::size_t(std::count(p.begin(), p.end(), '/'));
                };
                if (!is_prim_path(source) || !is_prim_path(target) || depth(source) > kMaxNamespaceDepth ||
                    depth(target) > kMaxNamespaceDepth) {
                    report(kInvalidPrimPath,
                           fmt::format("invalid relocation {} to {} in {}", source, target, layer->identifier));
                    continue;
                }
                if (relocated_to.contains(source)) continue;  // a stronger layer relocates it
                std::string why;
                // The reasons are tried in order and the first that applies is reported. Once /A/B
                // to /A/C is accepted, /A/C to /A/D is refused as a chain.
                if (split_path(source).first == "/") {
                    why = "a root prim cannot be relocated";
                } else if (source == target || under(target, source) || under(source, target)) {
                    why = "a prim cannot be relocated into its own namespace";
                } else if (relocated_from.contains(target) || relocated_to.contains(target) ||
                           relocated_from.contains(source)) {
                    why = "relocations cannot share or chain their paths";
                }
                if (!why.empty()) {
                    report(kProhibitedRelocationSource, fmt::format("relocation {} to {}: {}", source, target, why));
                    continue;
                }
                // Exactly 10000 relocations are accepted; one more fails the whole stage rather
                // than being skipped.
                if (kept.size() == kMaxRelocates) {
                    overflow = true;
                    overflow_message = fmt::format(kTooManyRelocates, kMaxRelocates);
                    return;
                }
                relocated_to.emplace(source, target);
                relocated_from.emplace(target, source);
                kept.emplace_back(source, target);
            }
        }
        // A second pass, because index_at consults the relocation maps and so needs the accepted
        // set in place. A refused relocation is removed at once, so the checks after it no longer
        // see it.
        for (const auto& [source, target] : kept) {
            const TreeNode index = index_at(source);
            bool from_arc = false;
            // Children of the index root stand for arcs, so one with specs proves that an arc
            // brought the prim in. Local opinions at the source do not count.
            for (const TreeNode& child : index.children) from_arc = from_arc || tree_has_specs(child);
            if (!from_arc) {
                report(kProhibitedRelocationSource,
                       fmt::format("relocation source {} is not brought in by a composition arc", source));
                relocated_to.erase(source);
                relocated_from.erase(target);
                continue;
            }
            // Reported only; the relocation still holds, and the source's local opinions drop out
            // because its index takes the target's path.
            if (!specs_of(index.node).empty())
                report(kProhibitedRelocationSource,
                       fmt::format("opinions at relocation source {} are ignored", source));
        }
        // Built last, from the survivors. The map is ordered by target path, so names relocated
        // under one parent are listed in that order.
        for (const auto& [target, source] : relocated_from) {
            auto [parent, name] = split_path(target);
            relocated_into[parent].push_back(name);
        }
    }

    // Relocates authored on prims (paths relative to the prim), made absolute.
    static void collect_prim_relocates(const PrimSpec& spec, const std::string& path,
                                       std::vector<std::pair<std::string, std::string>>& out) {
        // A prim's own relocates come before those of its descendants, which matters because
        // read_relocates keeps the first entry for a source.
        for (const auto& [source, target] : spec.relocates)
            out.emplace_back(absolute_target(path, source), absolute_target(path, target));
        for (const std::string& name : spec.child_names) {
            // A listed name without a spec in this layer is passed over.
            const auto child = spec.children.find(name);
            if (child != spec.children.end())
                collect_prim_relocates(*child->second, path == "/" ? "/" + name : path + "/" + name, out);
        }
    }

    // A stage path after the relocates: a path at or under a source moves
    // under its target, the nearest source deciding.
    std::string relocate(std::string path) const {
        if (relocated_to.empty()) return path;
        // A moved path may land under another source, so the search repeats. The number of passes
        // is bounded by the number of relocations, so the loop ends even if the moves lead back to
        // each other.
        for (std::size_t pass = 0; pass <= relocated_to.size(); ++pass) {
            auto match = relocated_to.end();
            // Tries the longest prefix first and cuts at the last slash or dot each time:
            // /A/B/C.x, /A/B/C, /A/B, /A. The first hit is thus the nearest source.
            for (std::size_t end = path.size(); end > 1;) {
                match = relocated_to.find(std::string_view(path).substr(0, end));
                if (match != relocated_to.end()) break;
                const std::size_t cut = path.find_last_of("/.", end - 1);
                if (cut == std::string::npos || cut == 0) break;
                end = cut;
            }
            if (match == relocated_to.end()) break;
            // Only the matched prefix is replaced: with /A/B moved to /A/D, /A/B/C.x becomes
            // /A/D/C.x.
            path = match->second + path.substr(match->first.size());
        }
        return path;
    }

    // Applies each map to the result of the one before. In a red variant of /Car placed at
    // /World/Car1, /Car{color=red}/Wheel becomes /Car/Wheel and then /World/Car1/Wheel. A prefix
    // must end at a path element, so /Carpet is not under /Car; a path that no map covers is
    // returned unchanged.
    static std::string map_path(const PrimNode& node, std::string path) {
        for (const auto& [from, to] : node.path_maps) {
            if (path == from) {
                path = to;
            } else if (path.size() > from.size() && path.compare(0, from.size(), from) == 0 &&
                       (path[from.size()] == '/' || path[from.size()] == '.' || from == "/")) {
                path = to + path.substr(from == "/" ? 0 : from.size());
            }
        }
        return path;
    }

    void compose_all() {
        pseudo_root.path = "/";
        pseudo_root.specifier = Specifier::Def;
        // Must run before any children are listed, since relocated_children and compose both
        // consult the maps it fills.
        read_relocates();
        if (overflow) return;
        TreeNode root;
        root.node.stack = root_stack;
        root.node.path = "/";
        pseudo_root.children = relocated_children("/", child_names(specs_of(root.node)));
        // Same pattern as in compose: the names are taken out and the list is refilled as each
        // root prim is composed.
        const std::vector<std::string> children = std::move(pseudo_root.children);
        pseudo_root.children.clear();
        for (const std::string& child : children) {
            compose(root, pseudo_root, child, 1);
            if (overflow) return;
        }
    }
};

std::string CompositionError::debug() const { return fmt::format("CompositionError {{ kind: {}, message: {:?} }}", kind, message); }

ComposedStage::ComposedStage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ComposedStage::~ComposedStage() = default;

std::string ComposedStage::anchor_asset(const std::string& layer_identifier, const std::string& asset) {
    const fs::path p(asset);
    // Even a bare file name is resolved against the layer's directory, with no search path. With
    // the layer /a/b/root.usda, `../c/x.usda` gives /a/c/x.usda. Normalizing lets different
    // spellings of one path share an entry in the layer and stack maps.
    if (p.is_absolute() || layer_identifier.empty()) return p.lexically_normal().string();
    return (fs::path(layer_identifier).parent_path() / p).lexically_normal().string();
}

Result<std::shared_ptr<ComposedStage>> ComposedStage::open(const fs::path& root_file) {
    auto impl = std::make_unique<Impl>();
    // Created before composition, with no Impl yet, so that the error list already has its final
    // address when Impl starts to write to it.
    std::shared_ptr<ComposedStage> stage(new ComposedStage(nullptr));
    impl->errors = &stage->errors_;
    Result<void> root_failure;
    impl->root_stack = impl->stack_for(root_file.string(), &root_failure);
    // Only an unreadable root file is fatal. A sub-layer or arc target that fails is left out and
    // recorded as a composition error.
    if (!impl->root_stack) return velor_utils::error(root_failure.error());
    impl->compose_all();
    if (impl->overflow) return fail(impl->overflow_message);
    // Handed over last, so a stage returned to the caller has been composed in full.
    stage->impl_ = std::move(impl);
    return stage;
}

Result<std::shared_ptr<ComposedStage>> ComposedStage::open_text(std::string_view text, const std::string& identifier) {
    auto layer = usda::read_layer(text, identifier);
    if (!layer) return velor_utils::error(layer.error());
    auto impl = std::make_unique<Impl>();
    std::shared_ptr<ComposedStage> stage(new ComposedStage(nullptr));
    impl->errors = &stage->errors_;
    // Registered under its identifier before the stack is built, so load finds it in the map and
    // reads no file for it. Sub-layers and arcs are still read from disk, relative to the
    // identifier.
    impl->layers.emplace(identifier, std::make_unique<Layer>(std::move(*layer)));
    impl->root_stack = impl->stack_for(identifier);
    impl->compose_all();
    if (impl->overflow) return fail(impl->overflow_message);
    stage->impl_ = std::move(impl);
    return stage;
}

const Layer& ComposedStage::root_layer() const { return *impl_->root_stack->layers.front(); }
const std::string& ComposedStage::root_identifier() const { return impl_->root_stack->identifier; }
const ComposedPrim& ComposedStage::pseudo_root() const { return impl_->pseudo_root; }

const ComposedPrim* ComposedStage::prim(std::string_view path) const {
    // The pseudo-root is kept outside the prim map and needs its own case. Otherwise null means
    // that no prim was composed at the path.
    if (path == "/") return &impl_->pseudo_root;
    const auto it = impl_->prims.find(path);
    return it == impl_->prims.end() ? nullptr : &it->second;
}

const Layer* ComposedStage::layer(std::string_view identifier) const {
    const auto it = impl_->layers.find(identifier);
    // Null covers both a layer that was not requested during composition and one that could not be
    // read.
    return it == impl_->layers.end() ? nullptr : it->second.get();
}

// Keeps the strongest-first order of the prim stack. The property pointers refer into layers owned
// by the stage and do not outlive it.
std::vector<PropertyOpinion> ComposedStage::property_stack(const ComposedPrim& prim, std::string_view name) const {
    std::vector<PropertyOpinion> out;
    for (const SpecRef& ref : prim.prim_stack) {
        const PrimSpec* spec = ref.layer->spec_at(ref.path);
        if (!spec) continue;
        const auto it = spec->properties.find(std::string(name));
        if (it != spec->properties.end()) out.push_back({ref, &it->second});
    }
    return out;
}

std::vector<std::string> ComposedStage::property_names(const ComposedPrim& prim) const {
    std::vector<std::string> out;
    // Goes from weakest to strongest like child_names, so the strongest spec's property order is
    // applied last.
    for (auto it = prim.prim_stack.rbegin(); it != prim.prim_stack.rend(); ++it) {
        const PrimSpec* spec = it->layer->spec_at(it->path);
        if (!spec) continue;
        for (const std::string& name : spec->property_names) {
            if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        }
        apply_ordering(out, spec->property_order);
    }
    return out;
}

std::optional<PropertyOpinion> ComposedStage::default_opinion(const ComposedPrim& prim, std::string_view name) const {
    for (const PropertyOpinion& op : property_stack(prim, name)) {
        // Opinions without a default, such as ones with only time samples or targets, are passed
        // over. A value block does count as a default and ends the search.
        if (op.property->default_value) return op;
    }
    return std::nullopt;
}

namespace {

// Timecode values are times: layer offsets map them too.
void map_timecodes(Value& value, const LayerOffset& offset) {
    if (value.kind == ValueKind::TimeCode || value.kind == ValueKind::TimeCodeVec)
        for (double& t : value.reals) t = offset.apply(t);
}

}  // namespace

std::optional<Value> ComposedStage::default_value(const ComposedPrim& prim, std::string_view name) const {
    auto op = default_opinion(prim, name);
    // A block as the strongest default hides weaker values, so the result is empty rather than the
    // next value down.
    if (!op || op->property->default_value->kind == ValueKind::ValueBlock) return std::nullopt;
    // Copied before its times are mapped: the spec is shared, and another prim may reach the same
    // one with a different offset.
    Value value = *op->property->default_value;
    map_timecodes(value, op->spec.offset);
    return value;
}

std::optional<std::string> ComposedStage::type_name(const ComposedPrim& prim, std::string_view name) const {
    for (const PropertyOpinion& op : property_stack(prim, name)) {
        // Taken on its own, so the type may come from a weaker opinion than the one that supplies
        // the value.
        if (!op.property->type_name.empty()) return op.property->type_name;
    }
    return std::nullopt;
}

std::vector<TimeSample> ComposedStage::time_samples(const ComposedPrim& prim, std::string_view name) const {
    for (const PropertyOpinion& op : property_stack(prim, name)) {
        // The strongest opinion with samples supplies all of them; samples from weaker opinions
        // are not merged in.
        if (!op.property->time_samples) continue;
        std::vector<TimeSample> samples = *op.property->time_samples;
        for (TimeSample& sample : samples) {
            sample.time = op.spec.offset.apply(sample.time);
            map_timecodes(sample.value, op.spec.offset);
        }
        // A negative scale reverses the layer's times.
        std::stable_sort(samples.begin(), samples.end(),
                         [](const TimeSample& a, const TimeSample& b) { return a.time < b.time; });
        return samples;
    }
    return {};
}

std::vector<std::string> ComposedStage::targets(const ComposedPrim& prim, std::string_view name) const {
    std::vector<std::string> out;
    const std::vector<PropertyOpinion> stack = property_stack(prim, name);
    // Runs from weakest to strongest, each opinion editing the list composed so far.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        ListOp<std::string> op = it->property->targets;
        // Every path is brought to its final stage form before the lists are combined, so a delete
        // in one file can match a target added in another. For a spec at /Car/Body with /Car
        // placed at /World/Car1, `../Wheel` becomes /Car/Wheel, then /World/Car1/Wheel, and then
        // follows any relocation.
        auto map_all = [&](std::vector<std::string>& list) {
            for (std::string& t : list)
                t = impl_->relocate(Impl::map_path(*it->spec.node, absolute_target(it->spec.path, t)));
        };
        if (op.explicit_items) map_all(*op.explicit_items);
        map_all(op.added);
        map_all(op.prepended);
        map_all(op.appended);
        map_all(op.deleted);
        map_all(op.ordered);
        out = op.apply_over(std::move(out));
    }
    return out;
}

std::optional<Value> ComposedStage::property_metadata(const ComposedPrim& prim, std::string_view name,
                                                      std::string_view field) const {
    // The strongest opinion that authors the field decides it whole; a dictionary is not merged
    // with weaker ones.
    for (const PropertyOpinion& op : property_stack(prim, name)) {
        const auto it = op.property->metadata.find(std::string(field));
        if (it != op.property->metadata.end()) return it->second;
    }
    return std::nullopt;
}

}  // namespace korvane_usd_scene
