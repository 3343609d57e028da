#pragma once
// What the platform's Collada reader does not tell: whether a material's
// effect gives a diffuse entry at all. It fills a missing one with its own
// grey, which the mesh reader replaces by the grey of the material defaults.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>

namespace common_compiler::mesh::collada {

// The names of the document's materials, as the Collada reader names them
// (the material's name, else its id), whose effect holds a <diffuse> (a
// colour or a texture). `text` is the UTF-8 document the checks passed.
std::unordered_set<std::string> materials_with_diffuse(std::span<const uint8_t> text);

}  // namespace common_compiler::mesh::collada
