#include "common_compiler/mesh/collada_materials.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

namespace common_compiler::mesh::collada {

namespace {

// A <diffuse> anywhere in the effect's techniques; <extra> belongs to other tools.
bool has_diffuse(const pugi::xml_node& effect) {
    std::vector<pugi::xml_node> pending{effect};
    while (!pending.empty()) {
        const pugi::xml_node node = pending.back();
        pending.pop_back();
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            const std::string_view name = child.name();
            if (name == "diffuse") return true;
            if (name != "extra") pending.push_back(child);
        }
    }
    return false;
}

}  // namespace

std::unordered_set<std::string> materials_with_diffuse(std::span<const uint8_t> text) {
    // Parsed as the checks and the Collada reader parse it: up to its first NUL.
    pugi::xml_document document;
    const size_t length = size_t(std::find(text.begin(), text.end(), uint8_t(0)) - text.begin());
    if (!document.load_buffer(text.data(), length, pugi::parse_full, pugi::encoding_utf8)) return {};
    const pugi::xml_node root = document.document_element();

    std::unordered_set<std::string> effects;
    for (const pugi::xml_node& library : root.children("library_effects")) {
        for (const pugi::xml_node& effect : library.children("effect")) {
            if (has_diffuse(effect)) effects.insert(effect.attribute("id").value());
        }
    }
    std::unordered_set<std::string> materials;
    std::unordered_map<std::string, unsigned> repeats;  // by name: how often it came again
    for (const pugi::xml_node& library : root.children("library_materials")) {
        for (const pugi::xml_node& material : library.children("material")) {
            // The reader tells a repeated name apart by its repeat count: "steel", "steel 1", "steel 2".
            std::string name = material.attribute("name").value();
            if (!name.empty()) {
                const auto [entry, first] = repeats.try_emplace(name, 0);
                if (!first) name = fmt::format("{} {}", name, ++entry->second);
            } else {
                name = material.attribute("id").value();
            }
            const std::string_view url = material.child("instance_effect").attribute("url").value();
            if (!url.empty() && url.front() == '#' && effects.contains(std::string(url.substr(1)))) {
                materials.insert(std::move(name));
            }
        }
    }
    return materials;
}

}  // namespace common_compiler::mesh::collada
