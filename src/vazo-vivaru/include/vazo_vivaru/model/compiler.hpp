/*
 * Records the document-wide reading settings and maps them to attributes. Nothing is converted or
 * applied here: the unit, rotation order and directories are kept for code that interprets the
 * other records.
 */
#pragma once
// <compiler>: angle unit, Euler sequence and asset directories.

#include <optional>
#include <string>
#include <tuple>

#include "vazo_vivaru/model/keyword.hpp"

namespace vazo_vivaru::model {

enum class AngleUnit { Radian, Degree };
// These are the six orders of three different axes. A sequence that repeats an axis, such as
// "zxz", has no keyword.
enum class EulerSeq { ZYX, ZXY, YXZ, YZX, XYZ, XZY };

// Each setting is optional, so code using it can tell an omitted angle from an explicit "radian"
// and must choose its own fallback.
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

// The table is named "Angle", not AngleUnit, hence the named form of the macro.
VAZO_NAMED_KEYWORDS(AngleUnit, "Angle", VAZO_KEYWORD("radian", E, Radian), VAZO_KEYWORD("degree", E, Degree));

VAZO_KEYWORDS(EulerSeq, VAZO_KEYWORD("zyx", E, ZYX), VAZO_KEYWORD("zxy", E, ZXY), VAZO_KEYWORD("yxz", E, YXZ),
              VAZO_KEYWORD("yzx", E, YZX), VAZO_KEYWORD("xyz", E, XYZ), VAZO_KEYWORD("xzy", E, XZY));

VAZO_SCHEMA(Compiler,
            std::make_tuple(field("@angle", &R::angle), field("@eulerseq", &R::euler_seq),
                            field("@meshdir", &R::mesh_dir), field("@assetdir", &R::asset_dir),
                            field("@texturedir", &R::texture_dir), field("@autolimits", &R::auto_limits),
                            field("@fitaabb", &R::fitaabb), field("@compress", &R::compress), info(&R::info)));

}  // namespace vazo_vivaru::de_wrap
