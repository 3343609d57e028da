#pragma once
// A minimal KTX2 reader for the tests: header, level index and level data.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace IBLLib::testing {

struct Ktx2 {
    bool ok = false;
    std::string error;
    uint32_t format = 0, width = 0, height = 0, faces = 0;
    std::vector<std::vector<uint8_t>> levels;
    std::vector<uint8_t> face(uint32_t level, uint32_t f) const {
        const auto& data = levels[level];
        const size_t size = data.size() / faces;
        return {data.begin() + std::ptrdiff_t(f * size), data.begin() + std::ptrdiff_t((f + 1) * size)};
    }
};

inline Ktx2 read_ktx2(const std::string& path) {
    Ktx2 out;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u64 = [&](size_t at) {
        uint64_t v;
        std::memcpy(&v, bytes.data() + at, 8);
        return v;
    };
    const uint8_t id[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 80 || std::memcmp(bytes.data(), id, 12) != 0) {
        out.error = "not a KTX2 file";
        return out;
    }
    out.format = u32(12);
    out.width = u32(20);
    out.height = u32(24);
    out.faces = u32(36);
    const uint32_t levels = u32(40);
    for (uint32_t l = 0; l < levels; ++l) {
        const uint64_t offset = u64(80 + 24 * l), length = u64(88 + 24 * l);
        if (offset > bytes.size() || length > bytes.size() - offset) {
            out.error = "level outside the file";
            return out;
        }
        out.levels.emplace_back(bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + length));
    }
    out.ok = true;
    return out;
}

}  // namespace IBLLib::testing
