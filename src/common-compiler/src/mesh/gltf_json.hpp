#pragma once
// Members of a glTF document's JSON, as the mesh readers' own passes over it
// (the compression probe, the range checks) take them.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace common_compiler::mesh::gltf_json {

// A non-negative integer member; nothing when absent or of another kind.
inline std::optional<uint64_t> unsigned_member(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer()) return std::nullopt;
    if (found->is_number_unsigned()) return found->get<uint64_t>();
    const int64_t value = found->get<int64_t>();
    if (value < 0) return std::nullopt;
    return uint64_t(value);
}

}  // namespace common_compiler::mesh::gltf_json
