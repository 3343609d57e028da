/*
 * Keeps user-supplied numbers and texts under required names, in one list per kind.
 */
#pragma once
// <custom>: named number arrays and texts.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/de_wrap/schema.hpp"

namespace vazo_vivaru::model {

struct Numeric {
    std::string name;
    // Declared size and stored data are independent: size="5" with data="1 2" gives 5 here and two
    // floats in the vector. Use data.size() as the bound when indexing.
    std::optional<int32_t> size;
    std::vector<float> data;
    SourceInfo info;
};

struct Text {
    std::string name;
    std::string data;
    SourceInfo info;
};

struct Custom {
    std::vector<Numeric> numeric;
    std::vector<Text> text;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

// Data is read with field, so an entry without it is possible and leaves the vector empty, whereas
// Text requires its data.
VAZO_SCHEMA(Numeric, std::make_tuple(required("@name", &R::name), field("@size", &R::size), field("@data", &R::data),
                                     info(&R::info)));

VAZO_SCHEMA(Text, std::make_tuple(required("@name", &R::name), required("@data", &R::data), info(&R::info)));

VAZO_SCHEMA(Custom, std::make_tuple(field("numeric", &R::numeric), field("text", &R::text)));

}  // namespace vazo_vivaru::de_wrap
