/*
 * Finds a spec within one layer by walking an absolute path down from the pseudo root, one "/"
 * segment at a time: first into the named child, then through each variant selection in braces.
 * The first step without a match ends the walk with null.
 */
#include "korvane_usd_scene/layer.hpp"

namespace korvane_usd_scene {

const PrimSpec* Layer::spec_at(std::string_view path) const {
    if (path.empty() || path.front() != '/') return nullptr;
    const PrimSpec* spec = &pseudo_root;
    // For "/" alone the loop never runs and the pseudo root itself is returned.
    std::size_t pos = 1;
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(pos, end - pos);
        // For "/A/" pos becomes 3, the path's size, so the walk ends at A.
        pos = end + 1;
        // "name{set=variant}{set2=variant2}": the child, then its variants.
        const std::size_t brace = segment.find('{');
        const std::string_view name = segment.substr(0, brace);
        if (name.empty()) return nullptr;
        const auto child = spec->children.find(std::string(name));
        if (child == spec->children.end()) return nullptr;
        spec = child->second.get();
        std::string_view rest = brace == std::string_view::npos ? std::string_view() : segment.substr(brace);
        while (!rest.empty()) {
            const std::size_t close = rest.find('}');
            const std::size_t eq = rest.find('=');
            if (rest.front() != '{' || close == std::string_view::npos || eq == std::string_view::npos || eq > close)
                return nullptr;
            // In "{v=x}" eq is 2 and close is 4, giving set "v" and variant "x".
            const auto set = spec->variant_sets.find(std::string(rest.substr(1, eq - 1)));
            if (set == spec->variant_sets.end()) return nullptr;
            const auto variant = set->second.find(std::string(rest.substr(eq + 1, close - eq - 1)));
            if (variant == set->second.end()) return nullptr;
            spec = variant->second.get();
            rest.remove_prefix(close + 1);
        }
    }
    return spec;
}

}  // namespace korvane_usd_scene
