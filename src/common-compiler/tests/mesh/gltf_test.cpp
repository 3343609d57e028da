/*
 * Feeds small glTF documents, built in memory as JSON with their bytes in a data URI or a GLB
 * chunk, to the mesh reader and the meshopt transcoder, and checks the meshes or the exact error
 * texts that come back. Most tests start from a valid one-triangle document and patch single JSON
 * fields, so a failure points at the patched field. The byte offsets in the document builders and
 * the numbers in the expected messages depend on each other: a change to the triangle's layout has
 * to be carried through to both. The later tests cover compressed views and the byte layout of the
 * GLB container.
 */
#include "common_compiler/mesh/gltf.hpp"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include <meshoptimizer.h>
#include <nlohmann/json.hpp>
#include "bytes.hpp"

#include "common_compiler/mesh/gltf_meshopt.hpp"

namespace common_compiler::mesh::gltf {
namespace {

using nlohmann::json;

// Encodes three bytes as four characters, six bits each. Bytes missing from the last group count
// as 0 in the bit group, and their characters become '='. The single byte 1 gives the group 65536,
// whose top two six-bit fields are 0 and 16, so the result is "AQ==".
std::string base64(const std::vector<uint8_t>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const uint32_t group = uint32_t(bytes[at]) << 16 | (at + 1 < bytes.size() ? uint32_t(bytes[at + 1]) << 8 : 0) |
                               (at + 2 < bytes.size() ? uint32_t(bytes[at + 2]) : 0);
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += at + 1 < bytes.size() ? kAlphabet[group >> 6 & 63] : '=';
        out += at + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return out;
}

// Adds the raw bytes of each value in the host's byte order, without padding between values. The
// buffers are read as glTF, which is little-endian, so the fixtures rely on a little-endian host.
// T decides the width: a uint16_t adds two bytes, a float four.
template <class T>
void append(std::vector<uint8_t>& out, std::initializer_list<T> values) {
    for (T value : values) {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        out.insert(out.end(), raw, raw + sizeof(T));
    }
}

// Buffer: positions (36 bytes), texcoords (24), indices (6).
std::vector<uint8_t> triangle_buffer() {
    // 9 floats, 6 floats and 3 shorts make 36 + 24 + 6 = 66 bytes. The starts 0, 36 and 60 are
    // written out again as view offsets in triangle_document, and the total of 66 appears in
    // expected error texts.
    std::vector<uint8_t> data;
    append<float>(data, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    append<float>(data, {0.25f, 0.75f, 1, 0, 0, 1});
    append<uint16_t>(data, {0, 1, 2});
    return data;
}

// Only the buffer's byteLength and uri follow the argument; the view offsets, lengths and counts
// are fixed for the layout of triangle_buffer. A caller that passes other bytes has to patch the
// views itself.
json triangle_document(const std::vector<uint8_t>& buffer) {
    // Brace depth matters here: nlohmann::json turns a list of pairs that start with a string into
    // an object, and one more pair of braces wraps that object in an array. Mesh 0 primitive 0 has
    // no mode, which glTF defines as triangles; modes 1 and 5 are lines and a triangle strip.
    return json{
        {"asset", {{"version", "2.0"}}},
        {"buffers",
         {{{"byteLength", buffer.size()}, {"uri", "data:application/octet-stream;base64," + base64(buffer)}}}},
        {"bufferViews",
         {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 36}},
          {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 24}},
          {{"buffer", 0}, {"byteOffset", 60}, {"byteLength", 6}}}},
        {"accessors",
         {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
          {{"bufferView", 1}, {"componentType", 5126}, {"count", 3}, {"type", "VEC2"}},
          {{"bufferView", 2}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}}},
        {"meshes",
         {{{"primitives",
            {{{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 1}}}, {"indices", 2}},
             {{"attributes", {{"POSITION", 0}}}, {"indices", 2}, {"mode", 1}}}}},
          {{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 2}, {"mode", 5}}}}}}},
    };
}

using testing::bytes_of;

