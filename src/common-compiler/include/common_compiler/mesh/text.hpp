#pragma once
// Text helpers of the mesh readers: UTF-8 checks and lossy decoding, the
// display form of paths.

#include <filesystem>
#include <string>
#include <string_view>

namespace common_compiler::mesh::text {

// ASCII white space, as the text formats of meshes separate words by it.
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

inline std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool is_valid_utf8(std::string_view bytes);

// Invalid UTF-8 sequences each become U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The path as text, invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// The parent directory, empty when there is none.
std::filesystem::path directory_of(const std::filesystem::path& path);

}  // namespace common_compiler::mesh::text
