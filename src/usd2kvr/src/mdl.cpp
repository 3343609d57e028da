/*
 * Reads the few material values the converter needs out of MDL source by text scanning, without a
 * real MDL parser. material_for_shader loads the file, strips its comments and passes the text to
 * parse_material, which finds the base material call after an equals sign, splits its arguments
 * and applies a colour or texture rule to the ones it knows. Comments have to go first, since the
 * later scans would take brackets, commas and quotes inside them for code. Constructs the rules do
 * not recognise yield empty results rather than errors.
 */
#include "usd2kvr/mdl.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>
#include <vector>

#include "common_compiler/load_buf.hpp"
#include "velor_utils/utf8.hpp"

namespace usd2kvr::mdl {

namespace fs = std::filesystem;
using korvane_usd_scene::fail;
using korvane_usd_scene::Result;

namespace {

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(first, last - first + 1);
}

// Splits at commas that lie outside strings and brackets: "a: color(1, 0, 0), b: 2" gives "a:
// color(1, 0, 0)" and " b: 2", still untrimmed. The pieces are views, so the text must outlive
// them.
std::vector<std::string_view> split_arguments(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    int depth = 0;
    bool in_string = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            in_string = !in_string;
        } else if (!in_string) {
            if (c == '(' || c == '[') ++depth;
            if (c == ')' || c == ']') --depth;
            if (c == ',' && depth == 0) {
                out.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
    }
    out.push_back(text.substr(start));
    return out;
}

// Accepts color(...) or float3(...) with at least three plain numbers; "color(0.5f, 0.2f, 1)"
// gives 0.5, 0.2 and 1. Numbers past the third are ignored, but they must parse as well.
std::optional<std::array<float, 3>> color_rule(std::string_view value) {
    auto inner = function_inner(value, "color");
    if (!inner) inner = function_inner(value, "float3");
    if (!inner) return std::nullopt;
    std::vector<float> numbers;
    std::string_view rest = *inner;
    while (true) {
        const std::size_t comma = rest.find(',');
        std::string_view piece = trim(rest.substr(0, comma));
        while (piece.ends_with('f')) piece.remove_suffix(1);
        float v = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
        // The whole piece has to be a number. An expression, a name or the empty piece after a
        // trailing comma rejects the colour as a whole instead of yielding a partial one.
        if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        numbers.push_back(v);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (numbers.size() < 3) return std::nullopt;
    return std::array<float, 3>{numbers[0], numbers[1], numbers[2]};
}

// Takes the first quoted string in the value as a path relative to the folder of the MDL file. An
// empty texture_2d() means no texture.
std::optional<fs::path> texture_rule(std::string_view value, const fs::path& mdl_file) {
    value = trim(value);
    if (value.starts_with("texture_2d") && value.find("()") != std::string_view::npos) return std::nullopt;
    const std::size_t first = value.find('"');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = value.find('"', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const fs::path joined = mdl_file.parent_path() / fs::path(std::string(value.substr(first + 1, second - first - 1)));
    std::error_code failure;
    fs::path resolved = fs::canonical(joined, failure);
    // A texture that cannot be resolved, for instance because it does not exist, keeps its joined
    // path, so the caller still learns which file was named.
    return failure ? joined : resolved;
}

}  // namespace

std::string strip_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out.push_back(c);
            if (c == '"') in_string = false;
        } else if (c == '"') {
            out.push_back(c);
            in_string = true;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            const std::size_t end = text.find('\n', i);
            if (end == std::string_view::npos) break;
            // The line break that ended the comment is kept, and the loop then goes on behind it.
            out.push_back('\n');
            i = end;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            out.push_back(' ');
            if (end == std::string_view::npos) break;
            i = end + 1;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Looks at each opening bracket from start on and at the name right before it, until one is a
// known base material. Its arguments are returned without the outer brackets, together with
// whether it is a glass material.
std::optional<BaseCall> base_call_args_after(std::string_view text, std::size_t start) {
    for (std::size_t open = text.find('(', start); open != std::string_view::npos; open = text.find('(', open + 1)) {
        const std::string_view before = text.substr(start, open - start);
        if (trim(before).empty()) return std::nullopt;
        std::string_view head = before.substr(0, before.find_last_not_of(" \t\r\n\f\v") + 1);
        // Walks back over name characters only, so a qualified call such as base::OmniPBR( is
        // recognised by its last part.
        std::size_t name_start = head.size();
        while (name_start > 0 && name_char(head[name_start - 1])) --name_start;
        const std::string_view name = head.substr(name_start);
        bool glass = false;
        if (name == "OmniPBR") {
            glass = false;
        } else if (name == "OmniGlass" || name == "GlassWithVolume") {
            glass = true;
        } else {
            continue;
        }
        // The bracket at open is already counted. In "OmniPBR(a: f(1), b: 2)" the inner bracket
        // raises the depth to 2, its closing one lowers it to 1, and the last one ends the call.
        int depth = 1;
        bool in_string = false;
        for (std::size_t i = open + 1; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                in_string = !in_string;
            } else if (!in_string && c == '(') {
                ++depth;
            } else if (!in_string && c == ')') {
                if (depth == 1) return BaseCall{glass, std::string(text.substr(open + 1, i - open - 1))};
                --depth;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Returns the text between the bracket after name and the last closing bracket. Only blanks may
// stand between name and bracket, so "color3(1)" does not match "color".
std::optional<std::string> function_inner(std::string_view text, std::string_view name) {
    text = trim(text);
    if (!text.starts_with(name)) return std::nullopt;
    std::string_view rest = text.substr(name.size());
    // When only blanks remain, the search returns npos; the minimum turns this into removing
    // everything, since removing more than the view holds is undefined.
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t\r\n\f\v")));
    if (rest.empty() || rest.front() != '(') return std::nullopt;
    const std::size_t close = rest.rfind(')');
    if (close == 0 || close == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(1, close - 1));
}

// Expects text that went through strip_comments. With a sub-identifier the search starts at that
// exported material, otherwise at the first equals sign in the file.
std::optional<MdlMaterial> parse_material(std::string_view stripped, const std::optional<std::string>& sub_identifier,
                                          const fs::path& mdl_file) {
    std::size_t eq = std::string_view::npos;
    if (sub_identifier) {
        const std::size_t at = stripped.find(fmt::format("export material {}", *sub_identifier));
        if (at == std::string_view::npos) return std::nullopt;
        eq = stripped.find('=', at);
    } else {
        eq = stripped.find('=');
    }
    if (eq == std::string_view::npos) return std::nullopt;
    auto call = base_call_args_after(stripped, eq + 1);
    if (!call) return std::nullopt;
    MdlMaterial out;
    for (const std::string_view argument : split_arguments(call->arguments)) {
        const std::size_t colon = argument.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim(argument.substr(0, colon));
        // Positional arguments have no colon and were skipped above; here anything before the
        // colon that is not a plain name is skipped too.
        if (name.empty() || !std::all_of(name.begin(), name.end(), name_char)) continue;
        std::string_view value = trim(argument.substr(colon + 1));
        while (value.ends_with(';')) value.remove_suffix(1);
        value = trim(value);
        // The kind of base material decides which arguments count: glass takes its colour from
        // glass_color alone, the other kind reads a diffuse colour and a texture. A repeated
        // argument overwrites the earlier one.
        if (call->glass) {
            if (name == "glass_color") out.color = color_rule(value);
        } else if (name == "diffuse_color_constant") {
            out.color = color_rule(value);
        } else if (name == "diffuse_texture") {
            out.texture = texture_rule(value, mdl_file);
        }
    }
    return out;
}

// A shader without an MDL asset, or one whose file is not there, gives an empty result and no
// error. A file that exists but cannot be resolved or loaded, or is not UTF-8, is an error.
Result<std::optional<MdlMaterial>> material_for_shader(const korvane_usd_scene::schema::shade::UsdShader& shader) {
    if (!shader.mdl_source_asset) return std::optional<MdlMaterial>();
    const auto& asset = *shader.mdl_source_asset;
    const fs::path file = asset.resolved ? fs::path(*asset.resolved) : fs::path(asset.identifier);
    std::error_code failure;
    (void)fs::status(file, failure);
    if (failure || !fs::exists(file, failure)) return std::optional<MdlMaterial>();
    const fs::path canonical = fs::canonical(file, failure);
    if (failure) return fail(fmt::format("cannot resolve MDL file {}: {}", file.string(), failure.message()));
    common_compiler::FileLoader loader;
    auto bytes = loader.try_load(canonical);
    if (!bytes) return fail(velor_utils::path::display(bytes.error()));
    const std::string content(bytes->begin(), bytes->end());
    if (!velor_utils::utf8::is_valid(content)) return fail(fmt::format("MDL file {} is not valid UTF-8", canonical.string()));
    // The canonical path is passed on so that relative textures are looked up beside the real
    // file, even when the asset was reached through a link.
    return std::optional<MdlMaterial>(parse_material(strip_comments(content), shader.mdl_sub_identifier, canonical));
}

}  // namespace usd2kvr::mdl