TEST(GltfReaderTest, ReadsTrianglePrimitivesOnly) {
    auto set = read_gltf_buf(bytes_of(triangle_document(triangle_buffer()).dump()), "/m/model.gltf");
    ASSERT_TRUE(set.has_value()) << display(set.error());
    // The document holds three primitives, but the lines of mesh 0 and the strip of mesh 1 are
    // left out without an error. The remaining one is keyed by mesh index and primitive index,
    // "0/0".
    ASSERT_EQ(set->meshes.size(), 1u);
    const MeshData& mesh = set->meshes.at("0/0").mesh;
    EXPECT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(*mesh.triangles, (std::vector<korvane_scene_descriptor::Vector<std::uint32_t, 3>>{{0, 1, 2}}));
    ASSERT_TRUE(mesh.texcoord.has_value());
    EXPECT_EQ((*mesh.texcoord)[0], (korvane_scene_descriptor::Vector<float, 2>{0.25f, 0.75f}));  // v not flipped
    // An attribute that the primitive doesn't name stays an empty optional rather than an array of
    // defaults.
    EXPECT_FALSE(mesh.normal.has_value());
    EXPECT_EQ(set->name, "/m/model.gltf");
    EXPECT_FALSE(set->meshes.at("0/0").material.has_value());
}

TEST(GltfReaderTest, PrimitivesWithoutIndicesOrPositionsFail) {
    json no_indices = triangle_document(triangle_buffer());
    no_indices["meshes"][0]["primitives"][0].erase("indices");
    auto set = read_gltf_buf(bytes_of(no_indices.dump()), "model.gltf");
    ASSERT_FALSE(set.has_value());
    // A primitive that lacks what a mesh needs is a Compile error, while the unreadable external
    // buffer further down is a Parse error. Callers can tell the two apart by type as well as by
    // text.
    EXPECT_TRUE(set.error().is<error::Compile>());
    EXPECT_EQ(display(set.error()), "missing indices at file model.gltf mesh 0 primitive 0");

    json no_positions = triangle_document(triangle_buffer());
    no_positions["meshes"][0]["primitives"][0]["attributes"].erase("POSITION");
    EXPECT_EQ(display(read_gltf_buf(bytes_of(no_positions.dump()), "model.gltf").error()),
              "missing positions at file model.gltf mesh 0 primitive 0");

    // An element count whose byte range overflows is unreadable, not an out-of-range read.
    json huge_count = triangle_document(triangle_buffer());
    // 2^62 elements of 12 bytes are 3 * 2^64 bytes, which wraps to exactly 0 in 64 bits and would
    // pass a plain comparison with the 36 bytes of the view. The expected end of 2^64 - 1 shows
    // that the sum is held at the maximum instead.
    huge_count["accessors"][0]["count"] = 1ull << 62;
    auto huge = read_gltf_buf(bytes_of(huge_count.dump()), "model.gltf");
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(display(huge.error()),
              "accessor 0 reads bytes 0..18446744073709551615 of buffer view 0, which holds 36 bytes, at file "
              "model.gltf");

    json external = triangle_document(triangle_buffer());
    // A relative uri is looked up beside the model, so the path passed to the reader matters here
    // even though the document itself comes from memory.
    external["buffers"][0]["uri"] = "missing.bin";
    auto unimported = read_gltf_buf(bytes_of(external.dump()), "/nonexistent/model.gltf");
    ASSERT_FALSE(unimported.has_value());
    EXPECT_TRUE(unimported.error().is<error::Parse>());
    EXPECT_TRUE(display(unimported.error()).starts_with("can't import buffer: <")) << display(unimported.error());
    EXPECT_EQ(display(unimported.error()),
              "can't import buffer: <File not found : missing.bin> at file /nonexistent/model.gltf");

    // Only the start of the text is compared, so the detail inside the angle brackets can change
    // without breaking the test.
    auto broken = read_gltf_buf(bytes_of("{ not json"), "model.gltf");
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(display(broken.error()).starts_with("invalid content: <")) << display(broken.error());
}

