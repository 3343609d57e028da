#pragma once
// Asset loaders: bytes and settings into one asset. A loader claims file
// extensions and is also named by its type path, which a settings document
// beside an asset (`<path>.meta`: {"loader": ..., "settings": {...}}) may
// name. Typed settings read themselves from JSON and write their defaults.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velor_app/asset/settings.hpp"
#include "velor_utils/result.hpp"
#include "velor_utils/type_id.hpp"

namespace velor_app::asset {

class AssetReader;

struct LoadContext {
    std::string path;                     // within its source
    std::string extension;                // lower case, without the dot
    const AssetReader* reader = nullptr;  // the asset's source, for files the asset names
    std::optional<std::string> source;    // the named source; none: the default one

    // Reads a file the asset names from the asset's source and records it
    // as a dependency of the asset (read or not).
    velor_utils::Result<std::vector<uint8_t>, std::string> read(const std::string& file) const;
    bool exists(const std::string& file) const;
    // exists() with the cause of a failure other than "not found".
    velor_utils::Result<bool, std::string> check_exists(const std::string& file) const;
    // Every file read, once each, in first-read order, as server paths ("name://" prefixed in a named source).
    const std::vector<std::string>& dependencies() const { return dependencies_; }

private:
    mutable std::vector<std::string> dependencies_;
};

class ErasedLoader {
public:
    virtual ~ErasedLoader() = default;
    virtual std::string_view type_path() const = 0;
    virtual std::vector<std::string> extensions() const = 0;
    virtual velor_utils::TypeId asset_type() const = 0;
    // The settings type `transform` of load_erased must take.
    virtual velor_utils::TypeId settings_type() const = 0;
    virtual settings::Json default_settings() const = 0;
    // The error of a load whose file cannot be read, from the reader's error;
    // a loader may say in its own words which load failed.
    virtual std::string read_failure(const std::string& /*path*/, const std::string& error) const { return error; }
    // `settings` from the asset's document or null for the defaults;
    // `transform` a std::function<void(Settings&)> of settings_type() or null.
    virtual velor_utils::Result<std::shared_ptr<void>, std::string> load_erased(std::span<const uint8_t> bytes,
                                                                               const settings::Json* settings,
                                                                               const void* transform,
                                                                               const LoadContext& context) const = 0;
};

// Settings: default-constructible, `static Result<S, std::string> from_json(const Json&)`, `Json to_json() const`.
template <class A, class S>
class Loader : public ErasedLoader {
public:
    using Asset = A;
    using Settings = S;
    using Transform = std::function<void(S&)>;

    virtual velor_utils::Result<A, std::string> load(std::span<const uint8_t> bytes, const S& settings,
                                                     const LoadContext& context) const = 0;

    velor_utils::TypeId asset_type() const final { return velor_utils::type_id<A>(); }
    velor_utils::TypeId settings_type() const final { return velor_utils::type_id<S>(); }
    settings::Json default_settings() const final { return S{}.to_json(); }
    velor_utils::Result<std::shared_ptr<void>, std::string> load_erased(std::span<const uint8_t> bytes,
                                                                       const settings::Json* json,
                                                                       const void* transform,
                                                                       const LoadContext& context) const final {
        S settings{};
        if (json != nullptr) {
            auto read = S::from_json(*json);
            if (!read) return velor_utils::error(read.error());
            settings = std::move(*read);
        }
        if (transform != nullptr) {
            const Transform& apply = *static_cast<const Transform*>(transform);
            if (apply) apply(settings);
        }
        auto asset = load(bytes, settings, context);
        if (!asset) return velor_utils::error(asset.error());
        return std::shared_ptr<void>(std::make_shared<A>(std::move(*asset)));
    }
};

}  // namespace velor_app::asset
