// <custom> texts that choose the solver and the friction model.

#include <fmt/format.h>

#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/source_info.hpp"
#include "velor_log/log.hpp"

namespace mjcf2kvr::compile {

namespace {

inline constexpr const char kBadFrictionModel[] = "Invalid friction model index: {}";
inline constexpr const char kFrictionModelTooLarge[] = "Friction model does not allowed more than 5!";
inline constexpr const char kBadSolverType[] = "Invalid solver type: {}";
inline constexpr const char kLogTarget[] = "mjcf2kvr::compile::custom";
// Only the <text> entries carry settings; a numeric one of the same name sets nothing.
inline constexpr const char kNumericIgnored[] = "Custom/numeric `{}` is not supported yet, will be ignored {}";

// An optional "+" and decimal digits that fit 64 bits.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
    // Only one plus sign is removed: "+5" gives 5, while "", "+", "++5", "-1" and " 5" give no
    // value.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying, as unsigned arithmetic would wrap around
        // silently. With 1844674407370955161 read so far, a further 5 still fits and gives the
        // 64-bit maximum, but a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

// Starts from the defaults of CustomOptions and changes only what a text names. Sections and texts
// are read in order, so the last entry for a setting wins, though an invalid earlier one still
// ends the compile. Texts with other names are passed over without a message.
LoadResult<CustomOptions> compile_custom(const std::vector<vazo_vivaru::model::Custom>& customs) {
    using korvane_scene_descriptor::physics::SolverType;
    CustomOptions out;
    for (const auto& custom : customs) {
        for (const auto& numeric : custom.numeric) {
            velor_log::warn(kLogTarget, kNumericIgnored, numeric.name, vazo_vivaru::display(numeric.info));
        }
        for (const auto& text : custom.text) {
            // Names and values are compared exactly, case included, so "PGS" is an invalid solver
            // type.
            if (text.name == "solver_type") {
                if (text.data == "pgs") {
                    out.solver_type = SolverType::PGS;
                } else if (text.data == "pgs_impr") {
                    out.solver_type = SolverType::PGSIMPR;
                } else if (text.data == "newton") {
                    out.solver_type = SolverType::Newton;
                } else {
                    return velor_utils::error(LoadError::compile(fmt::format(kBadSolverType, text.data)));
                }
            } else if (text.name == "friction_model") {
                const auto value = unsigned_decimal(text.data);
                if (!value) return velor_utils::error(LoadError::compile(fmt::format(kBadFrictionModel, text.data)));
                // The accepted range is 0 to 5. A number such as "6" gets this message, while
                // "abc" or a number too big for 64 bits already failed as an invalid index.
                if (*value > 5) return velor_utils::error(LoadError::compile(kFrictionModelTooLarge));
                out.friction_model = *value;
            }
        }
    }
    return out;
}

}  // namespace mjcf2kvr::compile
