/*
 * Lets Python read, replace and save the pixels of render images as numpy arrays. An image either
 * owns its pixels locally or refers by handle to an asset inside an app, and resolve hides that
 * difference from the getter and from saving. Asset access goes through the app's borrow flag,
 * shared for reading and exclusive for changes, and writes validate the array before they touch
 * the image. Images with an atlas layout hold one tile per instance and are converted to and from
 * four-dimensional arrays. Uploading turns a local image into an asset image, after which it reads
 * through its handle.
 */
#include "velorin_py/render/image.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "korvane_scene_descriptor/pybindings/file_name.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/render/errors.hpp"
#include "velorin_py/render/render_app.hpp"

namespace py = pybind11;

namespace velorin_py::render_app {

namespace {

using velor_render::asset::AssetSet;
using velor_render::asset::AtlasLayout;
using velor_render::asset::Image;
using velor_render::asset::PixelData;
using internal::borrow::ExclusiveBorrow;
using internal::borrow::SharedBorrow;

[[noreturn]] void raise_os_error(const std::string& message) { raise(PyExc_OSError, message); }
// PyErr_SetObject takes its own reference to the message, so the temporary str may die at the end
// of the statement.
[[noreturn]] void raise_key_error(std::string_view message) {
    PyErr_SetObject(PyExc_KeyError, py::str(std::string(message)).ptr());
    throw py::error_already_set();
}

// Uses app.client without testing closed(), so callers have to know that the app is open.
AssetSet<Image>& images_of(PyRenderApp& app) { return app.client->states().required<AssetSet<Image>>(); }

// The image to read: the local one, or the handle's asset (its app borrowed shared by the caller).
const Image& resolve(const PyImage& self) {
    // The order matters. A local image has a null handle and no app, so it must return before
    // either is used, and a camera target is refused before the asset lookup. The returned
    // reference points into self or the asset set, so it must not be kept after the caller's
    // borrow ends.
    if (self.local) return *self.local;
    if (self.buffer_index) raise_key_error(kTargetNotCpu);
    PyRenderApp& app = app_of(self.app);
    if (app.closed()) raise_closed();
    const Image* image = images_of(app).get(self.handle->id());
    if (image == nullptr) raise_key_error(kDestroyed);
    return *image;
}

// One value a pixel, (height, width, 1).
template <class T>
py::array_t<T> value_pixels(const PixelData& data, const std::vector<T>& values) {
    // values must hold exactly width times height entries, because the copy takes its length from
    // values and not from the array. An image 2 wide and 3 high gives shape (3, 2, 1) and needs 6
    // values.
    py::array_t<T> out({static_cast<py::ssize_t>(data.height), static_cast<py::ssize_t>(data.width), py::ssize_t{1}});
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

// Tile i of an atlas sits in column i mod tiles-per-row, row i div tiles-per-row.
// The launch sizes the atlas from its layout, so every tile lies inside it.
struct TileRows {
    // Both members are references, so a TileRows must not outlive the layout and pixel data it was
    // built from.
    const AtlasLayout& atlas;
    const PixelData& data;
    TileRows(const AtlasLayout& a, const PixelData& d) : atlas(a), data(d) {
        // Widened to 64 bits before multiplying, since a 32-bit product could wrap and let a
        // layout that is too large pass the test below.
        const uint64_t columns = uint64_t{atlas.tiles_per_row} * atlas.tile_width;
        // Rounds the number of tile rows up: 5 instances at 4 per row give (5 + 3) / 4 = 2 rows,
        // the second partly empty. Zero tiles per row is caught first to avoid dividing by zero.
        const uint64_t rows = (atlas.tiles_per_row == 0 ? 0 : (uint64_t{atlas.instance_count} + atlas.tiles_per_row - 1) /
                                                                   atlas.tiles_per_row) * atlas.tile_height;
        // These conditions together keep offset in range for each i below instance_count and r
        // below tile_height, so the copy loops need no bounds tests. The byte count is included
        // because the width and height alone say nothing about the size of the buffer.
        if (atlas.tiles_per_row == 0 || columns > data.width || rows > data.height ||
            data.bytes.size() != uint64_t{data.width} * data.height * data.channels) {
            velor_utils::fatal("atlas layout outside its image");
        }
    }
    size_t row_bytes() const { return size_t{atlas.tile_width} * data.channels; }
    // Byte offset of row r of tile i in the image.
    size_t offset(uint32_t i, uint32_t r) const {
        // With 4 tiles per row, 32 by 32 tiles and an image 128 wide with 4 channels, row 2 of
        // tile 5 has y = 1 * 32 + 2 = 34 and x = 1 * 32 = 32. Its offset is (34 * 128 + 32) * 4 =
        // 17536.
        const uint64_t y = uint64_t{i / atlas.tiles_per_row} * atlas.tile_height + r;
        const uint64_t x = uint64_t{i % atlas.tiles_per_row} * atlas.tile_width;
        return static_cast<size_t>((y * data.width + x) * data.channels);
    }
};

// (instances, tile height, tile width, channels): each instance's tile, copied.
py::array read_atlas(const AtlasLayout& atlas, const PixelData& data) {
    const TileRows tiles(atlas, data);
    py::array_t<uint8_t> out({static_cast<py::ssize_t>(atlas.instance_count), static_cast<py::ssize_t>(atlas.tile_height),
                              static_cast<py::ssize_t>(atlas.tile_width), static_cast<py::ssize_t>(data.channels)});
    uint8_t* to = out.mutable_data();
    for (uint32_t i = 0; i < atlas.instance_count; ++i) {
        // The output is filled front to back, one tile row at a time. In the atlas the rows of a
        // tile lie a full image width apart, which is why a tile cannot be copied in one piece.
        for (uint32_t r = 0; r < atlas.tile_height; ++r, to += tiles.row_bytes()) {
            std::copy_n(data.bytes.data() + tiles.offset(i, r), tiles.row_bytes(), to);
        }
    }
    return out;
}

// Bytes of the image's channels; a depth capture's metres as float32, a segmentation capture's ids as uint32.
py::array read_pixels(const Image& image) {
    if (!image.data) raise_os_error(std::string(kNotCpu));
    const PixelData& data = *image.data;
    // Depth and ids are tested before the atlas and the bytes, so an image that carries either is
    // returned as values even if it also has colour bytes.
    if (!data.depth.empty()) return value_pixels(data, data.depth);
    if (!data.ids.empty()) return value_pixels(data, data.ids);
    if (image.atlas) return read_atlas(*image.atlas, data);
    py::array_t<uint8_t> out({static_cast<py::ssize_t>(data.height), static_cast<py::ssize_t>(data.width),
                              static_cast<py::ssize_t>(data.channels)});
    std::copy(data.bytes.begin(), data.bytes.end(), out.mutable_data());
    return out;
}

// v checked against image (checks before any change); the new pixel data.
PixelData checked_pixels(const Image& image, py::handle value) {
    // reinterpret_borrow does no type check, so the caller must already have made sure that value
    // is an ndarray; write_pixels does so first.
    auto array = py::reinterpret_borrow<py::array>(value);
    if (array.ndim() != 3) raise(invalid_argument_error(), fmt::format(fmt::runtime(kNot3d), array.ndim()));
    // No conversion is attempted: an int64 array is refused even if its values would fit in a
    // byte.
    if (!array.dtype().is(py::dtype::of<uint8_t>())) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "pixels",
                                         "type mismatch: expected a 3-dimensional uint8 array"));
    }
    if (!image.data) raise_os_error(std::string(kNotCpu));
    // numpy shapes put height first, while the mismatch message takes width first. Keep the two
    // orders apart when editing either.
    const auto height = static_cast<uint64_t>(array.shape(0));
    const auto width = static_cast<uint64_t>(array.shape(1));
    const auto channels = static_cast<uint64_t>(array.shape(2));
    if (height != image.data->height || width != image.data->width) {
        raise(invalid_argument_error(),
              fmt::format(fmt::runtime(kDimsMismatch), width, height, image.data->width, image.data->height));
    }
    // The copy below reads one unbroken run of bytes, so a view with gaps such as a[:, ::2] has to
    // be refused.
    if (!(array.flags() & py::array::c_style)) raise(invalid_argument_error(), std::string(kNotContiguous));
    if (channels != 3 && channels != 4) raise(invalid_argument_error(), fmt::format(fmt::runtime(kChannels), channels));
    const auto* bytes = static_cast<const uint8_t*>(array.data());
    // The channel count comes from the array and not from the image, so an RGB image may become
    // RGBA or the reverse. The bytes are copied, so later changes to the numpy array do not reach
    // the image.
    return PixelData{image.data->width, image.data->height, static_cast<uint8_t>(channels),
                     std::vector<uint8_t>(bytes, bytes + width * height * channels)};
}

