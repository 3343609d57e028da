/*
 * Parses MTL text into reader materials and converts these into the scene's Material and Texture
 * types. parse_mtl keeps the statements close to their written form, with unrecognised keywords as
 * raw text in `extra`. mtl_material_to_kvr later interprets them, applying defaults and clamping,
 * and calls add_map_texture for each map. The texture map is passed in by the caller, so materials
 * converted with the same map share textures, and the keys returned are what materials use to
 * refer to them.
 */
#include "common_compiler/mesh/mtl.hpp"

#include <charconv>
#include <cmath>

#include "common_compiler/mesh/obj_text.hpp"
#include "common_compiler/mesh/text.hpp"
#include "velor_log/log.hpp"

namespace common_compiler::mesh::obj {

using text::is_space;
using text::trim;

using korvane_scene_descriptor::visuals::Layer;
using korvane_scene_descriptor::visuals::MaterialRole;
using TextureFile = korvane_scene_descriptor::visuals::texture_source::File;
using korvane_scene_descriptor::visuals::TextureType;

namespace {

// The whole trimmed text must be one number: "0.5" passes, "0.5x" and "" do not. std::from_chars
// takes no leading plus sign, so it is removed first. It does read "nan" and "inf", which is why
// Clamp has to deal with non-finite values.
std::optional<float> parse_number(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    float value;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Needs three numbers and ignores further words; a single unreadable component rejects the whole
// colour.
std::optional<Vec3f> parse_color(std::string_view text) {
    const auto words = split_tokens(text);
    if (words.size() < 3) return std::nullopt;
    Vec3f color;
    for (int i = 0; i < 3; ++i) {
        const auto value = parse_number(words[i]);
        if (!value) return std::nullopt;
        color[i] = *value;
    }
    return color;
}

// Clamping with the warning flag: a non-finite value takes the field's fallback.
struct Clamp {
    // Stays set once any value was out of range, so one instance per material leads to one warning
    // however many values were changed.
    bool outside = false;
    float operator()(float value, float fallback) {
        // Written as a negated range test so that NaN, which fails both comparisons, counts as
        // outside too. For example, 1.5 sets the flag and becomes 1, while NaN sets it and becomes
        // the fallback.
        if (!(value >= 0.0f && value <= 1.0f)) outside = true;
        if (!std::isfinite(value)) return fallback;
        return std::clamp(value, 0.0f, 1.0f);
    }
};

const std::string* extra(const ReaderMaterial& material, const char* key) {
    const auto found = material.extra.find(key);
    return found == material.extra.end() ? nullptr : &found->second;
}

// A missing key and an unreadable number give the same empty result, so callers fall through to
// their next source in both cases.
std::optional<float> extra_number(const ReaderMaterial& material, const char* key) {
    const std::string* text = extra(material, key);
    return text ? parse_number(*text) : std::nullopt;
}

// The file name of a texture statement: a quoted name, else the last word
// that is not an option flag.
std::optional<std::string> statement_file_name(std::string_view statement) {
    const size_t open = statement.find('"');
    const size_t comment = statement.find('#');
    // A quote counts if it opens before any '#', which lets a quoted name contain spaces or a '#'.
    // A quote that is never closed falls through to the word search.
    if (open != std::string_view::npos && (comment == std::string_view::npos || open < comment)) {
        const size_t close = statement.find('"', open + 1);
        if (close != std::string_view::npos) {
            if (close == open + 1) return std::nullopt;
            return std::string(statement.substr(open + 1, close - open - 1));
        }
    }
    // From here the text is unquoted: `-bm 0.5 wood.png # note` is cut at the '#', and the
    // backward search then yields "wood.png".
    if (comment != std::string_view::npos) statement = statement.substr(0, comment);
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < statement.size()) {
        while (at < statement.size() && std::isspace(uint8_t(statement[at]))) ++at;
        const size_t start = at;
        while (at < statement.size() && !std::isspace(uint8_t(statement[at]))) ++at;
        if (at > start) words.push_back(statement.substr(start, at - start));
    }
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
        if (word->front() != '-' && word->front() != '"') return std::string(*word);
    }
    return std::nullopt;
}

const char* color_space_suffix(ColorSpace color_space) { return color_space == ColorSpace::Srgb ? "#srgb" : "#linear"; }

}  // namespace

