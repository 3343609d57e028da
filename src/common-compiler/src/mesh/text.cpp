#include "common_compiler/mesh/text.hpp"

#include "velor_utils/utf8.hpp"

namespace common_compiler::mesh::text {

namespace {

// Length of the valid UTF-8 sequence at the start of bytes, or 0.
size_t valid_sequence_length(std::string_view bytes) {
    const velor_utils::utf8::Sequence sequence = velor_utils::utf8::sequence_at(bytes, 0);
    return sequence.valid ? sequence.length : 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return velor_utils::utf8::is_valid(bytes); }

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t length = valid_sequence_length(bytes);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::filesystem::path directory_of(const std::filesystem::path& path) { return path.parent_path(); }

}  // namespace common_compiler::mesh::text
