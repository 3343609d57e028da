#include "common_compiler/mesh/text.hpp"

#include <cstdint>
#include <cstring>

namespace common_compiler::mesh::text {

namespace {

// Length of the valid UTF-8 sequence at the start of bytes, or 0.
size_t valid_sequence_length(std::string_view bytes) {
    const auto byte = [&](size_t i) { return uint8_t(bytes[i]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length;
    uint32_t lowest;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    // ASCII runs eight bytes at a time.
    while (bytes.size() >= 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data(), 8);
        if (word & 0x8080808080808080ull) break;
        bytes.remove_prefix(8);
    }
    while (!bytes.empty()) {
        if (uint8_t(bytes.front()) < 0x80) {
            bytes.remove_prefix(1);
            continue;
        }
        const size_t length = valid_sequence_length(bytes);
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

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