// Indices are widened from each unsigned type; signed or float indices were
// read as four-byte words, past the end of the accessor's own bytes.
TEST(GltfReaderTest, IndicesOfEachUnsignedTypeAreReadAndOtherTypesRefused) {
    // One row per glTF component type: 5121, 5123 and 5125 are unsigned byte, short and int, while
    // 5120, 5122 and 5126 are signed byte, signed short and float. The numeric values are 0, 1, 2
    // in each row, so only the type decides the outcome.
    struct Case {
        int component_type;
        std::vector<uint8_t> indices;
        const char* message;  // nullptr: read
    };
    // Each argument is appended in its own type, so the caller's literals set the width: three
    // uint16_t make 6 bytes, three 0u-style literals make 12. Plain int literals would also give
    // four-byte words.
    auto words = [](auto... values) {
        std::vector<uint8_t> out;
        (append(out, {values}), ...);
        return out;
    };
    const Case cases[] = {
        {5121, {0, 1, 2}, nullptr},
        {5123, words(uint16_t{0}, uint16_t{1}, uint16_t{2}), nullptr},
        {5125, words(0u, 1u, 2u), nullptr},
        {5120, {0, 1, 2},
         "indices of component type 5120 are no unsigned byte, short or int at file model.gltf mesh 0 primitive 0"},
        {5122, words(int16_t{0}, int16_t{1}, int16_t{2}),
         "indices of component type 5122 are no unsigned byte, short or int at file model.gltf mesh 0 primitive 0"},
        {5126, words(0.0f, 1.0f, 2.0f),
         "indices of component type 5126 are no unsigned byte, short or int at file model.gltf mesh 0 primitive 0"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer = triangle_buffer();
        // Cuts off the six bytes of short indices and keeps the 60 bytes of positions and
        // texcoords. The replacement then starts at byte 60, a multiple of 4, so the four-byte
        // index types are aligned too.
        buffer.resize(60);
        buffer.insert(buffer.end(), c.indices.begin(), c.indices.end());
        json document = triangle_document(buffer);
        document["buffers"][0]["byteLength"] = buffer.size();
        // The view must fit the new indices: 3, 6 or 12 bytes for component sizes of 1, 2 or 4.
        // With the fixed length of 6, the four-byte rows would run past their view and fail for
        // another reason.
        document["bufferViews"][2]["byteLength"] = c.indices.size();
        document["accessors"][2]["componentType"] = c.component_type;
        document["meshes"].erase(1);
        auto set = read_gltf_buf(bytes_of(document.dump()), "model.gltf");
        if (c.message == nullptr) {
            ASSERT_TRUE(set.has_value()) << c.component_type << ": " << display(set.error());
            EXPECT_EQ(*set->meshes.at("0/0").mesh.triangles,
                      (std::vector<korvane_scene_descriptor::Vector<std::uint32_t, 3>>{{0, 1, 2}}))
                << c.component_type;
        } else {
            ASSERT_FALSE(set.has_value()) << c.component_type;
            EXPECT_TRUE(set.error().is<error::Compile>()) << c.component_type;
            EXPECT_EQ(display(set.error()), c.message);
        }
    }
}

// Ranges the reader would take on trust are checked against what holds them,
// naming the file and the buffer; a GLB buffer of byteLength 0 used to end
// in the reader's C++ range error.
TEST(GltfReaderTest, RangesBeyondTheirBuffersAreRefusedNamingFileAndBuffer) {
    const std::vector<uint8_t> data = triangle_buffer();
    // Takes the document by value, so erasing the uri leaves the caller's copy alone. A first
    // buffer without a uri takes its bytes from the GLB's binary chunk, which is filled with the
    // unedited triangle data.
    auto glb_of = [&](json document) {
        document["buffers"][0].erase("uri");
        const std::string text = document.dump();
        return gltf_meshopt::build_glb(bytes_of(text), data);
    };
    // The edit is applied to a fresh valid document for each row. The flag binary picks the GLB
    // form or plain JSON with a data URI; the name is /m/bad.glb for both, so the messages don't
    // depend on the container.
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        bool binary;
        std::string message;
    };
    // Ends follow from offset + (count - 1) * stride + element size. With a stride of 16,
    // positions end at 2 * 16 + 12 = 44, past 36; four texcoords end at 4 * 8 = 32, past 24. Some
    // rows also fix the order of checks: indices at byte 1 would end at 7 of 6 bytes, yet the
    // alignment is what gets reported, and a stride of 256 is refused for its value before its
    // range. The strides of 4 and 6 stay within their views, so only the stride rules can catch
    // them.
    const Case cases[] = {
        {"a GLB buffer of byteLength 0", [](json& d) { d["buffers"][0]["byteLength"] = 0; }, true,
         "buffer 0 has a byteLength of 0 at file /m/bad.glb"},
        {"a view beyond its buffer", [](json& d) { d["bufferViews"][2]["byteLength"] = 60; }, false,
         "buffer view 2 reads bytes 60..120 of buffer 0, which holds 66 bytes, at file /m/bad.glb"},
        {"a view whose end overflows", [](json& d) { d["bufferViews"][1]["byteOffset"] = 1ull << 63; }, true,
         "buffer view 1 reads bytes 9223372036854775808..9223372036854775832 of buffer 0, which holds 66 bytes, at "
         "file /m/bad.glb"},
        {"a view of a missing buffer", [](json& d) { d["bufferViews"][0]["buffer"] = 3; }, false,
         "buffer view 0 names buffer 3, which the file lacks, at file /m/bad.glb"},
        {"an accessor beyond its view", [](json& d) { d["accessors"][1]["count"] = 4; }, true,
         "accessor 1 reads bytes 0..32 of buffer view 1, which holds 24 bytes, at file /m/bad.glb"},
        {"an accessor whose stride leaves its view", [](json& d) { d["bufferViews"][0]["byteStride"] = 16; }, false,
         "accessor 0 reads bytes 0..44 of buffer view 0, which holds 36 bytes, at file /m/bad.glb"},
        // Offsets that are no byte counts used to read as 0, and offsets off
        // the components' size read every value shifted.
        {"a view offset of -1", [](json& d) { d["bufferViews"][1]["byteOffset"] = -1; }, false,
         "buffer view 1 has a byteOffset of -1, which is no byte count, at file /m/bad.glb"},
        {"a view offset of -96", [](json& d) { d["bufferViews"][0]["byteOffset"] = -96; }, true,
         "buffer view 0 has a byteOffset of -96, which is no byte count, at file /m/bad.glb"},
        {"a view offset of 2.5", [](json& d) { d["bufferViews"][0]["byteOffset"] = 2.5; }, false,
         "buffer view 0 has a byteOffset of 2.5, which is no byte count, at file /m/bad.glb"},
        {"an accessor offset of -4", [](json& d) { d["accessors"][2]["byteOffset"] = -4; }, true,
         "accessor 2 has a byteOffset of -4, which is no byte count, at file /m/bad.glb"},
        {"a view of floats at byte 1", [](json& d) { d["bufferViews"][0]["byteOffset"] = 1; }, false,
         "accessor 0 starts at byte 0 of buffer view 0, which starts at byte 1 of its buffer: both must be multiples "
         "of the component size 4, at file /m/bad.glb"},
        {"an accessor of indices at byte 1", [](json& d) { d["accessors"][2]["byteOffset"] = 1; }, true,
         "accessor 2 starts at byte 1 of buffer view 2, which starts at byte 60 of its buffer: both must be multiples "
         "of the component size 2, at file /m/bad.glb"},
        {"a stride off the floats", [](json& d) { d["bufferViews"][1]["byteStride"] = 6; }, false,
         "accessor 1 reads buffer view 1 with a byteStride of 6, which is no multiple of the component size 4, at "
         "file /m/bad.glb"},
        // Strides below the element read overlapping vertices; negative and
        // fractional ones used to read as tightly packed.
        {"a stride below the element", [](json& d) { d["bufferViews"][0]["byteStride"] = 4; }, true,
         "accessor 0 reads buffer view 0 with a byteStride of 4, which is less than its element size 12, at file "
         "/m/bad.glb"},
        {"a stride of -12", [](json& d) { d["bufferViews"][0]["byteStride"] = -12; }, false,
         "accessor 0 reads buffer view 0 with a byteStride of -12, which is no integer from 4 to 252, at file "
         "/m/bad.glb"},
        {"a stride of 12.5", [](json& d) { d["bufferViews"][0]["byteStride"] = 12.5; }, true,
         "accessor 0 reads buffer view 0 with a byteStride of 12.5, which is no integer from 4 to 252, at file "
         "/m/bad.glb"},
        {"a stride of 256", [](json& d) { d["bufferViews"][0]["byteStride"] = 256; }, false,
         "accessor 0 reads buffer view 0 with a byteStride of 256, which is no integer from 4 to 252, at file "
         "/m/bad.glb"},
        {"a stride of \"12\"", [](json& d) { d["bufferViews"][0]["byteStride"] = "12"; }, false,
         "accessor 0 reads buffer view 0 with a byteStride of \"12\", which is no integer from 4 to 252, at file "
         "/m/bad.glb"},
    };
    for (const Case& c : cases) {
        json document = triangle_document(data);
        c.edit(document);
        auto set = c.binary ? read_gltf_buf(glb_of(document), "/m/bad.glb")
                            : read_gltf_buf(bytes_of(document.dump()), "/m/bad.glb");
        ASSERT_FALSE(set.has_value()) << c.what;
        EXPECT_TRUE(set.error().is<error::Parse>()) << c.what;
        EXPECT_EQ(display(set.error()), c.message) << c.what;
    }
    // The same document without an edit loads as a GLB, which shows that the failures above come
    // from the edits and not from the way glb_of wraps the data.
    auto binary = read_gltf_buf(glb_of(triangle_document(data)), "/m/good.glb");
    ASSERT_TRUE(binary.has_value()) << display(binary.error());
    EXPECT_EQ(binary->meshes.at("0/0").mesh.vertices.size(), 3u);
}

