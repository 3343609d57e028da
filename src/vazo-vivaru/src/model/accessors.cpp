/*
 * Reads optional model attributes in a usable form: names taken from files, number lists parsed
 * from text, and short lists filled up with defaults. Fixed-size results go through leading, which
 * drops surplus numbers, while completed_list keeps a longer list whole. Bad file names and
 * unparsable lists come back as error results for the caller to handle.
 */
#include "vazo_vivaru/model/accessors.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "vazo_vivaru/utils.hpp"

namespace vazo_vivaru::model {

namespace {

template <size_t N>
std::array<float, N> leading(std::array<float, N> defaults, const std::vector<float>& given) {
    // Overwrites from the front and stops at the shorter length: {0, 0, 0} with {1, 2} gives {1,
    // 2, 0}, and a fourth number is ignored.
    for (size_t i = 0; i < given.size() && i < N; ++i) defaults[i] = given[i];
    return defaults;
}

// An absent list stays absent instead of becoming the defaults, so callers can tell "not set" from
// "set in part".
template <size_t N>
std::optional<std::array<float, N>> completed(const std::array<float, N>& defaults,
                                              const std::optional<std::vector<float>>& given) {
    if (!given) return std::nullopt;
    return leading(defaults, *given);
}

std::vector<float> completed_list(std::vector<float> defaults, const std::optional<std::vector<float>>& given) {
    if (!given) return defaults;
    if (given->size() >= defaults.size()) return *given;
    for (size_t i = 0; i < given->size(); ++i) defaults[i] = (*given)[i];
    return defaults;
}

velor_utils::Result<std::string, error::ParseError> stem_of(const std::string& file) {
    // A trailing separator is ignored: the stem of "dir/" is "dir".
    std::filesystem::path path(file);
    // filename() is empty for "dir/", so one step up is taken first. "/" has no name to fall back
    // on and ends in the error below.
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == ".." || name == ".") {
        return velor_utils::error(error::ParseError::validation(fmt::format(kInvalidFile, file)));
    }
    // Just the last extension goes: "a.tar.obj" gives "a.tar".
    return path.stem().native();
}

template <class T>
velor_utils::Result<std::vector<T>, error::ParseError> parse_list(const std::optional<std::string>& text) {
    // Absent text is an empty list, not an error.
    if (!text) return std::vector<T>{};
    return utils::parse_vec<T>(*text);
}

}  // namespace

velor_utils::Result<std::string, error::ParseError> mesh_file_stem(const Mesh& mesh) {
    // A mesh without a file is an error here, since stem_of rejects the empty string, whereas
    // hfield_name and texture_name return an empty name.
    return stem_of(mesh.file.value_or(std::string()));
}

velor_utils::Result<std::string, error::ParseError> hfield_name(const HField& hfield) {
    // A name that is set wins even when it is empty; the file is then not consulted.
    if (hfield.name) return *hfield.name;
    if (hfield.file) return stem_of(*hfield.file);
    return std::string();
}

velor_utils::Result<std::string, error::ParseError> texture_name(const Texture& texture) {
    if (texture.name) return *texture.name;
    if (texture.file) return stem_of(*texture.file);
    return std::string();
}

velor_utils::Result<std::vector<float>, error::ParseError> parse_vertex(const Mesh& mesh) {
    return parse_list<float>(mesh.vertex);
}
velor_utils::Result<std::vector<float>, error::ParseError> parse_normal(const Mesh& mesh) {
    return parse_list<float>(mesh.normal);
}
velor_utils::Result<std::vector<float>, error::ParseError> parse_texcoord(const Mesh& mesh) {
    return parse_list<float>(mesh.texcoord);
}
velor_utils::Result<std::vector<uint32_t>, error::ParseError> parse_face(const Mesh& mesh) {
    return parse_list<uint32_t>(mesh.face);
}

std::array<float, 3> geom_size(const Geom& geom) {
    return leading<3>({0, 0, 0}, geom.size.value_or(std::vector<float>{}));
}

std::array<float, 3> site_size(const Site& site) {
    return leading<3>({0.005f, 0.005f, 0.005f}, site.size.value_or(std::vector<float>{}));
}

std::optional<std::array<float, 2>> o_solref(const MjcfOption& option) {
    return completed<2>({0.02f, 1}, option.o_solref);
}

std::optional<std::array<float, 5>> o_solimp(const MjcfOption& option) {
    return completed<5>({0.9f, 0.95f, 0.001f, 0.5f, 2}, option.o_solimp);
}

std::optional<std::array<float, 3>> o_friction(const MjcfOption& option) {
    return completed<3>({1, 0.005f, 0.0001f}, option.o_friction);
}

// A gear of {2} becomes {2, 0, 0, 0, 0, 0}, while seven given numbers all come back.
std::vector<float> general_gear(const General& actuator) { return completed_list({1, 0, 0, 0, 0, 0}, actuator.gear); }

std::vector<float> general_dynprm(const General& actuator) {
    std::vector<float> defaults(11, 0.0f);
    defaults[0] = 1;
    return completed_list(std::move(defaults), actuator.dynprm);
}

}  // namespace vazo_vivaru::model
