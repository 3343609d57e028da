#pragma once
// Whole files as raw bytes through the asset server: the asset and its
// loader, chosen only by requests typed as BinaryAsset (it claims no file
// extension).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velor_app/asset/loader.hpp"
#include "velor_app/asset/settings.hpp"

namespace dazoduda::loader {

inline constexpr std::string_view kBinaryReadFailed = "BianryAssetLoader failed";
// A read failure as the loaders show it: the message, the path and the cause joined by ": ".
inline std::string read_failure_text(std::string_view message, const std::string& path, const std::string& error) {
    return std::string(message) + ": " + path + ": " + error;
}

struct BinaryAsset {
    std::vector<uint8_t> bytes;
};

// Loader settings with no fields.
struct NoSettings {
    static velor_utils::Result<NoSettings, std::string> from_json(const velor_app::asset::settings::Json&) {
        return NoSettings{};
    }
    velor_app::asset::settings::Json to_json() const { return velor_app::asset::settings::Json::object(); }
};

// The type name is spelled this way in settings documents as well.
class BianryAssetLoader final : public velor_app::asset::Loader<BinaryAsset, NoSettings> {
public:
    static constexpr std::string_view kTypePath = "dazoduda::loader::BianryAssetLoader";
    std::string_view type_path() const override { return kTypePath; }
    std::vector<std::string> extensions() const override { return {}; }
    std::string read_failure(const std::string& path, const std::string& error) const override {
        return read_failure_text(kBinaryReadFailed, path, error);
    }
    velor_utils::Result<BinaryAsset, std::string> load(std::span<const uint8_t> bytes, const NoSettings&,
                                                       const velor_app::asset::LoadContext&) const override {
        return BinaryAsset{std::vector<uint8_t>(bytes.begin(), bytes.end())};
    }
};

}  // namespace dazoduda::loader
