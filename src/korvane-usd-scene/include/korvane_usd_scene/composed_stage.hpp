#pragma once
// The stage reader: layers read from USDA text and composed into prims.
// Composition covers sub-layers, references and payloads (always loaded),
// inherits, specializes (weaker than all other arcs of the prim; both also
// take the stage's own opinions on classes that referenced assets name),
// variant selections, def/over/class, `active`, list ops (with add and
// reorder) on apiSchemas, references, payloads, inherits, relationship
// targets and connections, reordered children and properties, layer offsets
// on sub-layers and arcs (applied to time samples and timecode values) and
// the root layer stack's relocates. Every composed prim keeps its prim stack
// (the specs that contribute to it, strongest first); properties resolve
// over it.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane_usd_scene/error.hpp"
#include "korvane_usd_scene/layer.hpp"

namespace korvane_usd_scene {

inline constexpr const char kArcCycle[] = "ArcCycle";
inline constexpr const char kUnresolvedLayer[] = "UnresolvedLayer";
inline constexpr const char kMalformedLayer[] = "MalformedLayer";
inline constexpr const char kInvalidPrimPath[] = "InvalidPrimPath";
inline constexpr const char kUnresolvedPrimPath[] = "UnresolvedPrimPath";
inline constexpr const char kMissingDefaultPrim[] = "MissingDefaultPrim";
inline constexpr const char kInvalidDefaultPrim[] = "InvalidDefaultPrim";
inline constexpr const char kInvalidExpression[] = "InvalidExpression";
inline constexpr const char kProhibitedRelocationSource[] = "ProhibitedRelocationSource";

struct CompositionError {
    std::string kind;     // one of the names above
    std::string message;  // the display text
    bool operator==(const CompositionError&) const = default;
    std::string debug() const;
};

struct LayerStack;

// One contribution to a prim: a layer stack and the path in its namespace,
// with the maps that bring its target paths into the stage's namespace
// (innermost first), and the mapping of the stack's times to stage times.
struct PrimNode {
    const LayerStack* stack = nullptr;
    std::string path;
    std::vector<std::pair<std::string, std::string>> path_maps;
    LayerOffset offset;
    bool via_class = false;  // reached through an inherit or specialize arc
};

// One spec of a prim stack or property stack.
struct SpecRef {
    const Layer* layer = nullptr;
    std::string path;  // the opinion's path in its layer
    const PrimNode* node = nullptr;
    LayerOffset offset;  // the layer's times to stage times
};

struct ComposedPrim {
    std::string path;
    std::string type_name;
    Specifier specifier = Specifier::Over;
    bool active = true;
    std::vector<std::string> api_schemas;
    std::vector<std::string> children;  // composed order
    std::vector<PrimNode> nodes;        // strongest first
    std::vector<SpecRef> prim_stack;    // strongest first
};

struct PropertyOpinion {
    SpecRef spec;
    const PropertySpec* property = nullptr;
};

class ComposedStage {
public:
    // Reads the root layer and everything it composes. A root layer that
    // cannot be read or parsed is an error; a missing or malformed layer it
    // names is a composition error and composition goes on without it.
    static Result<std::shared_ptr<ComposedStage>> open(const std::filesystem::path& root_file);
    // The same from text (the fuzz entry and tests); arcs to files resolve
    // against the folder of `identifier`.
    static Result<std::shared_ptr<ComposedStage>> open_text(std::string_view text, const std::string& identifier);

    ~ComposedStage();
    ComposedStage(const ComposedStage&) = delete;
    ComposedStage& operator=(const ComposedStage&) = delete;

    const Layer& root_layer() const;
    const std::string& root_identifier() const;
    const ComposedPrim* prim(std::string_view path) const;
    const ComposedPrim& pseudo_root() const;
    const std::vector<CompositionError>& errors() const { return errors_; }
    const Layer* layer(std::string_view identifier) const;

    // The property's opinions, strongest first.
    std::vector<PropertyOpinion> property_stack(const ComposedPrim& prim, std::string_view name) const;
    // Property names of the prim in composed order.
    std::vector<std::string> property_names(const ComposedPrim& prim) const;
    // The composed default value (a blocked value reads as none); timecode
    // values in stage time.
    std::optional<Value> default_value(const ComposedPrim& prim, std::string_view name) const;
    // The strongest opinion that authors a default, with its layer.
    std::optional<PropertyOpinion> default_opinion(const ComposedPrim& prim, std::string_view name) const;
    std::optional<std::string> type_name(const ComposedPrim& prim, std::string_view name) const;
    // The samples of the strongest opinion with time samples (empty: none),
    // at stage times in ascending order.
    std::vector<TimeSample> time_samples(const ComposedPrim& prim, std::string_view name) const;
    // Composed relationship targets or attribute connections, in the stage's namespace.
    std::vector<std::string> targets(const ComposedPrim& prim, std::string_view name) const;
    std::optional<Value> property_metadata(const ComposedPrim& prim, std::string_view name,
                                           std::string_view field) const;
    // An asset path authored in `layer`, anchored at that layer's folder.
    static std::string anchor_asset(const std::string& layer_identifier, const std::string& asset);

private:
    struct Impl;
    explicit ComposedStage(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::vector<CompositionError> errors_;
};

}  // namespace korvane_usd_scene
