#pragma once
// The sections of a binary (crate) layer, decoded and checked against the
// file: tokens, strings, fields (a token and a value representation each),
// field sets, paths and specs. Values stay in the file until asked for
// (crate_values.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crate_bytes.hpp"

namespace korvane_usd_scene::crate {

// What was damaged and where: the section (or value) and the detail.
struct Damage {
    std::string section;
    std::string detail;
};

enum class SpecType : std::uint32_t {
    Unknown = 0, Attribute = 1, Connection = 2, Expression = 3, Mapper = 4, MapperArg = 5, Prim = 6,
    PseudoRoot = 7, Relationship = 8, RelationshipTarget = 9, Variant = 10, VariantSet = 11,
};

struct Field {
    std::uint32_t token;
    std::uint64_t rep;
};

struct Spec {
    std::uint32_t path;
    std::uint32_t field_set;  // index of the set's first field in `field_sets`
    SpecType type;
};

struct CrateFile {
    std::string_view bytes;
    std::uint8_t version[3] = {0, 0, 0};
    std::vector<std::string> tokens;
    std::vector<std::uint32_t> strings;  // token indices
    std::vector<Field> fields;
    std::vector<std::uint32_t> field_sets;  // field indices, each set ended by kEndOfSet
    std::vector<std::string> paths;  // the layer's own path texts ("/A/B", "/A{set=v}", "/A.attr")
    std::vector<Spec> specs;

    static constexpr std::uint32_t kEndOfSet = ~std::uint32_t{0};

    bool at_least(std::uint8_t minor) const { return version[0] > 0 || version[1] >= minor; }
};

// Decodes the header, table of contents and sections of `bytes`.
std::optional<Damage> read_crate(std::string_view bytes, CrateFile& out);

}  // namespace korvane_usd_scene::crate
