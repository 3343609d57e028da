#pragma once
// One layer as its text declares it: prim specs with their metadata,
// properties and variant sets, before any composition. Paths inside a layer
// are absolute ("/World/arm"); a variant's contents sit under the segment
// "name{set=variant}".

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane_usd_scene/value.hpp"

namespace korvane_usd_scene {

enum class Specifier : std::uint8_t { Def, Over, Class };

// A list-op opinion: an explicit list replaces weaker opinions; otherwise the
// deleted items leave, the prepended ones go first and the appended ones last.
template <class T>
struct ListOp {
    std::optional<std::vector<T>> explicit_items;
    std::vector<T> prepended;
    std::vector<T> appended;
    std::vector<T> deleted;

    bool authored() const { return explicit_items || !prepended.empty() || !appended.empty() || !deleted.empty(); }

    // This opinion applied over the weaker result.
    std::vector<T> apply_over(std::vector<T> weaker) const {
        if (explicit_items) return *explicit_items;
        std::erase_if(weaker, [&](const T& item) { return contains(deleted, item) || contains(prepended, item) ||
                                                            contains(appended, item); });
        std::vector<T> out;
        for (const T& item : prepended) if (!contains(out, item)) out.push_back(item);
        for (T& item : weaker) out.push_back(std::move(item));
        for (const T& item : appended) if (!contains(out, item)) out.push_back(item);
        return out;
    }

private:
    static bool contains(const std::vector<T>& list, const T& item) {
        for (const T& x : list) if (x == item) return true;
        return false;
    }
};

// A reference or payload: an asset (empty: this layer stack) and a prim path
// (empty: the target layer's default prim).
struct Reference {
    std::string asset;
    std::string prim_path;
    bool operator==(const Reference&) const = default;
};

struct TimeSample {
    double time;
    Value value;
};

struct PropertySpec {
    bool relationship = false;
    std::string type_name;  // as declared ("float3", "uint64[]"); empty for relationships
    std::optional<Value> default_value;  // a ValueBlock when authored as None
    std::optional<std::vector<TimeSample>> time_samples;
    ListOp<std::string> targets;  // relationship targets, or attribute connections
    std::map<std::string, Value> metadata;  // bindMaterialAs, interpolation, ...
};

struct PrimSpec {
    Specifier specifier = Specifier::Over;
    std::string type_name;
    std::optional<bool> active;
    ListOp<std::string> api_schemas;
    ListOp<Reference> references;
    ListOp<Reference> payloads;
    ListOp<std::string> inherits;
    ListOp<std::string> specializes;
    std::map<std::string, std::string> variant_selections;
    std::vector<std::string> child_names;  // in authored order
    std::map<std::string, std::unique_ptr<PrimSpec>> children;
    std::vector<std::string> property_names;  // in authored order
    std::map<std::string, PropertySpec> properties;
    // variant set → variant → the variant's own prim spec
    std::map<std::string, std::map<std::string, std::unique_ptr<PrimSpec>>> variant_sets;
};

struct Layer {
    std::string identifier;  // the file path it was read from, or a given name
    std::optional<Value> default_prim;
    std::optional<Value> up_axis;
    std::optional<Value> meters_per_unit;
    std::vector<std::string> sublayers;  // strongest first
    PrimSpec pseudo_root;

    // The prim description at a layer path ("/A/B", "/A{v=x}/B"), or null.
    const PrimSpec* spec_at(std::string_view path) const;
};

}  // namespace korvane_usd_scene
