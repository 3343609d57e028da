/*
 * Exercises the STL reader through `read_stl_buf` and `read_stl_file`, checking both the mesh a
 * good input gives and the exact error text a bad one gives. Binary inputs are assembled in memory
 * by `binary_stl`, ASCII ones come from string literals, so only the missing-file test names a
 * path. The tests share no mutable state and can run in any order.
 */
#include "common_compiler/mesh/stl.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "bytes.hpp"

namespace common_compiler::mesh::stl {
namespace {

using Vec3f = korvane_scene_descriptor::Vec3;

struct Facet {
    Vec3f normal;
    Vec3f corners[3];
};

// Lays out 80 header bytes, a 4-byte count at offset 80 and one 50-byte record per facet, so two
// facets make 84 + 2 * 50 = 184 bytes. The header must not start with "solid " or the reader takes
// the buffer for ASCII.
std::vector<uint8_t> binary_stl(const std::vector<Facet>& facets, std::string header = "binary") {
    std::vector<uint8_t> bytes(84, 0);
    // Capped at 80 so that a long header cannot run into the count.
    std::memcpy(bytes.data(), header.data(), std::min<size_t>(header.size(), 80));
    const uint32_t count = uint32_t(facets.size());
    std::memcpy(bytes.data() + 80, &count, 4);
    for (const Facet& facet : facets) {
        const size_t at = bytes.size();
        // The normal and corners fill 48 bytes; the last two of the record stay zero.
        bytes.resize(at + 50, 0);
        std::memcpy(bytes.data() + at, facet.normal.data, 12);
        for (int c = 0; c < 3; ++c) std::memcpy(bytes.data() + at + 12 + 12 * c, facet.corners[c].data, 12);
    }
    return bytes;
}

using testing::bytes_of;

const Vec3f kA{0, 0, 0}, kB{1, 0, 0}, kC{0, 1, 0}, kD{1, 1, 0};

TEST(StlReaderTest, BinaryFacetsBecomeATriangleSoup) {
    auto mesh = read_stl_buf(binary_stl({{{0, 0, 1}, {kA, kB, kC}}, {{0, 0, 1}, {kB, kD, kC}}}));
    ASSERT_TRUE(mesh.has_value());
    EXPECT_EQ(mesh->name, "0");
    ASSERT_EQ(mesh->vertices.size(), 6u);
    EXPECT_EQ(mesh->vertices[1], kB);
    EXPECT_EQ(mesh->vertices[3], kB);  // shared corners are repeated
    // Indices simply count up, three per facet, because corners are not merged: the second facet
    // starts at vertex 3.
    EXPECT_EQ(*mesh->triangles,
              (std::vector<korvane_scene_descriptor::Vector<std::uint32_t, 3>>{{0, 1, 2}, {3, 4, 5}}));
    ASSERT_TRUE(mesh->normal.has_value());
    // One normal per vertex, not per facet: 2 facets * 3 corners = 6.
    EXPECT_EQ(mesh->normal->size(), 6u);
    EXPECT_FALSE(mesh->texcoord.has_value());
}

TEST(StlReaderTest, NormalsAreKeptWhenAnyFacetNormalIsNonZero) {
    struct Case {
        Vec3f normal;
        bool kept;
    };
    // Normals that all point into negative directions are real normals too.
    const Case cases[] = {{{0, 0, 1}, true}, {{0, 0, 0}, false}, {{0, 0, -1}, true}, {{-0.6f, 0, -0.8f}, true}};
    for (const Case& c : cases) {
        auto mesh = read_stl_buf(binary_stl({{c.normal, {kA, kB, kC}}}));
        ASSERT_TRUE(mesh.has_value());
        EXPECT_EQ(mesh->normal.has_value(), c.kept) << c.normal[0] << " " << c.normal[1] << " " << c.normal[2];
    }
}

TEST(StlReaderTest, AsciiIsChosenByTheFirstLine) {
    const std::string ascii =
        "solid cube\n facet normal 0 0 -1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 0 1 0\n"
        "  endloop\n endfacet\nendsolid cube\n";
    auto mesh = read_stl_buf(bytes_of(ascii));
    ASSERT_TRUE(mesh.has_value());
    EXPECT_EQ(mesh->vertices, (std::vector<Vec3f>{kA, kB, kC}));
    EXPECT_TRUE(mesh->normal.has_value());

    // "solid" without the blank is binary, and too short for a header.
    auto binary = read_stl_buf(bytes_of("solid\nfacet normal 0 0 1\n"));
    ASSERT_FALSE(binary.has_value());
    EXPECT_EQ(display(binary.error()), "binary STL is shorter than its 84-byte header: 25 bytes");
    EXPECT_FALSE(read_stl_buf({}).has_value());
}

TEST(StlReaderTest, MalformedInputFails) {
    // One facet makes 134 bytes; dropping the last leaves 133 - 84 = 49 bytes of records, one
    // short of the declared 50.
    auto truncated = binary_stl({{{0, 0, 1}, {kA, kB, kC}}});
    truncated.pop_back();
    // Bytes inserted ahead of the records shift every one after them.
    auto shifted = binary_stl({{{0, 0, 1}, {kA, kB, kC}}});
    // Inserting at 84 leaves the count at offset 80 intact, so the reader still expects 50 bytes
    // but finds 58. Surplus bytes are therefore an error, just as missing ones are.
    shifted.insert(shifted.begin() + 84, 8, 0);
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {truncated, "binary STL declares 1 facets (50 bytes) but holds 49 bytes of facets"},
        {shifted, "binary STL declares 1 facets (50 bytes) but holds 58 bytes of facets"},
        {bytes_of("solid x\nfacet normal 0 0 q\n"), "ASCII STL line 2: invalid number `q`"},
        {bytes_of("solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nendloop\n"),
         "ASCII STL line 5: expected vertex"},
        {bytes_of("solid x\n\xff\xfe"), "stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        auto mesh = read_stl_buf(c.bytes);
        ASSERT_FALSE(mesh.has_value()) << c.message;
        EXPECT_TRUE(mesh.error().is<error::Parse>());
        EXPECT_EQ(display(mesh.error()), c.message);
    }
}

TEST(StlReaderTest, MissingFileIsAnIoError) {
    auto mesh = read_stl_file("/nonexistent/part.stl");
    ASSERT_FALSE(mesh.has_value());
    ASSERT_TRUE(mesh.error().is<error::IoError>());
    // Only the prefix is compared, since the text after the path is the system's own reason and
    // varies by platform.
    EXPECT_TRUE(display(mesh.error()).starts_with("read_to_buf failed: /nonexistent/part.stl: "))
        << display(mesh.error());
}

}  // namespace
}  // namespace common_compiler::mesh::stl
