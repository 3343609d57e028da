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

template <>
struct Schema<model::Numeric> {
    using R = model::Numeric;
    static constexpr std::string_view name = "Numeric";
    static constexpr auto fields = std::make_tuple(required("@name", &R::name), field("@size", &R::size),
                                                   field("@data", &R::data), info(&R::info));
};

template <>
struct Schema<model::Text> {
    using R = model::Text;
    static constexpr std::string_view name = "Text";
    static constexpr auto fields =
        std::make_tuple(required("@name", &R::name), required("@data", &R::data), info(&R::info));
};

template <>
struct Schema<model::Custom> {
    using R = model::Custom;
    static constexpr std::string_view name = "Custom";
    static constexpr auto fields = std::make_tuple(field("numeric", &R::numeric), field("text", &R::text));
};

}  // namespace vazo_vivaru::de_wrap
