/*
 * Holds the simulation settings of one option section, with its on/off switches in a nested
 * record. All settings are optional, so several sections can be combined without an absent value
 * hiding one that was given. The flag record has its own table, which lets merge_to combine
 * switches one at a time.
 */
#pragma once
// <option> and its <flag> switches.

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "vazo_vivaru/model/keyword.hpp"

namespace vazo_vivaru::model {

enum class FlagState { Disable, Enable };

// Each switch has three states, since unset differs from both Disable and Enable; code that reads
// one must choose what unset means.
struct Flag {
    std::optional<FlagState> constraint;
    std::optional<FlagState> equality;
    std::optional<FlagState> frictionloss;
    std::optional<FlagState> limit;
    std::optional<FlagState> contact;
    std::optional<FlagState> gravity;
    std::optional<FlagState> actuation;
    std::optional<FlagState> refsafe;
    std::optional<FlagState> override_;
    SourceInfo info;
};

struct MjcfOption {
    std::optional<double> timestep;
    std::optional<std::array<float, 3>> gravity;
    std::optional<uint64_t> iterations;
    std::optional<double> tolerance;
    // merge_to goes into this record when both sides have one: a target that disables contact and
    // a source that disables gravity give both. If only the source has it, it is moved over whole.
    std::optional<Flag> flag;
    // In MuJoCo the o_ values replace the contacts' own parameters only while the override flag is
    // enabled.
    std::optional<std::vector<float>> o_solref;
    std::optional<std::vector<float>> o_solimp;
    std::optional<std::vector<float>> o_friction;
    std::optional<float> o_margin;
    SourceInfo info;
    std::optional<uint64_t> sdf_iterations;
    std::optional<uint64_t> sdf_initpoints;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

// Messages call this table "FlagStat", not FlagState, hence the macro that takes a name.
VAZO_NAMED_KEYWORDS(FlagState, "FlagStat", VAZO_KEYWORD("disable", E, Disable), VAZO_KEYWORD("enable", E, Enable));

VAZO_SCHEMA(Flag, std::make_tuple(field("@constraint", &R::constraint), field("@equality", &R::equality),
                                  field("@frictionloss", &R::frictionloss), field("@limit", &R::limit),
                                  field("@contact", &R::contact), field("@gravity", &R::gravity),
                                  field("@actuation", &R::actuation), field("@refsafe", &R::refsafe),
                                  field("@override", &R::override_), info(&R::info)));

VAZO_SCHEMA(MjcfOption,
            std::make_tuple(field("@timestep", &R::timestep), field("@gravity", &R::gravity),
                            field("@iterations", &R::iterations), field("@tolerance", &R::tolerance),
                            field("flag", &R::flag), field("@o_solref", &R::o_solref), field("@o_solimp", &R::o_solimp),
                            field("@o_friction", &R::o_friction), field("@o_margin", &R::o_margin), info(&R::info),
                            field("@sdf_iterations", &R::sdf_iterations),
                            field("@sdf_initpoints", &R::sdf_initpoints)));

}  // namespace vazo_vivaru::de_wrap
