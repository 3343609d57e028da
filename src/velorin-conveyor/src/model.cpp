/*
 * Parses the text parameters of one conveyor instance into a ConveyorDesc. from_plug looks up each
 * key, returns at the first missing or malformed value, and leaves the struct's defaults where an
 * optional key is absent. Body and joint names are only copied and the axis keeps its given
 * length; looking up and normalising happen when the model is built.
 */
#include "velorin_conveyor/model.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace velorin_conveyor {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The whole token as a float, or nothing.
std::optional<float> parse_float(std::string_view token) {
    float value = 0.0f;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // from_chars stops at the first character it can't use, so the end is checked too: 0.5m reads
    // as 0.5 but is refused. A value beyond float range, such as 1e40, sets error.
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Null means the key is absent; a key with an empty value still gives a pointer. It points into
// config, so it must not outlive that entry.
const std::string* find(const std::map<std::string, std::string>& config, std::string_view key) {
    const auto found = config.find(std::string(key));
    return found == config.end() ? nullptr : &found->second;
}

}  // namespace

velor_utils::Result<Vec3> parse_vec3(std::string_view text, std::string_view key) {
    Vec3 out = Vec3::zero();
    size_t count = 0;
    size_t i = 0;
    while (count < 3 && i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        size_t end = i;
        while (end < text.size() && !is_space(text[end])) ++end;
        if (end == i) break;
        const auto value = parse_float(text.substr(i, end - i));
        // Leaving the loop keeps count below 3, so a bad token and a short text share one error:
        // "1 2 x" stops at count 2, while in "1 2 3 x" the x is never read.
        if (!value) break;
        out[count++] = *value;
        i = end;
    }
    if (count < 3) return velor_utils::error(fmt::format(fmt::runtime(kNotThreeNumbers), key, text));
    return out;
}

velor_utils::Result<ConveyorDesc> ConveyorDesc::from_plug(
    const korvane_scene_descriptor::extension::PluginInstance& plug) {
    ConveyorDesc desc;
    desc.name = plug.name;
    const auto& config = plug.config;
    const std::string* body = find(config, "body");
    if (body == nullptr) return velor_utils::error(std::string(kBodyRequired));
    desc.body = *body;
    if (const std::string* type = find(config, "type")) {
        if (*type == "circular") {
            desc.circular = true;
        } else if (*type != "straight") {
            return velor_utils::error(fmt::format(fmt::runtime(kUnknownType), *type));
        }
    }
    const std::string* joint = find(config, "joint");
    if (joint == nullptr) return velor_utils::error(std::string(kJointRequired));
    desc.joint = *joint;
    if (const std::string* axis = find(config, "axis")) {
        auto parsed = parse_vec3(*axis, "axis");
        if (!parsed) return velor_utils::error(parsed.error());
        desc.axis = *parsed;
    }
    if (const std::string* rollpos = find(config, "rollpos")) {
        auto parsed = parse_vec3(*rollpos, "rollpos");
        if (!parsed) return velor_utils::error(parsed.error());
        desc.rollpos = *parsed;
    }
    if (const std::string* gain = find(config, "gain")) {
        // Trimmed first because from_chars doesn't skip leading white space and parse_float
        // refuses trailing characters.
        const auto value = parse_float(trimmed(*gain));
        if (!value) return velor_utils::error(fmt::format(fmt::runtime(kGainNotNumber), *gain));
        desc.gain = *value;
    }
    return desc;
}

}  // namespace velorin_conveyor
