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

VAZO_KEYWORDS(LimitedType, VAZO_KEYWORD("false", E, False), VAZO_KEYWORD("true", E, True),
              VAZO_KEYWORD("auto", E, Auto));

VAZO_SCHEMA(SceneStatistic,
            std::make_tuple(field("@extent", &R::extent), field("@center", &R::center), info(&R::info)));

}  // namespace vazo_vivaru::de_wrap