TEST(GltfReaderTest, AViewThatInterleavedAccessorsShareMustGiveItsStride) {
    // Positions and normals interleaved, 24 bytes a vertex, then the indices.
    std::vector<uint8_t> data;
    // Positions start at bytes 0, 24 and 48, normals at 12, 36 and 60. The 18 floats fill 72 bytes
    // and the indices follow there, for 78 in all.
    append<float>(data, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1});
    append<uint16_t>(data, {0, 1, 2});
    // Accessor 0 holds positions, 1 indices and 2 normals; 0 and 2 share view 0. An empty stride
    // leaves the key out, while 0 is written as a literal 0. The normal offset chooses the layout:
    // 12 for interleaved vertices, 36 for a block behind the positions.
    auto document_with = [&](std::optional<int> stride, uint64_t normal_offset) {
        json d = triangle_document(data);
        d["buffers"][0] = {{"byteLength", data.size()},
                           {"uri", "data:application/octet-stream;base64," + base64(data)}};
        d["bufferViews"] = {{{"buffer", 0}, {"byteLength", 72}},
                            {{"buffer", 0}, {"byteOffset", 72}, {"byteLength", 6}}};
        if (stride) d["bufferViews"][0]["byteStride"] = *stride;
        d["accessors"] = {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
                          {{"bufferView", 1}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}},
                          {{"bufferView", 0},
                           {"byteOffset", normal_offset},
                           {"componentType", 5126},
                           {"count", 3},
                           {"type", "VEC3"}}};
        d["meshes"] = {{{"primitives", {{{"attributes", {{"POSITION", 0}, {"NORMAL", 2}}}, {"indices", 1}}}}}};
        return d;
    };
    // A byteStride of 0 must count as missing. Read tightly packed, positions would cover bytes
    // 0..36 and normals 12..48, so each would pick up values of the other.
    for (const std::optional<int> stride : {std::optional<int>{}, std::optional<int>{0}}) {
        auto set = read_gltf_buf(bytes_of(document_with(stride, 12).dump()), "/m/shared.gltf");
        ASSERT_FALSE(set.has_value());
        EXPECT_EQ(display(set.error()),
                  "buffer view 0 is shared by the overlapping accessors 0 and 2 without a byteStride, which glTF "
                  "requires of a view that two accessors share, at file /m/shared.gltf");
    }
    using Vec3f = korvane_scene_descriptor::Vec3;
    auto strided = read_gltf_buf(bytes_of(document_with(24, 12).dump()), "/m/shared.gltf");
    ASSERT_TRUE(strided.has_value()) << display(strided.error());
    // These are the values at bytes 0, 24 and 48. Stepping by 12 instead would return the first
    // normal, {0, 0, 1}, as the second vertex.
    EXPECT_EQ(strided->meshes.at("0/0").mesh.vertices, (std::vector<Vec3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    // Two blocks one after the other read right tightly packed, and keep loading.
    auto blocks = read_gltf_buf(bytes_of(document_with(std::nullopt, 36).dump()), "/m/blocks.gltf");
    // Positions take bytes 0..36 and normals 36..72, which touch but don't overlap. The bytes are
    // still the interleaved ones, so the values mean nothing here and only the success of the read
    // is checked.
    ASSERT_TRUE(blocks.has_value()) << display(blocks.error());
}

TEST(GltfReaderTest, StridesThatHoldTheirElementReadEveryVertex) {
    // With a single accessor on the view, a stride of 0 means tightly packed, and 12 states the
    // same layout outright. The refusal of 0 in the previous test is therefore due to the sharing,
    // not to the value.
    for (const int stride : {0, 12}) {
        json document = triangle_document(triangle_buffer());
        document["bufferViews"][0]["byteStride"] = stride;
        auto set = read_gltf_buf(bytes_of(document.dump()), "/m/packed.gltf");
        ASSERT_TRUE(set.has_value()) << stride << ": " << display(set.error());
    }
    // Positions interleaved with one spare float each.
    std::vector<uint8_t> data;
    // The spare 9 occurs in no position, so it would show up in the vertices if the stride were
    // ignored.
    append<float>(data, {0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0, 9});
    append<float>(data, {0.25f, 0.75f, 1, 0, 0, 1});
    append<uint16_t>(data, {0, 1, 2});
    json document = triangle_document(data);
    document["buffers"][0]["byteLength"] = data.size();
    document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64(data);
    // Three vertices of 16 bytes need 48 bytes, though the last position ends at 2 * 16 + 12 = 44.
    // The texcoords then move from byte 36 to 48 and the indices from 60 to 72; the patches below
    // have to match.
    document["bufferViews"][0] = {{"buffer", 0}, {"byteLength", 48}, {"byteStride", 16}};
    document["bufferViews"][1]["byteOffset"] = 48;
    document["bufferViews"][2]["byteOffset"] = 72;
    auto set = read_gltf_buf(bytes_of(document.dump()), "/m/interleaved.gltf");
    ASSERT_TRUE(set.has_value()) << display(set.error());
    using Vec3f = korvane_scene_descriptor::Vec3;
    EXPECT_EQ(set->meshes.at("0/0").mesh.vertices, (std::vector<Vec3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
}

// Encodes the triangle's positions as 3 vertices of 12 bytes. The buffer is first sized to the
// encoder's worst case and then cut to the length actually written, because the decoder is told
// the exact size of the stream.
std::vector<uint8_t> encoded_positions() {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<uint8_t> encoded(meshopt_encodeVertexBufferBound(3, 12));
    encoded.resize(meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), positions, 3, 12));
    return encoded;
}

// Builds a document whose positions exist only in compressed form, while the indices stay plain.
// The filter key is written just when the argument isn't empty.
json compressed_document(const std::string& filter) {
    std::vector<uint8_t> buffer = encoded_positions();
    // Must be taken before the padding: the compressed range has to end where the encoder stopped,
    // while the padding only brings the indices that follow to an aligned offset.
    const size_t compressed_length = buffer.size();
    while (buffer.size() % 4) buffer.push_back(0);
    const size_t index_offset = buffer.size();
    append<uint16_t>(buffer, {0, 1, 2});
    json compression = {{"buffer", 0},      {"byteOffset", 0}, {"byteLength", compressed_length},
                        {"byteStride", 12}, {"count", 3},      {"mode", "ATTRIBUTES"}};
    if (!filter.empty()) compression["filter"] = filter;
    // View 0 describes the positions twice. Its own byteLength of 36 and stride of 12 give the
    // decoded layout, which accessor 0 reads, and the extension object gives the range of the
    // compressed bytes within the buffer.
    return json{
        {"asset", {{"version", "2.0"}}},
        {"extensionsUsed", {"EXT_meshopt_compression"}},
        {"extensionsRequired", {"EXT_meshopt_compression"}},
        {"buffers", {{{"byteLength", buffer.size()}, {"uri", "data:;base64," + base64(buffer)}}}},
        {"bufferViews",
         {{{"buffer", 0},
           {"byteLength", 36},
           {"byteStride", 12},
           {"extensions", {{"EXT_meshopt_compression", compression}}}},
          {{"buffer", 0}, {"byteOffset", index_offset}, {"byteLength", 6}}}},
        {"accessors",
         {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
          {{"bufferView", 1}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}}},
        {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}}}}}},
    };
}

