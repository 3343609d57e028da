#pragma once
// Prim paths as composition handles them: absolute text, "/" between prims,
// "." before a property.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace korvane_usd_scene::paths {

// A target written relative to the prim that owns the property ("../Looks/M",
// "Child.attr") as an absolute path in the same layer.
inline std::string absolute_target(const std::string& owner, const std::string& target) {
    if (target.empty() || target.front() == '/') return target;
    std::vector<std::string> segments;
    for (std::size_t pos = 1; pos < owner.size();) {
        const std::size_t end = std::min(owner.find('/', pos), owner.size());
        segments.push_back(owner.substr(pos, end - pos));
        pos = end + 1;
    }
    std::string rest = target;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string segment = rest.substr(0, end);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (segment != "." && !segment.empty()) {
            segments.push_back(segment);
        }
        rest = end < rest.size() ? rest.substr(end + 1) : std::string();
    }
    std::string out;
    for (const std::string& s : segments) out += "/" + s;
    return out.empty() ? std::string("/") : out;
}

// An asset path written as an expression ("`...`"): variables are not read.
inline bool is_expression(const std::string& asset) {
    return asset.size() >= 2 && asset.front() == '`' && asset.back() == '`';
}

// "/A/b" → ("/A", "b"); "/A" → ("/", "A").
inline std::pair<std::string, std::string> split_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

inline bool under(const std::string& path, const std::string& prefix) {
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           (path[prefix.size()] == '/' || path[prefix.size()] == '.');
}

// "/A{v=x}/B{w=y}" → "/A/B": the prim a path inside variants belongs to.
inline std::string without_variant_selections(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    std::size_t depth = 0;
    for (const char c : path) {
        if (c == '{') ++depth;
        if (depth == 0) out += c;
        if (c == '}' && depth > 0) --depth;
    }
    return out;
}

inline bool is_prim_path(const std::string& path) {
    return path.size() > 1 && path.front() == '/' && path.back() != '/' &&
           path.find_first_of(".{}[]") == std::string::npos && path.find("//") == std::string::npos;
}

}  // namespace korvane_usd_scene::paths