// One malformed colour or number fails the whole library, not just its material. Repeated
// statements within a material overwrite earlier ones.
velor_utils::Result<MtlLibrary, std::monostate> parse_mtl(std::string_view text) {
    MtlLibrary library;
    // Points into library.materials and is set again after each push_back, since growth can move
    // the elements.
    ReaderMaterial* current = nullptr;
    for (const std::string& line : logical_lines(text::lossy_utf8(text))) {
        std::string_view rest = trim(line);
        if (rest.empty() || rest.front() == '#') continue;
        const size_t space = rest.find_first_of(" \t");
        const std::string keyword(rest.substr(0, space));
        const std::string_view value = space == std::string_view::npos ? std::string_view{} : trim(rest.substr(space));
        if (keyword == "newmtl") {
            library.materials.push_back(ReaderMaterial{std::string(value), {}, {}, {}, {}, {}, {}, {}, {}, {}});
            // The index refers to the element just pushed, so this must follow the push_back.
            library.index_by_name.emplace(std::string(value), int(library.materials.size() - 1));
            current = &library.materials.back();
            continue;
        }
        // Statements before the first newmtl belong to no material and are skipped without being
        // checked.
        if (current == nullptr) continue;
        // Ka is checked like the others, so a malformed one still fails the library, but its value
        // is not stored.
        if (keyword == "Kd" || keyword == "Ks" || keyword == "Ke" || keyword == "Ka") {
            const auto color = parse_color(value);
            if (!color) return velor_utils::error(std::monostate{});
            if (keyword == "Kd") current->kd = color;
            if (keyword == "Ks") current->ks = color;
            if (keyword == "Ke") current->ke = color;
        } else if (keyword == "Ns" || keyword == "d" || keyword == "Ni") {
            const auto number = parse_number(value);
            if (!number) return velor_utils::error(std::monostate{});
            (keyword == "Ns" ? current->ns : keyword == "d" ? current->d : current->ni) = number;
        } else if (keyword == "map_Kd") {
            current->map_kd = std::string(value);
        } else if (keyword == "bump" || keyword == "map_Bump" || keyword == "map_bump") {
            current->bump = std::string(value);
        } else if (keyword == "illum" || keyword == "map_Ka" || keyword == "map_Ks" || keyword == "map_Ns" ||
                   keyword == "map_d") {
            // read by the format, not used by this system
        } else {
            current->extra[keyword] = std::string(value);
        }
    }
    return library;
}

// Registers the image named by a texture statement and returns its key, or nothing if the
// statement names no file. Backslashes become slashes before the join so that Windows-style paths
// split into directories on other platforms too. An absolute name replaces base_dir, as
// std::filesystem joins paths that way.
std::optional<std::string> add_map_texture(std::string_view statement, ColorSpace color_space,
                                           const std::filesystem::path& base_dir, TextureMap& textures) {
    auto file_name = statement_file_name(statement);
    if (!file_name) return std::nullopt;
    std::replace(file_name->begin(), file_name->end(), '\\', '/');
    const std::filesystem::path joined = base_dir / *file_name;
    std::string key = text::path_text(joined);
    std::replace(key.begin(), key.end(), '\\', '/');
    // The first use of an image takes the plain key. If "a/t.png" was added as sRGB and is then
    // needed as linear, the second entry is "a/t.png#linear"; later linear uses arrive at that
    // same key and reuse it.
    const auto existing = textures.find(key);
    if (existing != textures.end() && existing->second.color_space != color_space) {
        // The same image decoded as colour in one place and as data in another
        // needs two textures.
        key += color_space_suffix(color_space);
    }
    if (!textures.contains(key)) {
        textures.emplace(key,
                         Texture{key, TextureFile{joined.string()}, TextureType::D2, color_space, false, false, {}});
    }
    return key;
}

