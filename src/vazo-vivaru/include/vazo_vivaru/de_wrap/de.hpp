#pragma once
// Reading the element model from an expanded document: one generic reader
// over the schema tables (schema.hpp). Attributes are read before children;
// the first child of a list key gathers every child of that tag; undeclared
// content is skipped and reported, except under the ordered children of a
// body or an <actuator>, where an unknown tag fails.

#include <optional>
#include <string>
#include <vector>

#include "vazo_vivaru/de_wrap/ignored.hpp"
#include "vazo_vivaru/de_wrap/path.hpp"
#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/model/mujoco.hpp"
#include "vazo_vivaru/pre_parse.hpp"
#include "velor_utils/result.hpp"

namespace vazo_vivaru::de_wrap {

inline constexpr const char kRootMustBeMujoco[] = "root element must be `mujoco`, found `{}`";
inline constexpr const char kMissingField[] = "missing field `{}`";
inline constexpr const char kDuplicateField[] = "duplicate field `{}`";
inline constexpr const char kInvalidType[] = "invalid type: string {}, expected {}";
inline constexpr const char kInvalidUnit[] = "invalid type: unit value, expected struct {}";
inline constexpr const char kInvalidLength[] = "invalid length {}, expected an array of length {}";
inline constexpr const char kSurplusElements[] = "expected array length {}, but found more elements";
inline constexpr const char kUnknownVariant[] = "unknown variant `{}`, expected {}";
inline constexpr const char kMalformedReference[] = "malformed character or entity reference `{}`";

// A failed read: where (the key path and the position of the element it
// concerns) and what.
struct Error {
    path::Path path;
    std::optional<std::string> info;
    std::string message;
};

// "geom@size: invalid type: ... at line: 12 in: /m/robot.xml"; the path is
// left out when it names no key, the position when there is none.
error::ParseError to_parse_error(const Error& error);

struct Deserialized {
    model::Mujoco model;
    std::vector<Ignored> ignored;  // cleaned (clean_ignored)
};

namespace de {

velor_utils::Result<Deserialized, Error> deserialize(const pre_parse::Document& document);

}  // namespace de

}  // namespace vazo_vivaru::de_wrap
