#include "common_compiler/model_fmt.hpp"

#include <array>
#include <string_view>

namespace common_compiler::model_fmt {

namespace {

struct ExtensionFormat {
    std::string_view extension;
    ModelFormat format;
};

constexpr std::array kExtensions{
    ExtensionFormat{".xml", ModelFormat::Mjcf},  ExtensionFormat{".urdf", ModelFormat::Urdf},
    ExtensionFormat{".URDF", ModelFormat::Urdf}, ExtensionFormat{".usd", ModelFormat::Usd},
    ExtensionFormat{".usda", ModelFormat::Usd},  ExtensionFormat{".usdc", ModelFormat::Usd},
    ExtensionFormat{".json", ModelFormat::Json}, ExtensionFormat{".kvrb", ModelFormat::Kvrb},
};

}  // namespace

std::optional<ModelFormat> try_from_path(const std::filesystem::path& path) {
    const std::string extension = path.extension().native();
    for (const ExtensionFormat& entry : kExtensions) {
        if (entry.extension == extension) return entry.format;
    }
    return std::nullopt;
}

}  // namespace common_compiler::model_fmt
