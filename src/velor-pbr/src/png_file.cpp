#include "velor_pbr/png_file.hpp"

#include <fmt/format.h>

#include <stb/stb_image.h>

#include "velor_image/write.hpp"

namespace velor_pbr {

velor_utils::Result<void> write_png(const std::string& path, const RenderedImage& image) {
    auto written = velor_image::write_png(path, image.rgba, image.width, image.height);
    if (!written) return velor_utils::error(written.error());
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