TEST(GltfMeshoptTest, CompressedViewsAreDecoded) {
    auto set = read_gltf_buf(bytes_of(compressed_document("").dump()), "/m/packed.gltf");
    ASSERT_TRUE(set.has_value()) << display(set.error());
    EXPECT_EQ(set->meshes.at("0/0").mesh.vertices,
              (std::vector<korvane_scene_descriptor::Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));

    // The same document as a GLB: the buffer without a uri takes the BIN chunk.
    json binary = compressed_document("");
    const std::string uri = binary["buffers"][0]["uri"];
    // The 7 is the length of "base64,", so the substring starts at the payload. Decoding it gives
    // the same bytes for the binary chunk as the data URI held, so both results can be compared.
    auto bin = gltf_meshopt::decode_base64(std::string_view(uri).substr(uri.find("base64,") + 7));
    ASSERT_TRUE(bin.has_value());
    binary["buffers"][0].erase("uri");
    auto glb_set = read_gltf_buf(gltf_meshopt::build_glb(bytes_of(binary.dump()), *bin), "/m/packed.glb");
    ASSERT_TRUE(glb_set.has_value()) << display(glb_set.error());
    EXPECT_EQ(glb_set->meshes.at("0/0").mesh.vertices, set->meshes.at("0/0").mesh.vertices);

    // The positions were encoded as plain floats here too; the filter's name alone is enough for
    // the refusal. Like the other view failures of the transcoder, the message names the view and
    // not the file.
    auto filtered = read_gltf_buf(bytes_of(compressed_document("OCTAHEDRAL").dump()), "/m/packed.gltf");
    ASSERT_FALSE(filtered.has_value());
    EXPECT_TRUE(filtered.error().is<error::Compile>());
    EXPECT_EQ(display(filtered.error()),
              "bufferView[0]: meshopt filter `OCTAHEDRAL` is unsupported (asset must be encoded without quantization)");
}

