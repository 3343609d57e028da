#include "exr_reader.hpp"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfPartType.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <fmt/format.h>

#include "velor_utils/utf8.hpp"

namespace velor_image::exr {
namespace {

// A reader over bytes in memory; reads past the end throw, as a truncated file would.
// The library's texts quote names and type names from the file as they are.
std::string library_text(const std::exception& e) { return velor_utils::utf8::to_lossy(e.what()); }

class MemoryStream final : public Imf::IStream {
public:
    explicit MemoryStream(std::span<const uint8_t> bytes) : Imf::IStream("<memory>"), bytes_(bytes) {}

    bool read(char c[], int n) override {
        if (n < 0 || position_ > bytes_.size() || static_cast<uint64_t>(n) > bytes_.size() - position_) {
            throw std::runtime_error("unexpected end of file");
        }
        std::memcpy(c, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += static_cast<uint64_t>(n);
        return position_ < bytes_.size();
    }
    uint64_t tellg() override { return position_; }
    void seekg(uint64_t position) override { position_ = position; }
    void clear() override {}

private:
    std::span<const uint8_t> bytes_;
    uint64_t position_ = 0;
};

// Decoded sizes beyond these are refused before any pixel memory is taken.
constexpr int64_t kMaxSide = int64_t{1} << 16;
constexpr int64_t kMaxPixels = int64_t{1} << 25;  // an 8192 x 4096 panorama

// The reader sizes its chunk tables from the header: bound what a header may claim.
void limit_header_sizes() {
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::Header::setMaxImageSize(static_cast<int>(kMaxSide), static_cast<int>(kMaxSide));
        Imf::Header::setMaxTileSize(static_cast<int>(kMaxSide), static_cast<int>(kMaxSide));
    });
}

// Bytes the library reads for a value of a fixed-size type, whatever size the file declares
// for it (it reads such values by their content, not by the declared size).
struct FixedSize {
    std::string_view type;
    uint64_t bytes;
};
constexpr FixedSize kFixedSizes[] = {
    {"box2i", 16},         {"box2f", 16},  {"chromaticities", 32}, {"compression", 1}, {"double", 8},
    {"envmap", 1},         {"float", 4},   {"int", 4},             {"keycode", 28},    {"lineOrder", 1},
    {"m33f", 36},          {"m33d", 72},   {"m44f", 64},           {"m44d", 128},      {"rational", 8},
    {"tiledesc", 9},       {"timecode", 8}, {"v2i", 8},            {"v2f", 8},         {"v2d", 16},
    {"v3i", 12},           {"v3f", 12},    {"v3d", 24},            {"deepImageState", 1},
};

// The library takes memory for an attribute's value before it reads it (a string's declared
// size, a preview's width x height, each string of a vector), so a file of a few hundred
// bytes can claim gigabytes: the headers are walked as the library reads them, and every
// such size must lie within the file. Layout: magic, version, then headers of attributes
// (name\0 type\0 int32 size, value), each header ended by an empty name; a multipart file's
// list of headers is ended by an empty header.
velor_utils::Result<void, std::string> check_attribute_sizes(std::span<const uint8_t> bytes) {
    constexpr uint32_t kMagic = 20000630;
    constexpr uint32_t kMultipart = 0x1000;
    constexpr uint64_t kChannelFields = 16;  // pixel type, linear flag, reserved, sampling
    const auto end_of_file = [] { return velor_utils::error(std::string("unexpected end of file")); };
    const auto too_large = [&](std::string_view what, uint64_t claimed, uint64_t left) {
        return velor_utils::error(
            fmt::format("{} of {} bytes runs past the end of the file ({} bytes left)", what, claimed, left));
    };
    const auto read_u32 = [&](uint64_t at) {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    };
    // Not this format at all: the library names that itself.
    if (bytes.size() < 8 || read_u32(0) != kMagic) return {};
    const bool multipart = (read_u32(4) & kMultipart) != 0;
    uint64_t at = 8;
    const auto left = [&] { return bytes.size() - at; };
    // Reads a zero-terminated name; false when the file ends first.
    const auto read_name = [&](std::string_view& name) {
        if (at >= bytes.size()) return false;
        const void* zero = std::memchr(bytes.data() + at, 0, left());
        if (zero == nullptr) return false;
        const auto length = static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - (bytes.data() + at));
        name = {reinterpret_cast<const char*>(bytes.data() + at), length};
        at += length + 1;
        return true;
    };
    for (;;) {
        bool header_empty = true;
        for (;;) {
            std::string_view name, type;
            if (!read_name(name)) return end_of_file();
            if (name.empty()) break;
            header_empty = false;
            if (!read_name(type) || left() < 4) return end_of_file();
            const uint64_t size = read_u32(at);
            at += 4;
            if (type == "chlist") {
                for (std::string_view channel;;) {
                    if (!read_name(channel)) return end_of_file();
                    if (channel.empty()) break;
                    if (left() < kChannelFields) return end_of_file();
                    at += kChannelFields;
                }
                continue;
            }
            if (type == "preview") {
                if (left() < 8) return end_of_file();
                const uint64_t pixels = uint64_t{read_u32(at)} * read_u32(at + 4);
                at += 8;
                if (pixels > left() / 4) return too_large("a preview image", pixels * 4, left());
                at += pixels * 4;
                continue;
            }
            const auto fixed = std::find_if(std::begin(kFixedSizes), std::end(kFixedSizes),
                                            [&](const FixedSize& f) { return f.type == type; });
            if (fixed != std::end(kFixedSizes)) {
                if (left() < fixed->bytes) return end_of_file();
                at += fixed->bytes;
                continue;
            }
            if (size > left()) return too_large("an attribute", size, left());
            if (type == "stringvector") {
                for (uint64_t end = at + size; at < end;) {
                    if (end - at < 4) return end_of_file();
                    const uint64_t length = read_u32(at);
                    at += 4;
                    if (length > end - at) return too_large("a string", length, end - at);
                    at += length;
                }
                continue;
            }
            at += size;  // strings, vectors and types the library does not know: read by their size
        }
        if (!multipart || header_empty) return {};
    }
}

