// <texture> and <hfield> entries: what kind of texture and where its pixels
// come from; height fields as a file reference or the samples written inline.
// No file is read here.

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/model/accessors.hpp"
#include "velor_log/log.hpp"

namespace mjcf2kvr::compile {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace model = vazo_vivaru::model;
namespace visuals = kvr::visuals;

inline constexpr const char kLogTarget[] = "mjcf2kvr::common";

// Yields nothing for a cube, which compile_texture turns into a warning and a dropped texture, not
// an error. The switch has no default label, so compilers that check enum switches can point here
// when the model gains a kind.
std::optional<visuals::TextureType> type_of(model::TextureType type) {
    switch (type) {
        case model::TextureType::D2:
            return visuals::TextureType::D2;
        case model::TextureType::Skybox:
            return visuals::TextureType::Skybox;
        case model::TextureType::EnvHDR:
            return visuals::TextureType::EnvHDR;
        case model::TextureType::EnvDiff:
            return visuals::TextureType::EnvDiff;
        case model::TextureType::EnvSpec:
            return visuals::TextureType::EnvSpec;
        case model::TextureType::Probe:
            return visuals::TextureType::Probe;
        case model::TextureType::Cube:
            break;
    }
    return std::nullopt;
}

// An absent mark and a written none come out the same.
visuals::Mark mark_of(std::optional<model::BuiltInMark> mark) {
    switch (mark.value_or(model::BuiltInMark::None)) {
        case model::BuiltInMark::Edge:
            return visuals::Mark::Edge;
        case model::BuiltInMark::Cross:
            return visuals::Mark::Cross;
        case model::BuiltInMark::Random:
            return visuals::Mark::Random;
        case model::BuiltInMark::None:
            break;
    }
    return visuals::Mark::None_;
}

// Truncated toward zero; negative and NaN give 0, values beyond the range saturate.
std::uint32_t pixels(float value) {
    // Written as a negated test because each comparison with NaN is false: `value <= 0.0f` would
    // let NaN through to the cast, which is undefined for it.
    if (!(value > 0.0f)) return 0;
    // The largest 32-bit value, 4294967295, has no float of its own and rounds up to 4294967296.
    // With >= that bound is caught too, and whatever passes fits the cast below.
    if (value >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// Three outcomes: an error, an empty optional for a kind the scene has no counterpart for, or the
// texture. Callers have to test both layers.
LoadResult<std::optional<visuals::Texture>> compile_texture(const model::Texture& texture,
                                                            const context::CompileOptions& options) {
    const std::optional<visuals::TextureType> type = type_of(texture.type_);
    // Tested before the source and the name, so a cube texture that also lacks a file is skipped
    // with a warning and does not fail the compile.
    if (!type) {
        velor_log::warn(kLogTarget, kCubeTexture);
        return std::optional<visuals::Texture>{};
    }
    // For a skybox the written height is ignored: width 800 and height 10 give a grid 4800 high.
    const float width = texture.width.value_or(0.0f);
    // A skybox grid is six faces high.
    const float height = *type == visuals::TextureType::Skybox ? 6.0f * width : texture.height.value_or(0.0f);
    // Filled for each kind of source, though just the gradient, checker and flat cases below use
    // it.
    const visuals::BuildinAttr attr{texture.rgb1.value_or(std::array<float, 3>{0.8f, 0.8f, 0.8f}),
                                    texture.rgb2.value_or(std::array<float, 3>{0.5f, 0.5f, 0.5f}),
                                    width,
                                    height,
                                    mark_of(texture.mark),
                                    texture.markrgb.value_or(std::array<float, 3>{1, 1, 1})};
    visuals::Texture out;
    // A builtin takes precedence: unless it is none or absent, a file written beside it is not
    // looked at.
    switch (texture.builtin.value_or(model::Builtin::None)) {
        case model::Builtin::None:
            if (!texture.file) return velor_utils::error(LoadError::compile(kTextureWithoutFile));
            out.source = visuals::texture_source::File{*texture.file};
            break;
        case model::Builtin::Gradient:
            out.source = visuals::texture_source::Gradient{attr};
            break;
        case model::Builtin::Checker:
            out.source = visuals::texture_source::Checker{attr};
            break;
        case model::Builtin::Flat:
            out.source = visuals::texture_source::Flat{attr};
            break;
        case model::Builtin::Dynamic:
            // Takes the height computed above, so a dynamic skybox is also six times as high as
            // wide. An absent width or height gives 0 pixels.
            out.source = visuals::DynamicTextureDesc{pixels(width), pixels(height), texture.nchannel.value_or(3),
                                                     texture.per_instance.value_or(false)};
            break;
    }
    // Resolved after the source, so a texture that has neither builtin nor file reports that
    // first, whatever its name.
    auto name = model::texture_name(texture);
    if (!name) return velor_utils::error(LoadError::compile(vazo_vivaru::error::display(name.error())));
    out.name = std::move(*name);
    out.type_ = *type;
    out.color_space = texture.color_space == model::TextureColorSpace::Linear ? visuals::ColorSpace::Linear
                                                                              : visuals::ColorSpace::Srgb;
    out.gen_mipmaps = true;
    out.compress = options.compress;
    out.grid_size = texture.gridsize;
    // Unknown letters do not fail here; they become Unsupported entries in the layout. Without the
    // attribute the layout keeps its default.
    if (texture.gridlayout) out.grid_layout = convert_skybox_layout(*texture.gridlayout);
    return std::optional<visuals::Texture>{std::move(out)};
}

// Takes either a file reference or inline samples. The steps are ordered so that a file needs
// neither elevation nor a resolvable name.
LoadResult<kvr::assets::HFieldSource> compile_hfield(const model::HField& hfield) {
    namespace source = kvr::assets::hfield_source_type;
    kvr::assets::HFieldSource out;
    // Rows run along y and columns along x, as in the scene's grid.
    const std::uint64_t rows = hfield.nrow.value_or(0), cols = hfield.ncol.value_or(0);
    // Set ahead of the file branch, so a file reference carries the counts too, as 0 where they
    // are not written.
    out.nrow = rows;
    out.ncol = cols;
    // Four numbers are written, three are used: size='1 2 0.5 0.1' gives the extents 1 and 2 and
    // the height scale 0.5.
    out.size = {hfield.size[0], hfield.size[1]};
    out.height_scale = hfield.size[2];
    if (hfield.file) {
        out.source_type = source::Path{*hfield.file, hfield.content_type};
        return out;
    }
    if (!hfield.elevation) return velor_utils::error(LoadError::compile(kHFieldWithoutElevation));
    auto name = model::hfield_name(hfield);
    if (!name) return velor_utils::error(LoadError::compile(vazo_vivaru::error::display(name.error())));
    const std::vector<float>& elevation = *hfield.elevation;
    std::vector<float> samples;
    // An empty grid yields an empty buffer whatever the elevation holds; the test also keeps the
    // division below from dividing by zero.
    if (rows != 0 && cols != 0) {
        // Dividing avoids the overflow that rows * cols could have with huge counts. Five values
        // for 2 rows of 3: 5 / 3 = 1, less than 2, so refused. Past this test the product is at
        // most elevation.size(). Surplus values at the end are ignored.
        if (elevation.size() / cols < rows) {
            return velor_utils::error(
                LoadError::compile(fmt::format(kHFieldTooShort, *name, elevation.size(), rows, cols)));
        }
        // MJCF writes the rows as an image's, the first at +y; the scene's
        // row 0 is at -y, as a PNG's last row is.
        samples.reserve(rows * cols);
        // The index is unsigned, so it is compared before it is decremented; a `row >= 0` loop
        // would not end. With 2 rows of 3, row 1 copies 4 5 6 first, then row 0 copies 1 2 3.
        for (std::uint64_t row = rows; row-- > 0;) {
            const auto first = elevation.begin() + static_cast<std::ptrdiff_t>(row * cols);
            samples.insert(samples.end(), first, first + static_cast<std::ptrdiff_t>(cols));
        }
    }
    out.source_type = source::Buffer{std::move(samples), std::move(*name)};
    return out;
}

}  // namespace mjcf2kvr::compile