// The JSON chunk of a GLB.
json glb_json(const std::vector<uint8_t>& glb) {
    uint32_t length;
    std::memcpy(&length, glb.data() + 12, 4);
    return json::parse(glb.begin() + 20, glb.begin() + 20 + length);
}

TEST(GltfMeshoptTest, PlainViewsArePackedAndTheExtensionDropped) {
    std::vector<uint8_t> buffer(10, 7);
    json document = {
        {"extensionsUsed", {"EXT_meshopt_compression"}},
        {"buffers", {{{"byteLength", 10}, {"uri", "data:;base64," + base64(buffer)}}}},
        {"bufferViews",
         {{{"buffer", 0}, {"byteLength", 6}, {"name", "a"}},
          {{"buffer", 0}, {"byteOffset", 6}, {"byteLength", 4}, {"target", 34963}}}},
    };
    auto glb = gltf_meshopt::transcode_if_compressed(bytes_of(document.dump()), "/m/a.gltf");
    ASSERT_TRUE(glb.has_value());
    // The outer value tells success from failure, the inner one whether a GLB was produced at all.
    // A document that doesn't use the extension succeeds with an empty inner value.
    ASSERT_TRUE(glb->has_value());
    const json out = glb_json(**glb);
    EXPECT_FALSE(out.contains("extensionsUsed"));
    EXPECT_EQ(out["bufferViews"][0], (json{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 6}}));
    // Views are copied one behind the other, each start rounded up to 4: the first takes 6 bytes,
    // so the second moves from 6 to 8 and the buffer grows from 10 to 12 bytes. The target is
    // kept, while the name of the first view is gone.
    EXPECT_EQ(out["bufferViews"][1], (json{{"buffer", 0}, {"byteOffset", 8}, {"byteLength", 4}, {"target", 34963}}));
    EXPECT_EQ(out["buffers"], (json::array({{{"byteLength", 12}}})));

    // The extension's name appears only as the name of a node, so finding the text somewhere in
    // the document isn't enough to start a transcode.
    json named_only = {{"nodes", {{{"name", "EXT_meshopt_compression"}}}}, {"buffers", json::array()}};
    auto untouched = gltf_meshopt::transcode_if_compressed(bytes_of(named_only.dump()), "/m/a.gltf");
    ASSERT_TRUE(untouched.has_value());
    EXPECT_FALSE(untouched->has_value());

    // Listing the extension as required is enough to trigger the transcode, even with no buffer
    // views. Only its own entry is removed from the list, and the output still gets one buffer, of
    // length 0.
    json empty_views = {{"extensionsRequired", {"EXT_meshopt_compression", "KHR_x"}}, {"buffers", json::array()}};
    auto empty = gltf_meshopt::transcode_if_compressed(bytes_of(empty_views.dump()), "/m/a.gltf");
    ASSERT_TRUE(empty.has_value() && empty->has_value());
    EXPECT_EQ(glb_json(**empty)["buffers"], (json::array({{{"byteLength", 0}}})));
    EXPECT_EQ(glb_json(**empty)["extensionsRequired"], (json::array({"KHR_x"})));
}

