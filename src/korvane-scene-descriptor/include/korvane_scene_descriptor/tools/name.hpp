#pragma once
// Renaming by kind: every renamable record gives one affix to its own name and
// to every name it refers to, so that a renamed World keeps its references.
// Each record type provides
//   void modify_name_with_kind(T&, NameKind, std::string_view affix, bool skip_assets)
// next to it; skip_assets leaves asset names and references to assets alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane_scene_descriptor {

enum class NameKind : std::uint8_t {
    Prefix = 0,
    Suffix = 1,
};

}  // namespace korvane_scene_descriptor

namespace korvane_scene_descriptor::tools::name {

// Prefix: affix then name; Suffix: name then affix; nothing between them.
inline void affix_name(std::string& name, NameKind kind, std::string_view affix) {
    if (kind == NameKind::Prefix) {
        name.insert(0, affix);
    } else {
        name.append(affix);
    }
}

// An absent name stays absent.
inline void affix_name(std::optional<std::string>& name, NameKind kind, std::string_view affix) {
    if (name) affix_name(*name, kind, affix);
}

}  // namespace korvane_scene_descriptor::tools::name