// v checked against an atlas target's layout, before anything changes.
void check_atlas_pixels(const AtlasLayout& atlas, const py::array& array) {
    if (array.ndim() != 4) raise(invalid_argument_error(), fmt::format(fmt::runtime(kAtlasNot4d), array.ndim()));
    if (!array.dtype().is(py::dtype::of<uint8_t>())) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "pixels",
                                         "type mismatch: expected a 4-dimensional uint8 array"));
    }
    const auto channels = static_cast<uint64_t>(array.shape(3));
    if (channels != 3 && channels != 4) raise(invalid_argument_error(), fmt::format(fmt::runtime(kChannels), channels));
    const auto height = static_cast<uint64_t>(array.shape(1));
    const auto width = static_cast<uint64_t>(array.shape(2));
    if (height != atlas.tile_height || width != atlas.tile_width) {
        raise(invalid_argument_error(),
              fmt::format(fmt::runtime(kTileSize), width, height, atlas.tile_width, atlas.tile_height));
    }
    const auto count = static_cast<uint64_t>(array.shape(0));
    // The count must match exactly; there is no way to update just some of the instances.
    if (count != atlas.instance_count) {
        raise(invalid_argument_error(), fmt::format(fmt::runtime(kBatchSize), count, atlas.instance_count));
    }
    if (!(array.flags() & py::array::c_style)) raise(invalid_argument_error(), std::string(kAtlasNotContiguous));
}

