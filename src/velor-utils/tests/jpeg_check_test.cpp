// The JPEG Huffman table check: tables of more than 256 codes are found in
// every place the decoder reads tables (several in one segment, after a scan,
// with counts past the segment's length or the file's end read as the decoder
// reads them); everything else passes.

#include "velor_utils/jpeg_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using velor_utils::jpeg::huffman_table_fault;
using Bytes = std::vector<uint8_t>;

// Byte by byte: g++ 12 misreads a vector insert or resize at -O3 as out of bounds.
void append(Bytes& out, const Bytes& more) {
    for (const uint8_t b : more) out.push_back(b);
}

// A table of class `kind` and id `id` with `codes` codes of length 8 and their values.
Bytes table(uint8_t kind, uint8_t id, uint8_t codes_of_length_8, uint8_t codes_of_length_9 = 0) {
    Bytes out(17, 0);  // its class and id, then the counts of codes of lengths 1 to 16
    out[0] = uint8_t(kind << 4 | id);
    out[8] = codes_of_length_8;
    out[9] = codes_of_length_9;
    for (int i = 0; i < codes_of_length_8 + codes_of_length_9; ++i) out.push_back(0x11);
    return out;
}

Bytes segment(uint8_t marker, const Bytes& body) {
    const uint64_t length = body.size() + 2;
    Bytes out = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
    append(out, body);
    return out;
}

Bytes jpeg(std::initializer_list<Bytes> parts) {
    Bytes out = {0xFF, 0xD8};
    for (const Bytes& part : parts) append(out, part);
    return out;
}

Bytes joined(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    append(out, b);
    return out;
}

TEST(JpegCheck, TablesOfMoreThan256CodesAreFound) {
    const Bytes app = segment(0xE0, {'J', 'F', 'I', 'F', 0});
    const Bytes scan_header = segment(0xDA, {1, 1, 0, 0, 63, 0});
    // Scan data with a stuffed 0xFF and a restart marker, as the decoder skips them.
    const Bytes scan_data = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56};
    const Bytes too_large = table(1, 2, 200, 57);
    struct Case {
        const char* what;
        Bytes bytes;
        std::optional<std::string> fault;
    };
    const Case cases[] = {
        {"256 codes", jpeg({app, segment(0xC4, table(0, 0, 200, 56))}), std::nullopt},
        {"257 codes", jpeg({app, segment(0xC4, too_large)}),
         "JPEG Huffman table 2 of class 1 holds 257 codes, more than 256"},
        {"the second table of a segment", jpeg({segment(0xC4, joined(table(0, 0, 12), too_large))}),
         "JPEG Huffman table 2 of class 1 holds 257 codes, more than 256"},
        {"a table after a scan", jpeg({scan_header, scan_data, segment(0xC4, too_large)}),
         "JPEG Huffman table 2 of class 1 holds 257 codes, more than 256"},
        {"fill bytes before the marker", jpeg({{0xFF, 0xFF}, segment(0xC4, too_large)}),
         "JPEG Huffman table 2 of class 1 holds 257 codes, more than 256"},
        {"fill bytes before the start of the image", joined({0xFF, 0xFF}, jpeg({segment(0xC4, too_large)})),
         "JPEG Huffman table 2 of class 1 holds 257 codes, more than 256"},
        // The decoder reads 16 counts whatever the length says.
        {"counts past the segment's length", jpeg({{0xFF, 0xC4, 0x00, 0x03}, too_large}),
         "JPEG Huffman table 2 of class 1 holds 257 codes, more than 256"},
        {"a file that ends in the counts", jpeg({{0xFF, 0xC4, 0x00, 0x54, 0x00, 0x00, 0x00, 0x00, 0xBD, 0xFF}}),
         "JPEG Huffman table 0 of class 0 holds 444 codes, more than 256"},
        {"an APP segment holding table bytes", jpeg({segment(0xE1, segment(0xC4, too_large))}), std::nullopt},
        {"after the end of the image", jpeg({{0xFF, 0xD9}, segment(0xC4, too_large)}), std::nullopt},
        {"no JPEG", segment(0xC4, too_large), std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(huffman_table_fault(c.bytes), c.fault) << c.what;
}

}  // namespace