struct Window {
    int min_x, min_y;
    uint32_t width, height;
};

velor_utils::Result<Window, std::string> data_window(const Imf::Header& header) {
    const Imath::Box2i& box = header.dataWindow();
    const int64_t width = int64_t{box.max.x} - box.min.x + 1;
    const int64_t height = int64_t{box.max.y} - box.min.y + 1;
    if (width <= 0 || height <= 0) return velor_utils::error(std::string("empty data window"));
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
        return velor_utils::error(fmt::format("data window {}x{} exceeds the decoder's limits", width, height));
    }
    return Window{box.min.x, box.min.y, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// Reads the named channels into consecutive floats of each pixel; a channel
// missing from the file reads as its fill value.
velor_utils::Result<DecodedImage, std::string> read_channels(std::span<const uint8_t> bytes, int layer,
                                                             std::span<const char* const> names,
                                                             std::span<const float> fills, PixelLayout layout,
                                                             bool* pixel_stage_failed) {
    limit_header_sizes();
    if (auto sizes = check_attribute_sizes(bytes); !sizes) return velor_utils::error(sizes.error());
    try {
        MemoryStream stream(bytes);
        Imf::MultiPartInputFile file(stream, 0);
        if (layer < 0 || layer >= file.parts()) return velor_utils::error(std::string("no such layer"));
        Imf::InputPart part(file, layer);
        auto window = data_window(part.header());
        if (!window) return velor_utils::error(window.error());
        DecodedImage image{window->width, window->height, layout, {}};
        const size_t stride = names.size() * sizeof(float);
        image.bytes.assign(size_t{image.width} * image.height * stride, 0);
        Imf::FrameBuffer frame;
        for (size_t c = 0; c < names.size(); ++c) {
            // The library addresses pixel (x, y) of the data window from a base shifted by the
            // window's origin; Make computes that base without pointer arithmetic outside the
            // buffer (an origin far from zero would overflow it).
            frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, image.bytes.data() + c * sizeof(float),
                                                    part.header().dataWindow(), stride, stride * image.width, 1,
                                                    1, fills[c]));
        }
        part.setFrameBuffer(frame);
        *pixel_stage_failed = true;
        part.readPixels(part.header().dataWindow().min.y, part.header().dataWindow().max.y);
        return image;
    } catch (const std::exception& e) {
        return velor_utils::error(library_text(e));
    }
}

}  // namespace

velor_utils::Result<std::vector<LayerHeader>, std::string> read_headers(std::span<const uint8_t> bytes) {
    limit_header_sizes();
    if (auto sizes = check_attribute_sizes(bytes); !sizes) return velor_utils::error(sizes.error());
    try {
        MemoryStream stream(bytes);
        Imf::MultiPartInputFile file(stream, 0);
        std::vector<LayerHeader> layers;
        for (int i = 0; i < file.parts(); ++i) {
            const Imf::Header& header = file.header(i);
            LayerHeader layer;
            for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
                layer.channels.emplace_back(it.name());
            }
            layer.deep = header.hasType() && Imf::isDeepData(header.type());
            layers.push_back(std::move(layer));
        }
        return layers;
    } catch (const std::exception& e) {
        return velor_utils::error(library_text(e));
    }
}

velor_utils::Result<DecodedImage, TextureError> read_rgb(std::span<const uint8_t> bytes, int layer, bool with_alpha) {
    static constexpr const char* kNames[] = {"R", "G", "B", "A"};
    static constexpr float kFills[] = {0.0f, 0.0f, 0.0f, 1.0f};
    bool pixel_stage = false;
    auto image = read_channels(bytes, layer, std::span(kNames, with_alpha ? 4 : 3), kFills,
                               with_alpha ? PixelLayout::Rgba32F : PixelLayout::Rgb32F, &pixel_stage);
    if (!image) return velor_utils::error(TextureError{fmt::format("failed to decode exr: {}", image.error())});
    return std::move(*image);
}

velor_utils::Result<DecodedImage, TextureError> read_luminance(std::span<const uint8_t> bytes, int layer) {
    static constexpr const char* kNames[] = {"Y", "A"};
    static constexpr float kFills[] = {0.0f, 1.0f};
    bool pixel_stage = false;
    auto ya = read_channels(bytes, layer, kNames, kFills, PixelLayout::Rgba32F, &pixel_stage);
    if (!ya) {
        const char* kind = pixel_stage ? "failed to decode luminance exr: {}" : "invalid exr data: {}";
        return velor_utils::error(TextureError{fmt::format(fmt::runtime(kind), ya.error())});
    }
    // Spread (Y, A) pairs into (Y, Y, Y, A) pixels.
    const size_t pixels = size_t{ya->width} * ya->height;
    DecodedImage image{ya->width, ya->height, PixelLayout::Rgba32F, std::vector<uint8_t>(pixels * 16)};
    const auto* source = reinterpret_cast<const float*>(ya->bytes.data());
    auto* out = reinterpret_cast<float*>(image.bytes.data());
    for (size_t p = 0; p < pixels; ++p) {
        const float y = source[2 * p];
        out[4 * p + 0] = y;
        out[4 * p + 1] = y;
        out[4 * p + 2] = y;
        out[4 * p + 3] = source[2 * p + 1];
    }
    return image;
}

}  // namespace velor_image::exr
