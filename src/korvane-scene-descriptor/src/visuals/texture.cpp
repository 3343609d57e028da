#include "korvane_scene_descriptor/visuals/texture.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace korvane_scene_descriptor::visuals {

namespace {

// The components of a path as compared: a leading root, then the names
// between separators, without empty ones and without "." past the first.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    if (path.starts_with('/')) out.push_back("/");
    size_t begin = 0;
    while (begin <= path.size()) {
        const size_t end = std::min(path.find('/', begin), path.size());
        const std::string_view name = path.substr(begin, end - begin);
        if (!name.empty() && !(name == "." && !out.empty())) out.push_back(name);
        begin = end + 1;
    }
    return out;
}

}  // namespace

bool TextureSource::operator==(const TextureSource& other) const {
    if (index() != other.index()) return false;
    if (const auto* file = std::get_if<texture_source::File>(this)) {
        return components(file->value) == components(std::get<texture_source::File>(other).value);
    }
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
}

}  // namespace korvane_scene_descriptor::visuals
