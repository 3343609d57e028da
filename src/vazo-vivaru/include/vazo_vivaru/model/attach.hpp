#pragma once
// <attach>: places a body of a <model> asset.

#include <optional>
#include <string>
#include <tuple>

#include "vazo_vivaru/de_wrap/schema.hpp"

namespace vazo_vivaru::model {

struct Attach {
    std::string model;
    std::optional<std::string> body;
    std::string prefix;
    SourceInfo info;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

VAZO_SCHEMA(Attach, std::make_tuple(required("@model", &R::model), field("@body", &R::body),
                                    required("@prefix", &R::prefix), info(&R::info)));

}  // namespace vazo_vivaru::de_wrap