// Each instance of v (checked) into its tile.
void write_atlas(Image& image, const py::array& array) {
    if (!image.data) raise_os_error(std::string(kNotCpu));
    PixelData& data = *image.data;
    const auto channels = static_cast<uint64_t>(array.shape(3));
    // Tiles are written into the existing buffer, so its channel count cannot change here as it
    // can in checked_pixels. This test and the one for missing data come before the first byte is
    // written.
    if (channels != data.channels) {
        raise(invalid_argument_error(), fmt::format(fmt::runtime(kAtlasChannels), channels, data.channels));
    }
    const TileRows tiles(*image.atlas, data);
    const auto* from = static_cast<const uint8_t*>(array.data());
    // Mirrors read_atlas with source and destination swapped. The shape checks in
    // check_atlas_pixels and the channel test above make the array exactly as long as the loops
    // read.
    for (uint32_t i = 0; i < image.atlas->instance_count; ++i) {
        for (uint32_t r = 0; r < image.atlas->tile_height; ++r, from += tiles.row_bytes()) {
            std::copy_n(from, tiles.row_bytes(), data.bytes.data() + tiles.offset(i, r));
        }
    }
}

void write_pixels(PyImage& self, py::handle value) {
    if (!py::isinstance<py::array>(value)) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "pixels",
                                         fmt::format("'{}' object is not an instance of 'ndarray'",
                                                     convert::type_name(value))));
    }
    const auto array = py::reinterpret_borrow<py::array>(value);
    // A local image belongs to no app, so it needs no borrow. When checked_pixels throws, the
    // assignment does not happen and the old pixels stay.
    if (self.local) {
        if (self.local->atlas) {
            check_atlas_pixels(*self.local->atlas, array);
            write_atlas(*self.local, array);
        } else {
            self.local->data = checked_pixels(*self.local, value);
        }
        return;
    }
    PyRenderApp& app = app_of(self.app);
    PixelData pixels;
    bool atlas = false;
    {
        // The checks, and for plain images the copy, run under a shared borrow. This scope has to
        // close before the exclusive borrow below, which could not be granted while the shared one
        // is held.
        SharedBorrow read(app.flag);
        const Image& target = resolve(self);
        atlas = target.atlas.has_value();
        if (atlas) {
            check_atlas_pixels(*target.atlas, array);
        } else {
            pixels = checked_pixels(target, value);
        }
    }
    ExclusiveBorrow write(app.flag);
    // Tested again, and the asset looked up again by id, because nothing holds the app between the
    // two borrows and the reference from the first phase must not be reused.
    if (app.closed()) raise_closed();
    // Marked modified: the next sync sends the new pixels.
    Image* image = images_of(app).get_mut(self.handle->id());
    if (image == nullptr) raise_key_error(kDestroyed);
    if (atlas) {
        write_atlas(*image, array);
    } else {
        image->data = std::move(pixels);
    }
}

