/*
 * Reads a glTF document, text or binary, from memory into a set of triangle meshes. read_gltf_buf
 * first transcodes compressed input and checks the document, then lets tinygltf parse it with
 * callbacks that skip image decoding, route file reads through FileLoader and refuse writes. It
 * then walks the primitives of the model and copies positions, indices, texture coordinates and
 * normals out through AccessorView, which checks bounds once so that the element reads need not.
 * Failures up to and including parsing come back as errors, and a triangle primitive without
 * usable positions or indices fails the whole load.
 */
#include "common_compiler/mesh/gltf.hpp"

#include <cstring>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

#include <fmt/format.h>
#include <tiny_gltf.h>

#include "common_compiler/load_buf.hpp"

#include "common_compiler/mesh/gltf_check.hpp"
#include "common_compiler/mesh/gltf_meshopt.hpp"

namespace common_compiler::mesh::gltf {

using Triangle = korvane_scene_descriptor::Vector<std::uint32_t, 3>;
using Vec2f = korvane_scene_descriptor::Vector<float, 2>;
using Vec3f = korvane_scene_descriptor::Vec3;
using velor_utils::error;

namespace {

// Images are not part of a mesh set: accept them without decoding.
bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    // Returning true reports success, so the load goes on with the image left undecoded.
    return true;
}

// The bytes of element i of an accessor, or nothing when the buffers do not
// hold it.
class AccessorView {
public:
    static std::optional<AccessorView> of(const tinygltf::Model& model, int accessor_index) {
        // Also covers references that are absent, which tinygltf stores as -1.
        if (accessor_index < 0 || size_t(accessor_index) >= model.accessors.size()) return std::nullopt;
        const tinygltf::Accessor& accessor = model.accessors[accessor_index];
        // Sparse accessors and those without a buffer view don't have all their elements laid out
        // in one buffer, so pointer and stride can't describe them.
        if (accessor.sparse.isSparse || accessor.bufferView < 0 ||
            size_t(accessor.bufferView) >= model.bufferViews.size()) {
            return std::nullopt;
        }
        const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
        if (view.buffer < 0 || size_t(view.buffer) >= model.buffers.size()) return std::nullopt;
        const std::vector<unsigned char>& data = model.buffers[view.buffer].data;
        const int component_size = tinygltf::GetComponentSizeInBytes(accessor.componentType);
        const int components = tinygltf::GetNumComponentsInType(accessor.type);
        if (component_size <= 0 || components <= 0) return std::nullopt;
        const size_t element_size = size_t(component_size) * size_t(components);
        // tinygltf gives the element size when the view declares no stride, and -1 when the layout
        // is invalid.
        const int stride = accessor.ByteStride(view);
        if (stride <= 0) return std::nullopt;
        // Comparing against the remaining size rather than adding offset and length keeps huge
        // values from wrapping round. The first test must precede the subtraction for the same
        // reason.
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) return std::nullopt;
        if (accessor.byteOffset > view.byteLength) return std::nullopt;
        const size_t start = view.byteOffset + accessor.byteOffset;
        const size_t room = view.byteLength - accessor.byteOffset;  // bytes of the view from the first element on
        // An empty accessor is accepted with count 0; without this guard count - 1 would wrap.
        // Example: three 12-byte elements at stride 16 need 44 bytes, as the last needs no
        // padding. With room 44, (44 - 12) / 16 = 2 and count - 1 = 2, so it passes; with room 43
        // the quotient is 1 and it is refused.
        if (accessor.count > 0) {
            // (count - 1) * stride + element_size <= room, without overflow
            if (element_size > room || accessor.count - 1 > (room - element_size) / size_t(stride)) return std::nullopt;
        }
        return AccessorView(accessor, data.data() + start, size_t(stride), components);
    }

    size_t count() const { return accessor_->count; }
    int components() const { return components_; }
    int component_type() const { return accessor_->componentType; }

