#pragma once
// A value as written, before its declared type gives it a kind.

#include <string>
#include <string_view>
#include <vector>

#include "korvane_usd_scene/layer.hpp"
#include "korvane_usd_scene/value.hpp"

namespace korvane_usd_scene::usda {

struct Raw {
    enum class Tag : std::uint8_t { Number, String, Ident, Asset, Path, Tuple, List, Dict, Reference };
    Tag tag = Tag::Ident;
    std::string text;        // numbers as written; an asset of a reference
    std::string path;        // the prim path of a reference
    std::vector<Raw> items;  // tuple, list, dictionary values (keys in `keys`)
    std::vector<std::string> keys;
    std::vector<bool> key_paths;  // per key: written as a path
    LayerOffset offset;  // the "(offset = …; scale = …)" of an asset or reference
};

// The value of a raw text under a declared type name ("float3", "uint64[]");
// an empty result with a message when it does not fit.
struct TypedValue {
    bool ok = false;
    Value value;
    std::string message;
};
TypedValue typed_value(const Raw& raw, std::string_view type_name);
bool known_type_name(std::string_view type_name);

// A number written in the text, as a double.
bool raw_real(const Raw& raw, double& out);

}  // namespace korvane_usd_scene::usda
