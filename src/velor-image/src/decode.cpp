/*
 * Turns the bytes of an image file into a DecodedImage, with failures returned as TextureError
 * texts. The hint picks the route: a named format or extension is looked up in the format table
 * and the bytes are held to it; otherwise the leading bytes decide. PNG, JPEG and Radiance HDR go
 * through stb, OpenEXR through the exr reader. An EXR asked for by format or extension is read
 * from its first layer as RGB, while one recognised by its bytes is searched for an RGB layer and
 * then for a luminance one.
 */
#include "velor_image/decode.hpp"

#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fmt/format.h>
#include <optional>

#include "exr_reader.hpp"
#include "velor_utils/jpeg_check.hpp"
#include "velor_utils/radiance_check.hpp"
#include "velor_utils/utf8.hpp"

namespace velor_image {
namespace {

// One known file format. Rows with decodable false exist so that such a format is refused by name
// rather than as unknown.
struct FileFormatRow {
    ImageFileFormat format;
    std::string_view name;
    // Lower case, since the lookup lowers the hint first; an empty string fills an unused slot.
    std::array<std::string_view, 2> extensions;
    bool decodable;
};

// Rows must stand in the order of the enumerators' values, because row() indexes the table by
// them.
constexpr std::array<FileFormatRow, 11> kFileFormats{{
    {ImageFileFormat::Png, "Png", {"png", ""}, true},
    {ImageFileFormat::Jpeg, "Jpeg", {"jpg", "jpeg"}, true},
    {ImageFileFormat::Hdr, "Hdr", {"hdr", ""}, true},
    {ImageFileFormat::OpenExr, "OpenExr", {"exr", ""}, true},
    {ImageFileFormat::Ktx2, "Ktx2", {"ktx2", ""}, false},
    {ImageFileFormat::Bmp, "Bmp", {"bmp", ""}, false},
    {ImageFileFormat::Tga, "Tga", {"tga", ""}, false},
    {ImageFileFormat::Gif, "Gif", {"gif", ""}, false},
    {ImageFileFormat::WebP, "WebP", {"webp", ""}, false},
    {ImageFileFormat::Tiff, "Tiff", {"tif", "tiff"}, false},
    {ImageFileFormat::Dds, "Dds", {"dds", ""}, false},
}};

const FileFormatRow& row(ImageFileFormat format) { return kFileFormats[static_cast<size_t>(format)]; }

// The length test comes first, so that memcmp never reads past a short or empty buffer.
bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Knows only the four decodable formats; a BMP, though listed in the table, gives nullopt.
std::optional<ImageFileFormat> guess(std::span<const uint8_t> bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return ImageFileFormat::Png;
    if (starts_with(bytes, "\xff\xd8\xff")) return ImageFileFormat::Jpeg;
    if (starts_with(bytes, "#?RADIANCE") || starts_with(bytes, "#?RGBE")) return ImageFileFormat::Hdr;
    if (starts_with(bytes, "\x76\x2f\x31\x01")) return ImageFileFormat::OpenExr;
    return std::nullopt;
}

constexpr size_t kMaxStbBytes = size_t{1} << 31;  // stb reads through an int length

// Call it straight after the failing stb call: stb keeps just the latest failure reason, and a
// later call may replace it.
velor_utils::Result<DecodedImage, TextureError> stb_failure(std::string_view format) {
    return velor_utils::error(TextureError{fmt::format("{} decoding error: {}", format, stbi_failure_reason())});
}

// PNG, JPEG and Radiance HDR through stb, keeping 16-bit PNGs at 16 bits.
velor_utils::Result<DecodedImage, TextureError> decode_stb(std::span<const uint8_t> bytes, ImageFileFormat format) {
    const std::string_view name = row(format).name;
    if (bytes.size() > kMaxStbBytes) return velor_utils::error(TextureError{fmt::format("{} file too large", name)});
    if (auto fault = velor_utils::jpeg::huffman_table_fault(bytes)) {
        return velor_utils::error(TextureError{fmt::format("{} decoding error: {}", name, *fault)});
    }
    const auto* data = bytes.data();
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    DecodedImage image;
    if (format == ImageFileFormat::Hdr) {
        if (auto cut = velor_utils::radiance::cut_fault(bytes)) {
            return velor_utils::error(TextureError{fmt::format("{} decoding error: {}", name, *cut)});
        }
        // The final 0 asks for the file's own channel count, so pixels is strided by channels, not
        // by kept.
        float* pixels = stbi_loadf_from_memory(data, length, &width, &height, &channels, 0);
        if (pixels == nullptr) return stb_failure(name);
        // Output is RGB or RGBA, never fewer than three channels.
        const int kept = channels == 4 ? 4 : 3;
        image.layout = kept == 4 ? PixelLayout::Rgba32F : PixelLayout::Rgb32F;
        image.width = static_cast<uint32_t>(width);
        image.height = static_cast<uint32_t>(height);
        image.bytes.resize(size_t{image.width} * image.height * kept * sizeof(float));
        auto* out = reinterpret_cast<float*>(image.bytes.data());
        for (size_t p = 0; p < size_t{image.width} * image.height; ++p) {
            // Fewer than three source channels repeat the last one: with 1 channel, c = 0, 1, 2
            // all read index 0 and give grey.
            for (int c = 0; c < kept; ++c) out[p * kept + c] = pixels[p * channels + std::min(c, channels - 1)];
        }
        stbi_image_free(pixels);
        return image;
    }
    // Only a PNG can take the 16-bit path. The two loaders return different pointer types, so the
    // result is held as void* and copied as bytes.
    const bool sixteen = format == ImageFileFormat::Png && stbi_is_16_bit_from_memory(data, length);
    void* pixels = sixteen ? static_cast<void*>(stbi_load_16_from_memory(data, length, &width, &height, &channels, 0))
                           : static_cast<void*>(stbi_load_from_memory(data, length, &width, &height, &channels, 0));
    // Must come before the layout lookup: channels may still be 0 after a failure, and channels -
    // 1 would index before the table.
    if (pixels == nullptr) return stb_failure(name);
    static constexpr PixelLayout k8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
    static constexpr PixelLayout k16[] = {PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16,
                                          PixelLayout::Rgba16};
    // stb reports 1 to 4 channels, in the order grey, grey with alpha, RGB, RGBA; 3 channels of a
    // 16-bit PNG pick Rgb16.
    image.layout = (sixteen ? k16 : k8)[channels - 1];
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    // Counts bytes, not samples: a 2x2 Rgb16 image takes 2 * 2 * 6 = 24.
    const size_t size = size_t{image.width} * image.height * bytes_per_pixel(image.layout);
    image.bytes.assign(static_cast<const uint8_t*>(pixels), static_cast<const uint8_t*>(pixels) + size);
    stbi_image_free(pixels);
    return image;
}

// For a format the caller has named. The format must be a decodable one, since all but OpenEXR end
// up in stb.
velor_utils::Result<DecodedImage, TextureError> decode_as(std::span<const uint8_t> bytes, ImageFileFormat format) {
    if (format == ImageFileFormat::OpenExr) {
        auto layers = exr::read_headers(bytes);
        if (!layers) return velor_utils::error(TextureError{fmt::format("invalid exr header: {}", layers.error())});
        // The conditional yields a temporary, a copy of the list or an empty one, and binding it
        // to the reference keeps it alive to the end of the block.
        const auto& channels = layers->empty() ? std::vector<std::string>{} : layers->front().channels;
        const bool alpha = std::find(channels.begin(), channels.end(), "A") != channels.end();
        // Takes layer 0 whatever its channels are, with no search of later layers and no luminance
        // route; decode_exr does both.
        return exr::read_rgb(bytes, 0, alpha);
    }
    // Unrecognised bytes give nullopt, which also differs from format. Without this test stb would
    // detect the type by itself and could decode a JPEG under the name of a PNG.
    if (guess(bytes) != format) {
        return velor_utils::error(TextureError{fmt::format("{} decoding error: the bytes are not of this format",
                                                           row(format).name)});
    }
    return decode_stb(bytes, format);
}

bool has(const std::vector<std::string>& channels, std::string_view name) {
    return std::find(channels.begin(), channels.end(), name) != channels.end();
}

}  // namespace

std::string_view format_name(ImageFileFormat format) { return row(format).name; }

// Makes two passes, so that an RGB layer anywhere in the file wins over a luminance layer that
// precedes it. Deep layers are passed over in both.
velor_utils::Result<DecodedImage, TextureError> decode_exr(std::span<const uint8_t> bytes) {
    auto layers = exr::read_headers(bytes);
    if (!layers) return velor_utils::error(TextureError{fmt::format("invalid exr header: {}", layers.error())});
    for (size_t i = 0; i < layers->size(); ++i) {
        const exr::LayerHeader& layer = (*layers)[i];
        if (layer.deep) continue;
        if (has(layer.channels, "R") && has(layer.channels, "G") && has(layer.channels, "B")) {
            // Alpha is requested only if the layer has it, which decides between an RGBA and an
            // RGB result.
            return exr::read_rgb(bytes, static_cast<int>(i), has(layer.channels, "A"));
        }
    }
    for (size_t i = 0; i < layers->size(); ++i) {
        const exr::LayerHeader& layer = (*layers)[i];
        if (layer.deep) continue;
        // One colour channel is enough to rule out luminance: a layer with R and Y but no G or B
        // matches neither pass and ends in the error below.
        const bool colour = has(layer.channels, "R") || has(layer.channels, "G") || has(layer.channels, "B");
        if (!colour && has(layer.channels, "Y")) return exr::read_luminance(bytes, static_cast<int>(i));
    }
    // Nothing matched: the message lists the channels of every layer, so layers {A, Z} and {Z}
    // show as [A,Z | Z].
    std::vector<std::string> listed;
    bool deep = false;
    for (const exr::LayerHeader& layer : *layers) {
        // Byte by byte, so that a name that is not UTF-8 still shows every byte it holds.
        listed.push_back(velor_utils::utf8::from_latin1(fmt::format("{}", fmt::join(layer.channels, ","))));
        deep = deep || layer.deep;
    }
    return velor_utils::error(TextureError{fmt::format(
        "exr channel layout [{}] (deep={}) is not decodable; only RGB(A) and Y luminance layouts are supported",
        fmt::join(listed, " | "), deep)});
}

// An explicit format or an extension is binding: if it fails, the bytes are not tried as another
// format. Any other hint leaves the choice to the leading bytes.
velor_utils::Result<DecodedImage, TextureError> dyn_image_from_buffer(std::span<const uint8_t> bytes,
                                                                      const FormatHint& format_hint) {
    if (const auto* explicit_format = std::get_if<hint::Explicit>(&format_hint)) {
        const FileFormatRow& format = row(explicit_format->format);
        // The error text for a known but undecodable format is its bare name, such as Bmp.
        if (!format.decodable) return velor_utils::error(TextureError{std::string(format.name)});
        return decode_as(bytes, format.format);
    }
    if (const auto* extension = std::get_if<hint::Extension>(&format_hint)) {
        std::string lower = extension->text;
        // The unsigned char parameter matters: tolower is undefined for the negative values a
        // plain char can hold.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const FileFormatRow& format : kFileFormats) {
            // An empty extension would otherwise match the empty filler slot of the first row and
            // be taken for PNG.
            if (lower.empty() ||
                std::find(format.extensions.begin(), format.extensions.end(), lower) == format.extensions.end()) {
                continue;
            }
            if (!format.decodable) return velor_utils::error(TextureError{std::string(format.name)});
            return decode_as(bytes, format.format);
        }
        // Quotes the extension as the caller spelled it, not the lowered copy.
        return velor_utils::error(TextureError{fmt::format("unknown image file extension \"{}\"", extension->text)});
    }
    const std::optional<ImageFileFormat> format = guess(bytes);
    if (!format) return velor_utils::error(TextureError{std::string("the image format could not be determined")});
    // Goes to the layer search rather than to decode_as, so luminance files and files whose first
    // layer isn't RGB can load too.
    if (*format == ImageFileFormat::OpenExr) return decode_exr(bytes);
    return decode_stb(bytes, *format);
}

}  // namespace velor_image
