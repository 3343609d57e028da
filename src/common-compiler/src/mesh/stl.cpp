#include "common_compiler/mesh/stl.hpp"

#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common_compiler/load_buf.hpp"
#include "common_compiler/mesh/text.hpp"

namespace common_compiler::mesh::stl {

using text::is_space;
using text::trim;

using korvane_scene_descriptor::mesh::MeshData;
using Vec3f = korvane_scene_descriptor::Vec3;
using velor_utils::error;

namespace {

struct Facet {
    Vec3f normal;
    Vec3f corners[3];
};

using Facets = velor_utils::Result<std::vector<Facet>, std::string>;

float read_f32_le(const uint8_t* at) {
    uint32_t bits = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

Vec3f read_vec3(const uint8_t* at) { return {read_f32_le(at), read_f32_le(at + 4), read_f32_le(at + 8)}; }

Facets read_binary(std::span<const uint8_t> bytes) {
    constexpr size_t kHeader = 84;
    constexpr size_t kFacetSize = 50;
    if (bytes.size() < kHeader) return error(fmt::format(fmt::runtime(kTruncatedHeader), bytes.size()));
    const uint8_t* count_at = bytes.data() + 80;
    const uint64_t count =
        uint64_t(count_at[0]) | uint64_t(count_at[1]) << 8 | uint64_t(count_at[2]) << 16 | uint64_t(count_at[3]) << 24;
    const uint64_t needed = count * kFacetSize;
    if (needed != bytes.size() - kHeader) {
        return error(fmt::format(fmt::runtime(kFacetBytesMismatch), count, needed, bytes.size() - kHeader));
    }
    std::vector<Facet> facets(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* at = bytes.data() + kHeader + i * kFacetSize;
        facets[i] = Facet{read_vec3(at), {read_vec3(at + 12), read_vec3(at + 24), read_vec3(at + 36)}};
    }
    return facets;
}

// Whitespace-separated words with their line numbers.
class Words {
public:
    explicit Words(std::string_view text) : text_(text) {}

    bool next(std::string_view& word) {
        while (at_ < text_.size() && is_space(text_[at_])) {
            if (text_[at_] == '\n') ++line_;
            ++at_;
        }
        if (at_ >= text_.size()) return false;
        const size_t start = at_;
        while (at_ < text_.size() && !is_space(text_[at_])) ++at_;
        word = text_.substr(start, at_ - start);
        return true;
    }
    void skip_line() {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
    }
    size_t line() const { return line_; }

private:
    std::string_view text_;
    size_t at_ = 0;
    size_t line_ = 1;
};

Facets read_ascii(std::string_view text) {
    Words words(text);
    std::string_view word;
    auto expect = [&](std::string_view keyword) -> std::optional<std::string> {
        if (words.next(word) && word == keyword) return std::nullopt;
        return fmt::format(fmt::runtime(kAsciiExpected), words.line(), keyword);
    };
    auto number = [&](float& value) -> std::optional<std::string> {
        if (!words.next(word)) return std::string(kAsciiUnterminated);
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (ec != std::errc() || end != word.data() + word.size()) {
            return fmt::format(fmt::runtime(kAsciiBadNumber), words.line(), word);
        }
        return std::nullopt;
    };
    auto vec3 = [&](Vec3f& v) -> std::optional<std::string> {
        for (float& c : v.data) {
            if (auto failure = number(c)) return failure;
        }
        return std::nullopt;
    };
    words.next(word);   // "solid"
    words.skip_line();  // the solid's name
    std::vector<Facet> facets;
    while (words.next(word)) {
        if (word == "endsolid") break;
        if (word != "facet") return error(fmt::format(fmt::runtime(kAsciiExpected), words.line(), "facet"));
        Facet facet{};
        if (auto failure = expect("normal")) return error(*failure);
        if (auto failure = vec3(facet.normal)) return error(*failure);
        if (auto failure = expect("outer")) return error(*failure);
        if (auto failure = expect("loop")) return error(*failure);
        for (Vec3f& corner : facet.corners) {
            if (auto failure = expect("vertex")) return error(*failure);
            if (auto failure = vec3(corner)) return error(*failure);
        }
        if (auto failure = expect("endloop")) return error(*failure);
        if (auto failure = expect("endfacet")) return error(*failure);
        facets.push_back(facet);
    }
    return facets;
}

bool is_ascii(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return false;
    const auto* newline = static_cast<const uint8_t*>(std::memchr(bytes.data(), '\n', bytes.size()));
    const size_t line_length = newline ? size_t(newline - bytes.data()) + 1 : bytes.size();
    const std::string_view first_line(reinterpret_cast<const char*>(bytes.data()), line_length);
    return first_line.starts_with("solid ") && text::is_valid_utf8(first_line);
}

}  // namespace

velor_utils::Result<MeshData, error::LoadError> read_stl_buf(std::span<const uint8_t> bytes) {
    Facets facets;
    if (is_ascii(bytes)) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!text::is_valid_utf8(text)) return error(error::LoadError::parse(kInvalidUtf8));
        facets = read_ascii(text);
    } else {
        facets = read_binary(bytes);
    }
    if (!facets) return error(error::LoadError::parse(facets.error()));

    MeshData mesh;
    mesh.name = kStlMeshName;
    mesh.vertices.reserve(facets->size() * 3);
    std::vector<Vec3f> normals;
    normals.reserve(facets->size() * 3);
    std::vector<korvane_scene_descriptor::Vector<std::uint32_t, 3>> triangles;
    triangles.reserve(facets->size());
    // A file whose normals all point into negative directions still has normals:
    // only all-zero normals mean the exporter wrote none.
    bool any_normal = false;
    for (const Facet& facet : *facets) {
        const uint32_t first = uint32_t(mesh.vertices.size());
        for (const Vec3f& corner : facet.corners) {
            mesh.vertices.push_back(corner);
            normals.push_back(facet.normal);
        }
        triangles.push_back({first, first + 1, first + 2});
        any_normal = any_normal || facet.normal[0] != 0.0f || facet.normal[1] != 0.0f || facet.normal[2] != 0.0f;
    }
    mesh.triangles = std::move(triangles);
    if (any_normal) mesh.normal = std::move(normals);
    return mesh;
}

velor_utils::Result<MeshData, error::LoadError> read_stl_file(const std::filesystem::path& path) {
    auto bytes = FileLoader().try_load(path);
    if (!bytes) return error(error::LoadError::io(bytes.error()));
    return read_stl_buf(*bytes);
}

}  // namespace common_compiler::mesh::stl
