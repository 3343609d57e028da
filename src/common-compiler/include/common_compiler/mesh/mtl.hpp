#pragma once
// MTL material libraries: the statements of each material as written, and
// their conversion into physically based scene-descriptor materials with the
// texture files they name.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane_scene_descriptor/mesh.hpp"
#include "korvane_scene_descriptor/visuals/material.hpp"
#include "korvane_scene_descriptor/visuals/texture.hpp"
#include "velor_utils/result.hpp"

namespace common_compiler::mesh::obj {

using Vec3f = korvane_scene_descriptor::Vec3;
using korvane_scene_descriptor::visuals::ColorSpace;
using korvane_scene_descriptor::visuals::Material;
using korvane_scene_descriptor::visuals::Texture;

inline constexpr const char kObjLogTarget[] = "common_compiler::mesh::obj";
inline constexpr const char kValuesClamped[] = "MTL material '{}' has values outside [0, 1]; they were clamped";

// One material of a library as written: the statements this system reads
// keep their presence; texture statements keep their text after the keyword.
struct ReaderMaterial {
    std::string name;
    std::optional<Vec3f> kd, ks, ke;
    std::optional<float> ns, d, ni;
    std::optional<std::string> map_kd, bump;
    std::map<std::string, std::string> extra;  // every other statement: keyword -> its text
};

struct MtlLibrary {
    std::vector<ReaderMaterial> materials;
    std::map<std::string, int> index_by_name;  // first definition of a name
};

// Fails (without a message of its own) on a malformed number statement.
velor_utils::Result<MtlLibrary, std::monostate> parse_mtl(std::string_view text);

using TextureMap = std::unordered_map<std::string, Texture>;

// The key of the texture a texture statement names, registered in textures
// under that key when new. Quoted names, option flags before the file name and
// "#" comments are understood; backslashes become "/"; relative names join
// base_dir. One image used in both colour spaces gets one texture per colour
// space: the second registered carries "#srgb" or "#linear" after the path.
std::optional<std::string> add_map_texture(std::string_view statement, ColorSpace color_space,
                                           const std::filesystem::path& base_dir, TextureMap& textures);

// Never fails: values outside [0, 1] are clamped with one warning.
Material mtl_material_to_kvr(const ReaderMaterial& material, const std::filesystem::path& base_dir,
                             TextureMap& textures);

}  // namespace common_compiler::mesh::obj
