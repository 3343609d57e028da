#pragma once
// <compiler>: angle unit, Euler sequence and asset directories.

#include <optional>
#include <string>
#include <tuple>

#include "vazo_vivaru/model/keyword.hpp"

namespace vazo_vivaru::model {

enum class AngleUnit { Radian, Degree };
enum class EulerSeq { ZYX, ZXY, YXZ, YZX, XYZ, XZY };

struct Compiler {
    std::optional<AngleUnit> angle;
    std::optional<EulerSeq> euler_seq;
    std::optional<std::string> mesh_dir;
    std::optional<std::string> asset_dir;
    std::optional<std::string> texture_dir;
    std::optional<bool> auto_limits;
    std::optional<bool> fitaabb;
    std::optional<bool> compress;
    SourceInfo info;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

template <>
struct Keywords<model::AngleUnit> {
    static constexpr std::string_view name = "Angle";
    static constexpr std::array words{VAZO_KEYWORD("radian", model::AngleUnit, Radian),
                                      VAZO_KEYWORD("degree", model::AngleUnit, Degree)};
};

template <>
struct Keywords<model::EulerSeq> {
    static constexpr std::string_view name = "EulerSeq";
    static constexpr std::array words{
        VAZO_KEYWORD("zyx", model::EulerSeq, ZYX), VAZO_KEYWORD("zxy", model::EulerSeq, ZXY),
        VAZO_KEYWORD("yxz", model::EulerSeq, YXZ), VAZO_KEYWORD("yzx", model::EulerSeq, YZX),
        VAZO_KEYWORD("xyz", model::EulerSeq, XYZ), VAZO_KEYWORD("xzy", model::EulerSeq, XZY)};
};

VAZO_SCHEMA(Compiler,
            std::make_tuple(field("@angle", &R::angle), field("@eulerseq", &R::euler_seq),
                            field("@meshdir", &R::mesh_dir), field("@assetdir", &R::asset_dir),
                            field("@texturedir", &R::texture_dir), field("@autolimits", &R::auto_limits),
                            field("@fitaabb", &R::fitaabb), field("@compress", &R::compress), info(&R::info)));

}  // namespace vazo_vivaru::de_wrap
