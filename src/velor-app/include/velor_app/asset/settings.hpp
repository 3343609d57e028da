#pragma once
// Per-asset settings documents: JSON read strictly (a repeated key is an
// error naming it), and the field reader that typed settings use to report a
// missing, repeated or unknown field by name.

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <string_view>

#include "velor_utils/result.hpp"

namespace velor_app::asset::settings {

using Json = nlohmann::ordered_json;  // keys keep their order when written

// Parses text, refusing repeated keys in any object ("duplicate field `k`").
velor_utils::Result<Json, std::string> parse_strict(std::string_view text);

// Reads the fields of one object; `finish` refuses fields nobody read.
class FieldReader {
public:
    FieldReader(const Json& object, std::string_view record) : object_(object), record_(record) {}

    bool is_object() const { return object_.is_object(); }
    const Json* required(std::string_view name, std::string& error);
    const Json* optional(std::string_view name);
    velor_utils::Result<void, std::string> finish() const;

private:
    const Json& object_;
    std::string record_;
    std::set<std::string, std::less<>> read_;
};

}  // namespace velor_app::asset::settings