TEST(GltfMeshoptTest, BufferFailuresCarryTheirTexts) {
    const json compression_without_count = {{"buffer", 0}, {"byteLength", 0}, {"byteStride", 4}};
    // The decoder aborts on a vertex size it does not support, so the size is checked first.
    const json odd_stride = {{"buffer", 0}, {"byteLength", 0}, {"byteStride", 6}, {"count", 1}};
    // A count far beyond what the compressed bytes can hold must not allocate.
    const json huge = {{"buffer", 0}, {"byteLength", 4}, {"byteStride", 4}, {"count", 1ull << 40}};
    // Each row supplies just the buffers and views; the loop adds the extension to extensionsUsed,
    // without which the transcoder would return early with success.
    struct Case {
        json buffers;
        json views;
        const char* message;
    };
    // A buffer without a uri has no bytes here, because plain JSON input brings no binary chunk:
    // that is why the range 0..4 is refused even though byteLength says 4. The last row does have
    // bytes: eight base64 characters with two '=' give four, far too few for 2^40 vertices of 4
    // bytes.
    const Case cases[] = {
        {json::array({{{"uri", "data:text/plain,abc"}}}), json::array(),
         "buffer[0] data URI: only base64 data URIs are supported"},
        {json::array({{{"uri", "data:;base64,abc"}}}), json::array(),
         "buffer[0] data URI: invalid base64: length 3 is not a multiple of 4"},
        {json::array({{{"byteLength", 4}}}), json::array({{{"buffer", 0}, {"byteLength", 4}}}),
         "bufferView[0]: byte range 0..4 out of buffer 0"},
        {json::array({{{"byteLength", 4}}}), json::array({{{"buffer", 3}, {"byteLength", 4}}}),
         "bufferView[0]: buffer index 3 out of range"},
        {json::array({{{"byteLength", 4}}}), json::array({{{"byteLength", 4}}}), "bufferView[0]: missing buffer"},
        {json::array({{{"byteLength", 4}}}),
         json::array({json{{"buffer", 0}, {"extensions", {{"EXT_meshopt_compression", compression_without_count}}}}}),
         "bufferView[0]: meshopt: missing count"},
        {json::array({{{"byteLength", 4}}}),
         json::array({json{{"buffer", 0}, {"extensions", {{"EXT_meshopt_compression", odd_stride}}}}}),
         "bufferView[0]: meshopt byteStride 6 is not valid for mode `ATTRIBUTES`"},
        {json::array({{{"uri", "data:;base64,AAAAAA=="}}}),
         json::array({json{{"buffer", 0}, {"extensions", {{"EXT_meshopt_compression", huge}}}}}),
         "bufferView[0]: meshopt: count 1099511627776 * stride 4 cannot come from 4 compressed bytes"},
    };
    for (const Case& c : cases) {
        json document = {
            {"extensionsUsed", {"EXT_meshopt_compression"}}, {"buffers", c.buffers}, {"bufferViews", c.views}};
        auto result = gltf_meshopt::transcode_if_compressed(bytes_of(document.dump()), "/m/a.gltf");
        ASSERT_FALSE(result.has_value()) << c.message;
        EXPECT_EQ(display(result.error()), c.message);
    }
    // Here the buffers key is absent, which is an error; the previous test shows that an empty
    // array of buffers is accepted.
    json no_buffers = {{"extensionsUsed", {"EXT_meshopt_compression"}}};
    EXPECT_EQ(display(gltf_meshopt::transcode_if_compressed(bytes_of(no_buffers.dump()), "/m/a.gltf").error()),
              "meshopt glTF has no buffers");
}