Material mtl_material_to_kvr(const ReaderMaterial& source, const std::filesystem::path& base_dir,
                             TextureMap& textures) {
    Material material;
    Clamp clamp;
    material.name = source.name;

    // `d` wins over `Tr`, which runs the other way: Tr 0.3 means opacity 0.7. Without either, or
    // with a non-finite value, the material is opaque.
    float opacity = 1.0f;
    if (source.d) {
        opacity = *source.d;
    } else if (const auto transparency = extra_number(source, "Tr")) {
        opacity = 1.0f - *transparency;
    }
    opacity = clamp(opacity, 1.0f);

    // Mid grey when the file gives no diffuse colour; a non-finite component becomes 0.
    const Vec3f kd = source.kd.value_or(Vec3f{0.5f, 0.5f, 0.5f});
    material.color = {clamp(kd[0], 0.0f), clamp(kd[1], 0.0f), clamp(kd[2], 0.0f), opacity};
    if (opacity < 1.0f) material.alpha_mode = korvane_scene_descriptor::visuals::alpha_mode::Blend{};
    if (source.ks) {
        material.specular_color = {clamp((*source.ks)[0], 0.0f), clamp((*source.ks)[1], 0.0f),
                                   clamp((*source.ks)[2], 0.0f), 1.0f};
    }
    if (source.ni) material.ior = *source.ni;
    if (source.ke) {
        material.emissive = {clamp((*source.ke)[0], 0.0f), clamp((*source.ke)[1], 0.0f), clamp((*source.ke)[2], 0.0f),
                             1.0f};
        material.emissive_intensity = 1.0f;
    }
    if (source.map_kd) material.texture_name = add_map_texture(*source.map_kd, ColorSpace::Srgb, base_dir, textures);

    // Adds nothing when the statement is absent or names no file, so each layer pushed has a
    // texture key.
    auto add_layer = [&](const std::string* statement, ColorSpace color_space, MaterialRole role) {
        if (statement == nullptr) return;
        if (auto key = add_map_texture(*statement, color_space, base_dir, textures)) {
            material.layers.push_back(Layer{std::move(key), role});
        }
    };
    add_layer(source.bump ? &*source.bump : nullptr, ColorSpace::Linear, MaterialRole::Normal);
    const std::string* map_ke = extra(source, "map_Ke");
    const std::string* map_pr = extra(source, "map_Pr");
    const std::string* map_pm = extra(source, "map_Pm");
    add_layer(map_ke, ColorSpace::Srgb, MaterialRole::Emissive);
    add_layer(map_pr, ColorSpace::Linear, MaterialRole::Roughness);
    add_layer(map_pm, ColorSpace::Linear, MaterialRole::Metallic);
    // A map with no Ke gets full white at intensity 1. A Ke in the file takes precedence, even a
    // black one.
    if (!source.ke && map_ke) {
        material.emissive = {1.0f, 1.0f, 1.0f, 1.0f};
        material.emissive_intensity = 1.0f;
    }

    if (const auto pm = extra_number(source, "Pm")) {
        material.metallic = clamp(*pm, 0.0f);
    } else {
        // With no usable Pm, a metallic map gets a factor of 1 and a material without one is
        // non-metallic.
        material.metallic = map_pm ? 1.0f : 0.0f;
    }
    // Sources in order of precedence: Pr, then a roughness map with factor 1, then the exponent
    // Ns. Ns 250 gives 1 - sqrt(0.25) = 0.5, and 1000 or more gives 0. With none of them the
    // Material default stays.
    if (const auto pr = extra_number(source, "Pr")) {
        material.roughness = clamp(*pr, 0.5f);
    } else if (map_pr) {
        material.roughness = 1.0f;
    } else if (source.ns) {
        // A negative exponent has no meaning; it reads as the roughest surface.
        material.roughness = std::clamp(1.0f - std::sqrt(std::max(*source.ns, 0.0f) / 1000.0f), 0.0f, 1.0f);
    }

    if (clamp.outside) velor_log::warn(kObjLogTarget, kValuesClamped, material.name);
    return material;
}

}  // namespace common_compiler::mesh::obj