void save_to_disk(const PyImage& self, const std::string& given_path) {
    const std::string path = korvane_scene_descriptor::pybindings::checked_path(given_path, "path");
    std::string extension = std::filesystem::path(path).extension().string();
    // Lowercasing makes "shot.PNG" acceptable. The lambda takes unsigned char because tolower is
    // undefined for negative char values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A file named just ".png" is refused as well, since std::filesystem treats the leading dot as
    // part of the name and reports an empty extension.
    if (extension != ".png") {
        const std::string reason =
            extension.empty() ? "the file has no extension"
                              : fmt::format("the file extension {} is not a known image format", extension);
        raise_os_error(fmt::format(fmt::runtime(kUnknownFormat), reason));
    }
    velor_pbr::RenderedImage rgba;
    {
        // The borrow is optional because a local image has no app to borrow. It ends with this
        // block, so the app is not held while the file is encoded and written.
        std::optional<SharedBorrow> read;
        if (!self.local) read.emplace(app_of(self.app).flag);
        const Image& image = resolve(self);
        if (!image.data) raise_os_error(std::string(kNotCpu));
        rgba = velor_pbr::RenderedImage{image.data->width, image.data->height, image.rgba()};
    }
    if (auto written = velor_pbr::write_png(path, rgba); !written) {
        raise_os_error(fmt::format(fmt::runtime(kSaveFailed), written.error()));
    }
}

}  // namespace

// Builds the local state that resolve tests for first: pixels present, a null handle and None as
// the app. The colour bytes are labelled as 4 channels, and depth and ids are moved along, so
// read_pixels can tell the kinds of capture apart.
PyImage PyImage::from_capture(velor_pbr::RenderedImage image) {
    Image local;
    local.data = PixelData{image.width, image.height, 4, std::move(image.rgba), std::move(image.depth),
                           std::move(image.ids)};
    local.is_srgb = true;
    local.keep_in_cpu = true;
    return PyImage{std::move(local), nullptr, py::none()};
}

// Returns a handle for image within the given app, adding the pixels as an asset the first time
// only. It takes no borrow and does not test closed(), so both are left to the caller.
velor_render::asset::Handle upload_if_not_with_assets(PyImage& image, py::handle app_object) {
    if (image.buffer_index) raise(PyExc_RuntimeError, std::string(kTargetAsWidget));
    PyRenderApp& app = app_of(app_object);
    if (image.local) {
        auto [handle, id] = images_of(app).add(std::move(*image.local));
        (void)id;
        // A moved-from optional still counts as holding a value, so without the reset resolve
        // would go on returning the emptied local image.
        image.local.reset();
        image.handle = handle;
        // With handle and app set, the next call with the same app skips the branch above and
        // returns the same handle instead of adding a second asset.
        image.app = py::reinterpret_borrow<py::object>(app_object);
        return handle;
    }
    // A handle is looked up in the asset set of its own app, so it is refused for another one. The
    // comparison is by Python object identity.
    if (!image.app.is(app_object)) raise(PyExc_RuntimeError, std::string(kOtherApp));
    if (images_of(app).get(image.handle->id()) == nullptr) raise_key_error(kDestroyed);
    return image.handle;
}

