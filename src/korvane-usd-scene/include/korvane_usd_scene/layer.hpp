#pragma once
// One layer as its text declares it: prim specs with their metadata,
// properties and variant sets, before any composition. Paths inside a layer
// are absolute ("/World/arm"); a variant's contents sit under the segment
// "name{set=variant}".

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane_usd_scene/value.hpp"

namespace korvane_usd_scene {

enum class Specifier : std::uint8_t { Def, Over, Class };

// Reorders `items` by `order`: each listed item that is present moves, in
// the listed order, together with the unlisted items that follow it; the
// unlisted items before the first listed one stay in front.
template <class T>
void apply_ordering(std::vector<T>& items, const std::vector<T>& order) {
    auto listed = [&](const T& item) { return std::find(order.begin(), order.end(), item) != order.end(); };
    if (order.empty() || std::none_of(items.begin(), items.end(), listed)) return;
    std::vector<T> out;
    out.reserve(items.size());
    std::size_t first = 0;
    while (!listed(items[first])) out.push_back(std::move(items[first++]));
    std::vector<bool> taken(items.size(), false);
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (std::find(order.begin(), order.begin() + k, order[k]) != order.begin() + k) continue;
        std::size_t i = first;
        while (i < items.size() && (taken[i] || !(items[i] == order[k]))) ++i;
        if (i == items.size()) continue;
        do {
            taken[i] = true;
            out.push_back(std::move(items[i]));
        } while (++i < items.size() && !taken[i] && !listed(items[i]));
    }
    items = std::move(out);
}

// A list-op opinion: an explicit list replaces weaker opinions; otherwise,
// in this order, the deleted items leave, added ones join at the end unless
// present, prepended ones move to the front, appended ones to the back, and
// the reorder list arranges what is there.
template <class T>
struct ListOp {
    std::optional<std::vector<T>> explicit_items;
    std::vector<T> added;
    std::vector<T> prepended;
    std::vector<T> appended;
    std::vector<T> deleted;
    std::vector<T> ordered;

    bool authored() const {
        return explicit_items || !added.empty() || !prepended.empty() || !appended.empty() || !deleted.empty() ||
               !ordered.empty();
    }

    // This opinion applied over the weaker result.
    std::vector<T> apply_over(std::vector<T> weaker) const {
        if (explicit_items) return unique(*explicit_items);
        std::vector<T> out = std::move(weaker);
        std::erase_if(out, [&](const T& item) { return contains(deleted, item); });
        for (const T& item : added) if (!contains(out, item)) out.push_back(item);
        if (!prepended.empty()) {
            std::vector<T> front = unique(prepended);
            std::erase_if(out, [&](const T& item) { return contains(front, item); });
            out.insert(out.begin(), front.begin(), front.end());
        }
        if (!appended.empty()) {
            const std::vector<T> back = unique(appended);
            std::erase_if(out, [&](const T& item) { return contains(back, item); });
            out.insert(out.end(), back.begin(), back.end());
        }
        apply_ordering(out, ordered);
        return out;
    }

private:
    static bool contains(const std::vector<T>& list, const T& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    }
    static std::vector<T> unique(const std::vector<T>& list) {
        std::vector<T> out;
        for (const T& item : list) if (!contains(out, item)) out.push_back(item);
        return out;
    }
};

// A time mapping of a sub-layer or arc: t ↦ t × scale + offset.
struct LayerOffset {
    double offset = 0;
    double scale = 1;

    double apply(double t) const { return t * scale + offset; }
    // This mapping after `inner`: t ↦ this(inner(t)).
    LayerOffset after(const LayerOffset& inner) const { return {inner.offset * scale + offset, inner.scale * scale}; }
    bool operator==(const LayerOffset&) const = default;
};

// A reference or payload: an asset (empty: this layer stack) and a prim path
// (empty: the target layer's default prim).
struct Reference {
    std::string asset;
    std::string prim_path;
    LayerOffset offset;  // as authored on the arc
    // The authoring layer's own offset in its stack; set by composition, not
    // part of the arc's identity.
    LayerOffset layer_offset;
    bool operator==(const Reference& o) const {
        return asset == o.asset && prim_path == o.prim_path && offset == o.offset;
    }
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
    // source → target, relative to this prim or absolute (prim metadata "relocates")
    std::vector<std::pair<std::string, std::string>> relocates;
    std::vector<std::string> child_names;  // in authored order
    std::vector<std::string> child_order;  // "reorder nameChildren"
    std::map<std::string, std::unique_ptr<PrimSpec>> children;
    std::vector<std::string> property_names;  // in authored order
    std::vector<std::string> property_order;  // "reorder properties"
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
    std::vector<LayerOffset> sublayer_offsets;  // one per sub-layer
    std::optional<double> time_codes_per_second;
    std::optional<double> frames_per_second;
    // source → target prim paths, as authored (layer metadata "relocates")
    std::vector<std::pair<std::string, std::string>> relocates;
    PrimSpec pseudo_root;

    // The prim description at a layer path ("/A/B", "/A{v=x}/B"), or null.
    const PrimSpec* spec_at(std::string_view path) const;
};

}  // namespace korvane_usd_scene
