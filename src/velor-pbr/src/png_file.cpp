#include "velor_pbr/png_file.hpp"

#include <fmt/format.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace velor_pbr {

velor_utils::Result<void> write_png(const std::string& path, const RenderedImage& image) {
    if (stbi_write_png(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 4,
                       image.rgba.data(), static_cast<int>(image.width * 4)) == 0) {
        return velor_utils::error(fmt::format(fmt::runtime(kPngWriteFailed), path));
    }
    return {};
}

velor_utils::Result<RenderedImage> read_png(const std::string& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) return velor_utils::error(fmt::format(fmt::runtime(kPngReadFailed), path, stbi_failure_reason()));
    RenderedImage image{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                        std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(width) * height * 4)};
    stbi_image_free(pixels);
    return image;
}

}  // namespace velor_pbr
