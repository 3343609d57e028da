/*
 * Defines when two asset paths name the same source, for use as keys of hashed containers.
 * Equality and hash look at the same parts, the location and the optional sub-asset, and must
 * change together.
 */
#include "velorin_hl/kvr2model/asset_load.hpp"

#include <filesystem>
#include <functional>
#include <variant>

namespace velorin_hl::kvr2model {

namespace {

using File = AssetPath::File;
using Memory = AssetPath::Memory;

bool same_location(const AssetPath& a, const AssetPath& b) {
    // Past this line both hold the same alternative, so the std::get calls cannot throw.
    if (a.location.index() != b.location.index()) return false;
    if (const auto* file = std::get_if<File>(&a.location)) {
        // Compared by path components without touching the disk: "a//b" equals "a/b", but "a/../b"
        // differs from "b".
        return std::filesystem::path(file->path) == std::filesystem::path(std::get<File>(b.location).path);
    }
    return std::get<Memory>(a.location).name == std::get<Memory>(b.location).name;
}

size_t mix(size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace

bool SourceKeyEqual::operator()(const AssetPath& a, const AssetPath& b) const {
    return a.sub_asset == b.sub_asset && same_location(a, b);
}

size_t SourceKeyHash::operator()(const AssetPath& key) const {
    // The path's own hash agrees with its component-wise equality.
    size_t seed = key.location.index();
    if (const auto* file = std::get_if<File>(&key.location)) {
        seed = mix(seed, std::filesystem::hash_value(std::filesystem::path(file->path)));
    } else {
        seed = mix(seed, std::hash<std::string>{}(std::get<Memory>(key.location).name));
    }
    // An absent sub-asset adds nothing to the hash, while a present one, even an empty string, is
    // mixed in.
    if (key.sub_asset) seed = mix(seed + 1, std::hash<std::string>{}(*key.sub_asset));
    return seed;
}

}  // namespace velorin_hl::kvr2model
