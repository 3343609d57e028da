#pragma once
// The source formats a model file can have, chosen by the file's extension.

#include <filesystem>
#include <optional>

namespace common_compiler::model_fmt {

enum class ModelFormat {
    Mjcf,
    Urdf,
    Usd,
    Json,  // scene descriptor as JSON
    Kvrb,  // scene descriptor as MessagePack
};

// By the final extension, exact case: "xml"; "urdf" or "URDF"; "usd", "usda"
// or "usdc"; "json"; "kvrb". Anything else, or none, is no format.
std::optional<ModelFormat> try_from_path(const std::filesystem::path& path);

}  // namespace common_compiler::model_fmt
