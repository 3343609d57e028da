/*
 * Joins and splits property paths at their first dot, with the prim before it and the property
 * name after it.
 */
#include "korvane_usd_scene/prim.hpp"

namespace korvane_usd_scene::prim {

PrimRef::PrimRef(std::string_view path) : path_(path.substr(0, path.find('.'))) {
    // An empty prim part stands for the root, so path_ is never left empty.
    if (path_.empty()) path_.push_back('/');
}

std::string_view Property::prim_path() const { return std::string_view(path).substr(0, path.find('.')); }

std::string_view Property::name() const {
    const std::size_t dot = path.find('.');
    // A path without a dot names no property.
    return dot == std::string::npos ? std::string_view() : std::string_view(path).substr(dot + 1);
}

Property property(const std::shared_ptr<const ComposedStage>& stage, std::string_view prim_path, std::string_view name) {
    std::string path;
    path.reserve(prim_path.size() + 1 + name.size());
    path.append(prim_path).push_back('.');
    path.append(name);
    return Property{stage, std::move(path)};
}

}  // namespace korvane_usd_scene::prim