    // Component c of element i as a float (normalised integers become 0..1).
    float read_float(size_t i, int c) const {
        const unsigned char* at = data_ + i * stride_;
        switch (accessor_->componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float value;
                // Copied with memcpy because the address is a byte offset into a file buffer and
                // need not be aligned for a float.
                std::memcpy(&value, at + 4 * c, 4);
                return value;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                // A stored 51 becomes 0.2 and 255 becomes exactly 1.
                return float(at[c]) / 255.0f;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                uint16_t value;
                std::memcpy(&value, at + 2 * c, 2);
                return float(value) / 65535.0f;
            }
            default:
                return 0.0f;
        }
    }

    // Reads only the first component of element i, widened to 32 bits. The caller must have
    // checked the type with is_index_type and the component count to be 1, since the default
    // branch takes four bytes whatever the type is.
    uint32_t read_index(size_t i) const {
        const unsigned char* at = data_ + i * stride_;
        switch (accessor_->componentType) {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                return at[0];
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                uint16_t value;
                std::memcpy(&value, at, 2);
                return value;
            }
            default: {  // unsigned int: the only other index type
                uint32_t value;
                std::memcpy(&value, at, 4);
                return value;
            }
        }
    }

private:
    AccessorView(const tinygltf::Accessor& accessor, const unsigned char* data, size_t stride, int components)
        : accessor_(&accessor), data_(data), stride_(stride), components_(components) {}
    const tinygltf::Accessor* accessor_;
    const unsigned char* data_;
    size_t stride_;
    int components_;
};

bool is_index_type(int component_type) {
    return component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
           component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
           component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
}

// An attribute the primitive lacks and one whose accessor can't be read give the same empty
// result; the caller decides whether that is an error.
std::optional<AccessorView> attribute(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                                      const char* name) {
    const auto found = primitive.attributes.find(name);
    if (found == primitive.attributes.end()) return std::nullopt;
    return AccessorView::of(model, found->second);
}

// Accepts only three-component floats, so read_float never reaches its integer or default branches
// from here. An accessor with count 0 yields an empty vector, which is distinct from no value.
std::optional<std::vector<Vec3f>> read_vec3(const std::optional<AccessorView>& view) {
    if (!view || view->components() != 3 || view->component_type() != TINYGLTF_COMPONENT_TYPE_FLOAT) {
        return std::nullopt;
    }
    std::vector<Vec3f> values(view->count());
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = {view->read_float(i, 0), view->read_float(i, 1), view->read_float(i, 2)};
    }
    return values;
}

std::optional<std::vector<Vec2f>> read_texcoords(const std::optional<AccessorView>& view) {
    if (!view || view->components() != 2) return std::nullopt;
    std::vector<Vec2f> values(view->count());
    for (size_t i = 0; i < values.size(); ++i) values[i] = {view->read_float(i, 0), view->read_float(i, 1)};
    return values;
}

