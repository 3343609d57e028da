// Tensor and image_to_tensor. A tensor is metadata only: the export runs in
// to_dlpack (device memory through the CUDA driver) or __dlpack__ (the
// buffer's memory mapped on this host, which a host-visible device such as
// a software rasteriser shares with the CPU). Each mapping is made once per
// buffer and kept by its RenderApp; capsules keep it alive past the app.

#include "velorin_py/dlpack_ext/tensor.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <pybind11/stl.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_map>

#include "velor_gpu/device.hpp"
#include "velor_gpu/external_memory.hpp"
#include "velorin_py/dlpack_ext/dlpack.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/internal/registration.hpp"
#include "velorin_py/render/image.hpp"
#include "velorin_py/render/render_app.hpp"

namespace py = pybind11;

namespace velorin_py::dlpack_ext {

namespace {

using internal::borrow::ExclusiveBorrow;
using internal::borrow::SharedBorrow;
using render_app::PyRenderApp;

// An export record together with the Python render app it came from. Holding the app as a Python
// object keeps it alive while the tensor exists, which the exports need because the host mappings
// are cached in the app.
struct PyTensor {
    velor_gpu::ExportedBuffer record;
    py::object app;
};

// One exported buffer mapped on this host; the device, declared first, outlives the mapping.
struct HostMapping {
    std::shared_ptr<velor_gpu::Device> device;
    std::optional<velor_gpu::ImportedBuffer> buffer;
};

// The render app holds this behind a type-erased pointer, and host_mapping casts it back. One
// device, created on first use, serves every mapping in the cache.
struct HostImports {
    std::shared_ptr<velor_gpu::Device> device;
    std::unordered_map<int64_t, std::shared_ptr<HostMapping>> cache;  // by descriptor value
};

// What a managed tensor points into: its shape and strides, and the mapping.
struct ExternalBufferHandle {
    // The managed tensor stores raw pointers to these two arrays, so they have to live on the heap
    // exactly as long as the tensor does; deleter frees both together.
    std::array<int64_t, 4> shape{};
    std::array<int64_t, 4> strides{};
    std::shared_ptr<HostMapping> mapping;
};

// Raises Python's plain Exception. Being noreturn, it can end a function that has a return type,
// as to_dlpack does.
[[noreturn]] void raise_exception(const std::string& message) {
    PyErr_SetString(PyExc_Exception, message.c_str());
    throw py::error_already_set();
}

// The checks every export makes before it touches the buffer.
void check_exportable(const PyTensor& self) {
    if (self.record.platform == velor_gpu::Platform::Unsupported) {
        raise_exception(fmt::format(fmt::runtime(kUnsupportedPlatform), velor_gpu::debug(self.record.platform)));
    }
    // A missing handle is treated as 0, so it fails the same test, with the same message, as a
    // handle whose raw value is 0.
    const int64_t handle = self.record.handle ? self.record.handle->raw() : 0;
    if (handle == 0) raise_exception(fmt::format(fmt::runtime(kInvalidHandle), handle));
    if (self.record.size == 0) raise_exception(fmt::format(fmt::runtime(kInvalidSize), self.record.size));
    const auto& d = self.record.shape.dims;
    // One zero dimension is enough to leave the buffer without elements.
    if (d[0] == 0 || d[1] == 0 || d[2] == 0 || d[3] == 0) {
        raise_exception(fmt::format(fmt::runtime(kInvalidShape), self.record.shape.debug()));
    }
}

void deleter(dlpack::DlManagedTensor* tensor) {
    if (tensor == nullptr) return;
    // Frees the context first, which drops its reference to the mapping, and then the tensor. Both
    // were allocated with make_unique and released, so plain delete matches. The memory itself
    // stays mapped while the app's cache or another capsule still refers to it.
    delete static_cast<ExternalBufferHandle*>(tensor->manager_ctx);
    delete tensor;
}

// A consumer renames the capsule when it takes the tensor over; then it deletes it.
void capsule_destructor(PyObject* capsule) {
    const char* name = PyCapsule_GetName(capsule);
    // A changed name means that a consumer now owns the tensor, and calling the deleter here as
    // well would free it twice. The error state is cleared because a destructor has no caller to
    // report to.
    if (name == nullptr || std::string_view(name) != dlpack::kCapsuleName) {
        PyErr_Clear();
        return;
    }
    auto* tensor = static_cast<dlpack::DlManagedTensor*>(PyCapsule_GetPointer(capsule, dlpack::kCapsuleName));
    if (tensor != nullptr && tensor->deleter != nullptr) tensor->deleter(tensor);
}

// Returns the mapping for the record's descriptor, importing it on the first request. The caller
// must hold the app exclusively, since this may create the import store, the device and a cache
// entry, and must have checked that the record has a handle.
std::shared_ptr<HostMapping> host_mapping(PyRenderApp& app, const velor_gpu::ExportedBuffer& record) {
    if (!app.host_imports) app.host_imports = std::make_shared<HostImports>();
    auto& imports = *std::static_pointer_cast<HostImports>(app.host_imports);
    const int64_t key = record.handle->raw();
    // The lookup has to precede the import: the first import took the descriptor over, so later
    // exports of the same buffer must reuse its mapping instead of importing again.
    if (auto found = imports.cache.find(key); found != imports.cache.end()) return found->second;
    if (!imports.device) {
        // If creation fails, the device pointer stays empty and the next export tries again.
        auto device = velor_gpu::Device::create(velor_gpu::DeviceOptions{.external_memory = true});
        if (!device) raise_exception(fmt::format(fmt::runtime(kHostMapFailed), device.error()));
        imports.device = std::shared_ptr<velor_gpu::Device>(std::move(*device));
    }
    auto imported = velor_gpu::ImportedBuffer::import(*imports.device, static_cast<int>(key), record.size);
    // On failure the record still owns its descriptor, because ownership is marked as transferred
    // only after the import has succeeded.
    if (!imported) raise_exception(fmt::format(fmt::runtime(kHostMapFailed), imported.error()));
    // The importing device owns the descriptor now.
    record.handle->mark_ownership_transferred();
    auto mapping = std::make_shared<HostMapping>();
    // The mapping shares ownership of the device, so a capsule that outlives the app and its cache
    // still has a live device beneath its memory.
    mapping->device = imports.device;
    mapping->buffer.emplace(std::move(*imported));
    // Stored last, so the cache holds only mappings that were imported completely.
    imports.cache[key] = mapping;
    return mapping;
}

// Builds a DLPack capsule over the mapped buffer without copying any elements. Ownership moves in
// steps: unique pointers hold the context and the tensor while exceptions can still occur, then
// the tensor takes the context, and finally the capsule takes the tensor.
py::capsule host_capsule(PyTensor& self) {
    check_exportable(self);
    PyRenderApp& app = render_app::app_of(self.app);
    // Exclusive, because host_mapping may modify the app's import store.
    ExclusiveBorrow borrow(app.flag);
    auto context = std::make_unique<ExternalBufferHandle>();
    context->shape = nchw(self.record.shape);
    context->strides = strides_of(context->shape);
    context->mapping = host_mapping(app, self.record);
    auto tensor = std::make_unique<dlpack::DlManagedTensor>();
    // DLPack's data pointer is not const, hence the cast. The consumer works on the buffer itself,
    // so later changes to that memory show through its array.
    tensor->dl_tensor.data = const_cast<std::byte*>(context->mapping->buffer->bytes().data());
    tensor->dl_tensor.device = {dlpack::kDLCPU, 0};
    tensor->dl_tensor.ndim = 4;
    tensor->dl_tensor.dtype = {dlpack::kDLFloat, 32, 1};
    // These pointers lead into the heap object that context owns. Releasing the unique pointer
    // below does not move that object, so they remain valid.
    tensor->dl_tensor.shape = context->shape.data();
    tensor->dl_tensor.strides = context->strides.data();
    tensor->dl_tensor.byte_offset = 0;
    // From here on the context is reachable only through the tensor, and destroying the tensor's
    // unique pointer alone would leak it. That is why the failure path below goes through deleter.
    tensor->manager_ctx = context.release();
    tensor->deleter = &deleter;
    PyObject* capsule = PyCapsule_New(tensor.get(), dlpack::kCapsuleName, &capsule_destructor);
    if (capsule == nullptr) {
        deleter(tensor.release());
        throw py::error_already_set();
    }
    // The capsule owns the tensor now, and its destructor or the consumer will call the deleter.
    tensor.release();
    // PyCapsule_New returns a new reference, so it is stolen rather than borrowed; borrowing would
    // leak the capsule.
    return py::reinterpret_steal<py::capsule>(capsule);
}

// Answers None, not an error, when the image has no buffer index, when its app is closed, or when
// the app's client has no export record for that index. Only an argument that is not an image
// raises.
py::object image_to_tensor(py::handle py_image) {
    if (!py::isinstance<render_app::PyImage>(py_image)) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "py_image",
                                         fmt::format("'{}' object cannot be converted to 'Image'",
                                                     convert::type_name(py_image))));
    }
    const auto& image = py_image.cast<const render_app::PyImage&>();
    if (!image.buffer_index) return py::none();
    PyRenderApp& app = render_app::app_of(image.app);
    SharedBorrow borrow(app.flag);
    // Tested under the borrow and before the client is used.
    if (app.closed()) return py::none();
    auto record = app.client->read_export_buffers(*image.buffer_index);
    if (!record) return py::none();
    // The tensor shares the image's app reference, so it can be exported after the image itself is
    // gone.
    return py::cast(PyTensor{std::move(*record), image.app});
}

}  // namespace

