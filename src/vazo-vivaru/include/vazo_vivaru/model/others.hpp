#pragma once
// Settings shared by several elements, and <statistic>.

#include <array>
#include <optional>
#include <tuple>

#include "vazo_vivaru/model/keyword.hpp"

namespace vazo_vivaru::model {

// The limit switch of joints, tendons and actuators.
enum class LimitedType { False, True, Auto };

struct SceneStatistic {
    std::optional<float> extent;
    std::optional<std::array<float, 3>> center;
    SourceInfo info;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

template <>
struct Keywords<model::LimitedType> {
    static constexpr std::string_view name = "LimitedType";
    static constexpr std::array words{VAZO_KEYWORD("false", model::LimitedType, False),
                                      VAZO_KEYWORD("true", model::LimitedType, True),
                                      VAZO_KEYWORD("auto", model::LimitedType, Auto)};
};

VAZO_SCHEMA(SceneStatistic,
            std::make_tuple(field("@extent", &R::extent), field("@center", &R::center), info(&R::info)));

}  // namespace vazo_vivaru::de_wrap
