/*
 * Turns a Python sequence into an insertion-ordered set of distinct unsigned indices and binds
 * that set as a Python class. Construction from Python tries the integer reading first and the
 * mask reading second; each reader reports a mismatch by returning nullopt, and when both do, a
 * TypeError is raised. A vector that holds the order and a set that decides membership are kept in
 * step by insert.
 */
#include "velorin_py/collection/disjoint_indices.hpp"

#include <optional>
#include <string>

#include "velorin_py/internal/convert.hpp"

namespace py = pybind11;

namespace velorin_py::collection {

namespace {

constexpr const char* kInitDoc =
    "__init__(self, indices)\n--\n\n"
    "Create disjoint indices from a list of indices or a bool mask.\n\n"
    "Args:\n"
    "    indices (ArrayLike[int] | ArrayLike[bool]): world indices, or a mask selecting them.";
constexpr const char* kSizeDoc = "The number of elements in the disjoint index set. Alias to `len(set)`.";

std::optional<py::sequence> as_sequence(py::handle value) {
    // Strings and bytes also pass PySequence_Check, and iterating bytes yields integers, so
    // without this test a bytes object would read as a list of indices.
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || !PySequence_Check(value.ptr()))
        return std::nullopt;
    return py::reinterpret_borrow<py::sequence>(value);
}

std::optional<DisjointIndices> read_indices(py::handle value) {
    auto sequence = as_sequence(value);
    if (!sequence) return std::nullopt;
    // The sequence length is an upper bound, since repeated indices are dropped.
    DisjointIndices result = DisjointIndices::with_capacity(sequence->size());
    for (py::handle item : *sequence) {
        // Python booleans are integers here; NumPy's are not, so a NumPy mask reads as a mask.
        if (!PyBool_Check(item.ptr()) && convert::try_bool(item)) return std::nullopt;
        auto index = convert::try_unsigned(item);
        if (!index) return std::nullopt;
        // A repeat is ignored: [3, 1, 3] gives the order 3, 1 and a size of 2.
        result.insert(*index);
    }
    return result;
}

}  // namespace

DisjointIndices DisjointIndices::with_capacity(size_t count) {
    DisjointIndices result;
    result.order_.reserve(count);
    result.members_.reserve(count);
    return result;
}

bool DisjointIndices::insert(uint64_t index) {
    // The set decides first, so a repeated index leaves the order untouched and both containers
    // hold the same elements.
    if (!members_.insert(index).second) return false;
    order_.push_back(index);
    return true;
}

std::optional<DisjointIndices> read_bool_mask(py::handle value) {
    auto sequence = as_sequence(value);
    if (!sequence) return std::nullopt;
    DisjointIndices result;
    size_t position = 0;
    for (py::handle item : *sequence) {
        auto flag = convert::try_bool(item);
        if (!flag) return std::nullopt;
        if (*flag) result.insert(position);
        // False entries advance the position too: [True, False, True] selects 0 and 2.
        ++position;
    }
    return result;
}

DisjointIndices DisjointIndices::from_python(py::handle indices) {
    // Integers first: a list of Python booleans reads as the indices 0 and 1.
    if (auto result = read_indices(indices)) return std::move(*result);
    if (auto mask = read_bool_mask(indices)) return std::move(*mask);
    throw py::type_error(std::string(kInvalidInput));
}

void register_disjoint_indices(py::module_& module) {
    py::class_<DisjointIndices>(module, "DisjointIndices", "A set of distinct world indices, for selecting worlds.")
        .def(py::init([](py::object indices) { return DisjointIndices::from_python(indices); }), kInitDoc,
             py::arg("indices"))
        .def_property_readonly("size", &DisjointIndices::size, kSizeDoc)
        .def("__len__", &DisjointIndices::size);
}

}  // namespace velorin_py::collection
