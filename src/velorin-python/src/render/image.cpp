#include "velorin_py/render/image.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "velor_pbr/png_file.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/render/errors.hpp"
#include "velorin_py/render/render_app.hpp"

namespace py = pybind11;

namespace velorin_py::render_app {

namespace {

[[noreturn]] void raise_os_error(const std::string& message) { raise(PyExc_OSError, message); }

py::array_t<uint8_t> read_pixels(const PyImage& image) {
    py::array_t<uint8_t> out({static_cast<py::ssize_t>(image.height), static_cast<py::ssize_t>(image.width),
                              static_cast<py::ssize_t>(image.channels)});
    std::copy(image.pixels.begin(), image.pixels.end(), out.mutable_data());
    return out;
}

void write_pixels(PyImage& image, py::handle value) {
    if (!py::isinstance<py::array>(value)) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "pixels",
                                         fmt::format("'{}' object is not an instance of 'ndarray'", convert::type_name(value))));
    }
    auto array = py::reinterpret_borrow<py::array>(value);
    if (array.ndim() != 3) raise(invalid_argument_error(), fmt::format(fmt::runtime(kNot3d), array.ndim()));
    if (!array.dtype().is(py::dtype::of<uint8_t>())) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "pixels",
                                         "type mismatch: expected a 3-dimensional uint8 array"));
    }
    const auto height = static_cast<uint64_t>(array.shape(0));
    const auto width = static_cast<uint64_t>(array.shape(1));
    const auto channels = static_cast<uint64_t>(array.shape(2));
    if (height != image.height || width != image.width) {
        raise(invalid_argument_error(),
              fmt::format(fmt::runtime(kDimsMismatch), width, height, image.width, image.height));
    }
    if (!(array.flags() & py::array::c_style)) raise(invalid_argument_error(), std::string(kNotContiguous));
    if (channels != 3 && channels != 4) raise(invalid_argument_error(), fmt::format(fmt::runtime(kChannels), channels));
    const auto* bytes = static_cast<const uint8_t*>(array.data());
    image.pixels.assign(bytes, bytes + width * height * channels);
    image.channels = static_cast<uint32_t>(channels);
}

void save_to_disk(const PyImage& image, const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".png") {
        const std::string reason =
            extension.empty() ? "the file has no extension"
                              : fmt::format("the file extension {} is not a known image format", extension);
        raise_os_error(fmt::format(fmt::runtime(kUnknownFormat), reason));
    }
    velor_pbr::RenderedImage rgba{image.width, image.height, {}};
    if (image.channels == 4) {
        rgba.rgba = image.pixels;
    } else {
        rgba.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
        for (size_t p = 0; p < static_cast<size_t>(image.width) * image.height; ++p) {
            std::copy_n(&image.pixels[3 * p], 3, &rgba.rgba[4 * p]);
            rgba.rgba[4 * p + 3] = 255;
        }
    }
    if (auto written = velor_pbr::write_png(path, rgba); !written) {
        raise_os_error(fmt::format(fmt::runtime(kSaveFailed), written.error()));
    }
}

}  // namespace

PyImage PyImage::from_capture(velor_pbr::RenderedImage image) {
    return PyImage{image.width, image.height, 4, std::move(image.rgba)};
}

void register_image(py::module_& module) {
    py::class_<PyImage> cls(module, "Image", "An 8-bit image of the render service in CPU memory.");
    convert::forbid_construction(cls, "Image");
    convert::def_property(
        cls, "pixels", [](const PyImage& self) { return read_pixels(self); },
        [](PyImage& self, py::handle value) { write_pixels(self, value); },
        "NDArray[uint8]: The pixels as a (height, width, channels) array (a copy).");
    cls.def("save_to_disk", &save_to_disk, py::arg("path"),
            "save_to_disk($self, path)\n--\n\nSave the image to disk with the specified path.\n\n"
            "Raises:\n    IOError: If saving the image fails.");
}

}  // namespace velorin_py::render_app