TEST(GltfMeshoptTest, GlbContainerLayout) {
    // 61 and 13 are chosen so that both chunks need padding, to 64 and 16 bytes. With the 12-byte
    // header and two 8-byte chunk headers the total is 12 + 8 + 64 + 8 + 16 = 108.
    const std::vector<uint8_t> json_text(61, '{');
    const std::vector<uint8_t> blob(13, 1);
    const std::vector<uint8_t> glb = gltf_meshopt::build_glb(json_text, blob);
    ASSERT_EQ(glb.size(), 108u);
    uint32_t total;
    std::memcpy(&total, glb.data() + 8, 4);
    EXPECT_EQ(total, 108u);
    // JSON text is padded with spaces, so that the chunk still parses, and the binary chunk with
    // zeros. The JSON text starts at byte 20 and the blob at 20 + 64 + 8 = 92, so 92 + 12 is its
    // last byte and 92 + 13 the first of the padding.
    EXPECT_EQ(glb[20 + 61], 0x20);
    EXPECT_EQ(glb[20 + 63], 0x20);
    EXPECT_EQ(glb[92 + 12], 1);
    EXPECT_EQ(glb[92 + 13], 0);
    // Both chunk headers are written even for empty contents: 12 + 8 + 8 = 28.
    EXPECT_EQ(gltf_meshopt::build_glb({}, {}).size(), 28u);

    // A GLB handed in under a .gltf name is read as a GLB.
    json document = triangle_document(triangle_buffer());
    const std::vector<uint8_t> buffer = triangle_buffer();
    document["buffers"][0].erase("uri");
    const std::string text = document.dump();
    const std::vector<uint8_t> glb_model = gltf_meshopt::build_glb(bytes_of(text), buffer);
    auto set = read_gltf_buf(glb_model, "/m/model.gltf");
    ASSERT_TRUE(set.has_value()) << display(set.error());
    EXPECT_EQ(set->meshes.size(), 1u);

    // The four magic bytes mark the input as a GLB, but it ends after 6 bytes, inside the 12-byte
    // header. It must be reported as a broken GLB, not passed on as a document without the
    // extension.
    auto bad = gltf_meshopt::transcode_if_compressed(std::vector<uint8_t>{'g', 'l', 'T', 'F', 2, 0}, "/m/a.glb");
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(display(bad.error()).starts_with("invalid GLB while probing meshopt: <"));
    EXPECT_TRUE(display(bad.error()).ends_with("> at file /m/a.glb")) << display(bad.error());
}

}  // namespace
}  // namespace common_compiler::mesh::gltf
