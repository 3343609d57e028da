/*
 * Parses JSON strictly and checks records field by field. parse_strict refuses repeated keys, and
 * FieldReader remembers which fields were found so that finish(), called last, can refuse the
 * rest.
 */
#include "velor_app/asset/settings.hpp"

#include <fmt/format.h>
#include <vector>

namespace velor_app::asset::settings {

velor_utils::Result<Json, std::string> parse_strict(std::string_view text) {
    // One key set for each object still open, so the same name may occur in a parent and in its
    // child.
    std::vector<std::set<std::string>> keys;
    std::string duplicate;
    auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: keys.emplace_back(); break;
            case Json::parse_event_t::object_end: keys.pop_back(); break;
            case Json::parse_event_t::key:
                // In {"a":1,"a":2} the second insert fails and "a" is reported; only the first
                // repeat is kept. Parsing continues, so a later syntax error wins over it.
                if (!keys.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
                    duplicate = parsed.get<std::string>();
                }
                break;
            default: break;
        }
        return true;
    };
    try {
        Json document = Json::parse(text.begin(), text.end(), callback);
        if (!duplicate.empty()) return velor_utils::error(fmt::format("duplicate field `{}`", duplicate));
        return document;
    } catch (const Json::exception& e) {
        return velor_utils::error(std::string(e.what()));
    }
}

const Json* FieldReader::required(std::string_view name, std::string& error) {
    const Json* value = optional(name);
    // An earlier error is kept.
    if (value == nullptr && error.empty()) error = fmt::format("missing field `{}` in {}", name, record_);
    return value;
}

const Json* FieldReader::optional(std::string_view name) {
    // A non-object looks like a missing field here; finish() tells the two apart.
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(std::string(name));
    if (it == object_.end()) return nullptr;
    read_.emplace(name);
    return &*it;
}

velor_utils::Result<void, std::string> FieldReader::finish() const {
    if (!object_.is_object()) return velor_utils::error(fmt::format("{} is not an object", record_));
    for (auto it = object_.begin(); it != object_.end(); ++it) {
        if (read_.count(it.key()) == 0) return velor_utils::error(fmt::format("unknown field `{}` in {}", it.key(), record_));
    }
    return {};
}

}  // namespace velor_app::asset::settings
