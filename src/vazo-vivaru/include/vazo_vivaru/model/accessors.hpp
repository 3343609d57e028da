#pragma once
// Values with the format's defaults filled in, as the importer reads them.

#include <array>
#include <optional>
#include <vector>

#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/model/mujoco.hpp"
#include "velor_utils/result.hpp"

namespace vazo_vivaru::model {

// Sizes completed to three values (0 for geoms, 0.005 for sites); values
// beyond three are not read.
std::array<float, 3> geom_size(const Geom& geom);
std::array<float, 3> site_size(const Site& site);

// <option> contact parameters: none when not given; otherwise the defaults
// (0.02 1; 0.9 0.95 0.001 0.5 2; 1 0.005 0.0001) overwritten from the front.
std::optional<std::array<float, 2>> o_solref(const MjcfOption& option);
std::optional<std::array<float, 5>> o_solimp(const MjcfOption& option);
std::optional<std::array<float, 3>> o_friction(const MjcfOption& option);

// A general actuator's gear (default 1 0 0 0 0 0) and dynprm (default 1 and
// ten zeros): the given values, completed from the default when shorter.
std::vector<float> general_gear(const General& actuator);
std::vector<float> general_dynprm(const General& actuator);

inline constexpr const char kInvalidFile[] = "invalid file {}";

// Asset names: a mesh is named after its file's stem when it has no name;
// height fields and textures take their name, else their file's stem, else
// "". A file without a stem (empty, "..", a root) fails with "invalid file {}".
velor_utils::Result<std::string, error::ParseError> mesh_file_stem(const Mesh& mesh);
velor_utils::Result<std::string, error::ParseError> hfield_name(const HField& hfield);
velor_utils::Result<std::string, error::ParseError> texture_name(const Texture& texture);

// A mesh's inline data read as numbers (white space of any kind separates
// items); an unset list is empty.
velor_utils::Result<std::vector<float>, error::ParseError> parse_vertex(const Mesh& mesh);
velor_utils::Result<std::vector<float>, error::ParseError> parse_normal(const Mesh& mesh);
velor_utils::Result<std::vector<float>, error::ParseError> parse_texcoord(const Mesh& mesh);
velor_utils::Result<std::vector<uint32_t>, error::ParseError> parse_face(const Mesh& mesh);

}  // namespace vazo_vivaru::model