// Returns the dimensions as batch, channels, height, width. A channels-last shape of {2, 480, 640,
// 3} becomes {2, 3, 480, 640}; a shape already in that order is returned as it is.
std::array<int64_t, 4> nchw(const velor_gpu::DataShape& shape) {
    const auto& d = shape.dims;
    if (shape.order == velor_gpu::DataShape::Order::Nchw) return {d[0], d[1], d[2], d[3]};
    return {d[0], d[3], d[1], d[2]};
}

std::array<int64_t, 4> strides_of(const std::array<int64_t, 4>& s) {
    return {s[1] * s[2] * s[3], 1, s[3] * s[1], s[1]};
}

bool cuda_driver_available() {
    // Loading the library is the whole probe: nothing in it is called, and the handle is closed
    // again at once. RTLD_LOCAL keeps its symbols out of the process's global scope.
    void* driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
    if (driver == nullptr) {
        // The lengths are passed explicitly, so the printing does not depend on a terminating
        // null.
        std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(kNoCudaContext.size()), kNoCudaContext.data(),
                     static_cast<int>(kNoCudaLibrary.size()), kNoCudaLibrary.data());
        return false;
    }
    dlclose(driver);
    return true;
}

void register_exper_submodule(py::module_& render) {
    py::module_ exper = registration::add_submodule(render, "_exper", "velorin.render");
    registration::with_qualified_name(exper, "velorin.render", [](py::module_& module) {
        py::class_<PyTensor> cls(module, "Tensor",
                                 "This struct records metadata for a GPU buffer. By convention, it is referred to as a "
                                 "`tensor`.\n\nA float32 image batch of logical shape (N, C, H, W) over channels-last "
                                 "memory.");
        // Scripts cannot construct a Tensor themselves; they obtain one from image_to_tensor.
        convert::forbid_construction(cls, "Tensor");
        cls.def(
            "to_dlpack",
            [](PyTensor& self) -> py::object {
                // Runs first, so a buffer that cannot be exported reports its own reason ahead of
                // the CUDA one.
                check_exportable(self);
                PyRenderApp& app = render_app::app_of(self.app);
                ExclusiveBorrow borrow(app.flag);
                // Device memory goes out through the CUDA driver only.
                raise_exception(std::string(kNoCuda));
            },
            "to_dlpack($self)\n--\n\n"
            "A DLPack capsule over the buffer's CUDA memory: float32 elements, logical shape (N, C, H, W) over "
            "channels-last (NHWC) memory.\n\nThe capsule owns the tensor until a consumer takes it; afterwards "
            "deleting the capsule does not affect the consumer's tensor.");
        cls.def(
            "__dlpack__",
            [](PyTensor& self, py::handle stream) {
                // The export is plain host memory, for which there is no stream to synchronise
                // with, so anything but None is refused.
                if (!stream.is_none()) throw py::value_error(std::string(kStream));
                return host_capsule(self);
            },
            py::kw_only(), py::arg("stream") = py::none(),
            "__dlpack__($self, *, stream=None)\n--\n\n"
            "A DLPack capsule over the buffer mapped in host memory, for CPU consumers such as "
            "`numpy.from_dlpack`: float32, logical shape (N, C, H, W) over channels-last memory.");
        // Has to agree with the device that host_capsule writes into the tensor, because consumers
        // use this answer to decide how to import it.
        cls.def(
            "__dlpack_device__", [](const PyTensor&) { return py::make_tuple(dlpack::kDLCPU, 0); },
            "__dlpack_device__($self)\n--\n\nThe device of `__dlpack__`'s tensor: (1, 0), the host.");
        cls.def_property_readonly(
            "shape",
            [](const PyTensor& self) {
                const auto s = nchw(self.record.shape);
                return std::vector<int64_t>(s.begin(), s.end());
            },
            "list[int]: [N, C, H, W].");
        cls.def_property_readonly("dtype", [](const PyTensor&) { return "float32"; }, "str: \"float32\".");
        // The device __dlpack__ hands the buffer out on: the host mapping here (no CUDA import is made).
        cls.def_property_readonly(
            "device", [](const PyTensor&) { return "cpu"; },
            "str: \"cpu\", the device of `__dlpack__`'s tensor (see `__dlpack_device__`).");
        // Four bytes match the 32-bit float type set in host_capsule.
        cls.def("element_size", [](const PyTensor&) { return 4; }, "element_size($self)\n--\n\nBytes per element.");
        cls.def(
            "stride",
            [](const PyTensor& self) {
                // The same calculation that fills the capsule, so both report element strides for
                // the channels-last layout.
                const auto s = strides_of(nchw(self.record.shape));
                return std::vector<int64_t>(s.begin(), s.end());
            },
            "stride($self)\n--\n\nElement strides of the (N, C, H, W) view.");
        cls.def(
            "numel",
            [](const PyTensor& self) {
                const auto s = nchw(self.record.shape);
                return s[0] * s[1] * s[2] * s[3];
            },
            "numel($self)\n--\n\nN C H W.");
        cls.def("dim", [](const PyTensor&) { return 4; }, "dim($self)\n--\n\nThe number of dimensions.");
        module.def("image_to_tensor", &image_to_tensor, py::arg("py_image"),
                   "image_to_tensor(py_image)\n--\n\n"
                   "The tensor of an image that is an exported batch buffer of its render app, else None.");
        module.def(
            "exporting_render_app",
            [](bool headless) {
                velor_render::options::AppOptions options;
                options.headless = headless;
                options.export_enabled = true;
                options.batch_enabled = true;
                // The result is ignored on purpose of control flow: a missing driver prints its
                // notice to stderr, and the app starts either way.
                cuda_driver_available();
                return render_app::start_app(options);
            },
            py::arg("headless") = true,
            "exporting_render_app(headless=True)\n--\n\n"
            "A RenderApp whose multi-world launches export one batch buffer per camera; camera captures then "
            "answer with those buffers.");
    });
}

}  // namespace velorin_py::dlpack_ext