py::object create_image(py::object app_object, py::handle pixels, py::handle is_srgb_object,
                        py::handle keep_in_cpu_object) {
    // The isinstance test must come first, because the dtype access after it relies on pixels
    // really being an ndarray.
    if (!py::isinstance<py::array>(pixels) ||
        !py::reinterpret_borrow<py::array>(pixels).dtype().is(py::dtype::of<uint8_t>())) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "pixels",
                                         "expected a numpy array of uint8"));
    }
    const bool is_srgb = convert::to_bool(is_srgb_object, "is_srgb");
    const bool keep_in_cpu = convert::to_bool(keep_in_cpu_object, "keep_in_cpu");
    auto array = py::reinterpret_borrow<py::array>(pixels);
    if (array.ndim() != 3) raise(invalid_argument_error(), fmt::format(fmt::runtime(kNot3d), array.ndim()));
    if (!(array.flags() & py::array::c_style) || array.data() == nullptr) {
        raise(invalid_argument_error(), std::string(kNotContiguous));
    }
    const auto height = static_cast<uint64_t>(array.shape(0));
    const auto width = static_cast<uint64_t>(array.shape(1));
    const auto channels = static_cast<uint64_t>(array.shape(2));
    // Guards the narrowing casts below: a width of 4294967297 would turn into 1, and 256 channels
    // into 0. Zero sizes and unsupported channel counts are not tested here but left to
    // from_pixels.
    if (height > UINT32_MAX || width > UINT32_MAX || channels > UINT8_MAX) {
        raise(invalid_argument_error(), fmt::format(fmt::runtime(kInvalidPixels), "image too large"));
    }
    auto made = Image::from_pixels(std::span<const uint8_t>(static_cast<const uint8_t*>(array.data()), static_cast<size_t>(array.size())),
                                   static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                   static_cast<uint8_t>(channels), is_srgb, keep_in_cpu);
    if (!made) {
        const auto& error = made.error();
        // Only a failed buffer creation counts as a render failure; the other kinds are reported
        // as an invalid argument.
        if (error.kind == velor_render::asset::ImageError::Kind::BufferCreationFailed) {
            raise(other_render_error(), fmt::format(fmt::runtime(kCreateFailed), error.display()));
        }
        raise(invalid_argument_error(), fmt::format(fmt::runtime(kInvalidPixels), error.display()));
    }
    PyRenderApp& app = app_of(app_object);
    // The app is borrowed only once the image is complete, so a rejected array leaves the asset
    // set as it was.
    ExclusiveBorrow borrow(app.flag);
    if (app.closed()) raise_closed();
    auto [handle, id] = images_of(app).add(std::move(*made));
    (void)id;
    // Without local pixels, the object reads through its handle, and the app reference it stores
    // keeps the app alive for those reads.
    return py::cast(PyImage{std::nullopt, std::move(handle), std::move(app_object)});
}

py::object get_texture_image(py::object app_object, py::handle name_value) {
    const std::string name = convert::to_string(name_value, "name");
    PyRenderApp& app = app_of(app_object);
    SharedBorrow borrow(app.flag);
    // Only the handle is fetched, not the pixels. An image without CPU pixels is therefore
    // returned normally, and reading its pixels later raises the OSError of read_pixels.
    auto handle = app.open_client().get_texture_handle(name);
    if (!handle) raise(invalid_argument_error(), fmt::format(fmt::runtime(kNoTexture), name));
    return py::cast(PyImage{std::nullopt, std::move(*handle), std::move(app_object)});
}

void register_image(py::module_& module) {
    py::class_<PyImage> cls(module, "Image", "An 8-bit image of the render service.");
    convert::forbid_construction(cls, "Image");
    convert::def_property(
        cls, "pixels",
        [](const PyImage& self) {
            // Declared outside the if so that the borrow lasts through read_pixels, which copies
            // the data before the function returns.
            std::optional<SharedBorrow> read;
            if (!self.local) read.emplace(app_of(self.app).flag);
            return read_pixels(resolve(self));
        },
        [](PyImage& self, py::handle value) { write_pixels(self, value); },
        "NDArray[byte]: Get the pixels of the image as a numpy array.\n\n"
        "A copy shaped (height, width, channels), or (num_instances, height, width, channels) for a\n"
        "per-instance texture, with 3 (RGB) or 4 (RGBA) channels depending on the underlying image format.\n"
        "A depth camera's capture reads as (height, width, 1) float32 linear depth (inf where nothing is\n"
        "drawn), a segmentation camera's as (height, width, 1) uint32 ids (0 where nothing is drawn).\n\n"
        "Set the pixels of the image from a numpy array. It is shaped as above (3 or 4 channels).\n\n"
        "Args:\n    pixels: A numpy array of uint8.\n\n"
        "Raises:\n    InvalidArgumentError: If the array's shape or layout does not fit the image.\n"
        "    IOError: If the image holds no pixels in CPU memory.\n"
        "    KeyError: If the image has been destroyed or is a camera target.");
    cls.def("save_to_disk", &save_to_disk, py::arg("path"),
            "save_to_disk($self, path)\n--\n\nSave the image to disk with the specified path.\n\n"
            "Raises:\n    IOError: If saving the image fails.");
}

}  // namespace velorin_py::render_app