// External buffers and images are read as every file a model names: only
// regular files (a folder gave the reader a huge size, a FIFO blocked it in
// open) and none above the file-size limit. Existence is a stat, not an open.
bool file_exists(const std::string& path, void*) {
    // A folder passes this test too; what kind of file it is gets settled when read_whole_file
    // loads it.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Leaves the path as written, with no expansion of variables or a home directory.
std::string path_unchanged(const std::string& path, void*) { return path; }

bool read_whole_file(std::vector<unsigned char>* out, std::string* message, const std::string& path, void*) {
    auto content = FileLoader().try_load(path);
    if (!content) {
        // Appended rather than assigned, so text the reader has already gathered survives. It
        // later reaches the user through the error that read_gltf_buf builds.
        if (message) *message += content.error().e;
        return false;
    }
    *out = std::move(*content);
    return true;
}

bool refuse_write(std::string* message, const std::string&, const std::vector<unsigned char>&, void*) {
    if (message) *message += "the mesh reader writes no files";
    return false;
}

// The reader loads document and buffers in one call; buffer failures are told
// apart by the reader's texts (an external file that is missing, unreadable,
// empty or of the wrong size, or a buffer that cannot be decoded).
bool is_buffer_failure(const std::string& message) {
    // Matched as substrings anywhere in the message, so these must stay in step with the wording
    // of tinygltf. A message that matches none is reported as invalid content instead.
    static constexpr std::string_view kBufferTexts[] = {
        "File not found : ", "File read error : ", "File is empty : ", "File size mismatch : ", "buffer"};
    for (std::string_view text : kBufferTexts) {
        if (message.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

velor_utils::Result<InFileMeshSet, error::LoadError> read_gltf_buf(std::span<const uint8_t> bytes,
                                                                   const std::string& path_text) {
    // The result holds either an error, nothing when the input needs no transcoding, or
    // replacement bytes. It stays in scope until the function returns, so whatever it holds is
    // still there while bytes is being read.
    auto transcoded = gltf_meshopt::transcode_if_compressed(bytes, path_text);
    if (!transcoded) return error(transcoded.error());
    if (*transcoded) bytes = **transcoded;

    // Runs after transcoding, so the check sees the same bytes that the loader parses.
    if (auto fault = gltf_check::check_document(bytes, path_text))
        return error(error::LoadError::parse(std::move(*fault)));

    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(skip_image, nullptr);
    loader.SetFsCallbacks({file_exists, path_unchanged, read_whole_file, refuse_write, nullptr});
    tinygltf::Model model;
    std::string message;
    std::string warning;
    // External buffers named by relative paths are looked up from the folder of the document.
    const std::string base_dir = std::filesystem::path(path_text).parent_path().string();
    // Binary glTF files begin with these four ASCII bytes; all other input is handed over as JSON
    // text.
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    bool loaded = false;
    // The reader takes element 0 of buffers it has not sized with .at(); what
    // the checks above let through must still end as this file's error.
    try {
        loaded =
            binary ? loader.LoadBinaryFromMemory(&model, &message, &warning, bytes.data(), unsigned(bytes.size()),
                                                 base_dir)
                   : loader.LoadASCIIFromString(&model, &message, &warning, reinterpret_cast<const char*>(bytes.data()),
                                                unsigned(bytes.size()), base_dir);
    } catch (const std::exception& failure) {
        return error(error::LoadError::parse(fmt::format(fmt::runtime(kInvalidContent), failure.what(), path_text)));
    }
    if (!loaded) {
        // Both formats take the message and then the path. The form is chosen at run time, hence
        // fmt::runtime below.
        const char* form = is_buffer_failure(message) ? kCannotImportBuffer : kInvalidContent;
        // The reader ends each of its lines with a line break.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        return error(error::LoadError::parse(fmt::format(fmt::runtime(form), message, path_text)));
    }

    InFileMeshSet set;
    set.name = path_text;
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        const auto& primitives = model.meshes[m].primitives;
        for (size_t p = 0; p < primitives.size(); ++p) {
            const tinygltf::Primitive& primitive = primitives[p];
            // A negative mode means none was given, and glTF defines triangles as the default.
            const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
            // Points, lines, strips and fans are left out without an error. Since p still counts
            // them, a mesh 0 holding lines and then triangles produces the single key "0/1". A
            // document with no triangle primitives gives an empty set.
            if (mode != TINYGLTF_MODE_TRIANGLES) continue;
            auto positions = read_vec3(attribute(model, primitive, "POSITION"));
            if (!positions) {
                return error(error::LoadError::compile(fmt::format(kMissingPositions, path_text, m, p)));
            }
            // A primitive without indices has -1 here, so it gets no view and ends in the same
            // error as an unreadable accessor.
            const auto index_view = AccessorView::of(model, primitive.indices);
            if (!index_view || index_view->components() != 1) {
                return error(error::LoadError::compile(fmt::format(kMissingIndices, path_text, m, p)));
            }
            // Indices of another type would be read as four-byte words past the
            // elements the accessor holds.
            if (!is_index_type(index_view->component_type())) {
                return error(error::LoadError::compile(
                    fmt::format(kIndicesNotUnsigned, index_view->component_type(), path_text, m, p)));
            }
            // Each triangle takes three consecutive indices: 12 make four triangles, while 13 are
            // refused rather than dropping the last. Zero passes and gives a mesh with no
            // triangles.
            if (index_view->count() % 3 != 0) {
                return error(error::LoadError::compile(
                    fmt::format(kIndexCountNotTriangles, index_view->count(), path_text, m, p)));
            }
            std::vector<Triangle> triangles(index_view->count() / 3);
            for (size_t t = 0; t < triangles.size(); ++t) {
                triangles[t] = {index_view->read_index(3 * t), index_view->read_index(3 * t + 1),
                                index_view->read_index(3 * t + 2)};
            }
            MeshData mesh;
            mesh.vertices = std::move(*positions);
            mesh.triangles = std::move(triangles);
            // Texture coordinates and normals are optional: when absent or in a form the readers
            // don't take, the field stays empty and the mesh is still kept.
            mesh.texcoord = read_texcoords(attribute(model, primitive, "TEXCOORD_0"));
            mesh.normal = read_vec3(attribute(model, primitive, "NORMAL"));
            // Keyed by mesh and primitive index rather than by name, so the pairs are unique and
            // no entry replaces another.
            set.meshes.insert_or_assign(fmt::format("{}/{}", m, p), InFileMesh{std::move(mesh), std::nullopt});
        }
    }
    return set;
}

}  // namespace common_compiler::mesh::gltf
