/*
 * Validates the settings of a splat cloud's source file and of a placed splat, returning the first
 * rule that is broken. The source check looks at the path text alone and does not open the file.
 */
#include "korvane_scene_descriptor/gaussian_splat.hpp"

#include <cctype>
#include <cmath>
#include <string>

#include <fmt/format.h>

namespace korvane_scene_descriptor::gaussian_splat {
namespace {

// The finiteness test is needed as well as the comparison, since infinity is greater than zero.
bool finite_positive(float value) { return std::isfinite(value) && value > 0.0f; }

// The text after the last dot of the final component; none when the
// component has no dot or only a leading one.
std::string_view extension(std::string_view path) {
    // The folder part is cut off first, so a dot in a folder name does not count: "a.ply/cloud"
    // has no extension.
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool equals_lower_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast keeps bytes above 127 from reaching std::tolower as negative values, which is
        // undefined. Only text is folded, so lower must already be in lower case.
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    }
    return true;
}

}  // namespace

velor_utils::Result<void> GaussianCloudSource::validate() const {
    if (path.empty()) return velor_utils::error(std::string(kEmptyCloudPath));
    const std::string_view ext = extension(path);
    if (equals_lower_case(ext, "ply") || equals_lower_case(ext, "gcloud")) return {};
    return velor_utils::error(fmt::format(kBadCloudExtension, path));
}

velor_utils::Result<void> GaussianSplat::validate() const {
    if (asset.empty()) return velor_utils::error(std::string(kEmptyAsset));
    // Both ends are allowed: 0 and 1 pass, while NaN fails.
    if (!(std::isfinite(opacity) && opacity >= 0.0f && opacity <= 1.0f)) {
        return velor_utils::error(std::string(kBadOpacity));
    }
    if (!finite_positive(splat_scale)) return velor_utils::error(std::string(kBadSplatScale));
    for (std::size_t i = 0; i < 3; ++i) {
        if (!finite_positive(scale[i])) return velor_utils::error(std::string(kBadScale));
    }
    // Groups count from zero, so the highest valid one is kGroupCount - 1.
    if (group >= kGroupCount) return velor_utils::error(fmt::format(kBadGroup, kGroupCount));
    return {};
}

}  // namespace korvane_scene_descriptor::gaussian_splat
