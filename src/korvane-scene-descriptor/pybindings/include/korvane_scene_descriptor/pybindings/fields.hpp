#pragma once
// Field conversions of the drafts, one set per kind of field, chosen from the
// field's type as the schema tables give it:
//
//   plain     text, boolean, number, enumeration, colour, linear transform,
//             each optionally absent: the draft keeps the model value; a read
//             builds a new Python value.
//   object    nested record, list, fixed-length array, map, set, optional
//             object, numeric array: the draft keeps a Python object that the
//             getter hands out as is.
//
// Every object kind converts a model value into a new stored object
// (`into_storage`) and any Python object back into a model value (`extract`).
// `extract` with a path wraps the errors of elements with their own paths;
// without one (reading a stored object back) it adds none.

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "korvane_scene_descriptor/extension.hpp"
#include "korvane_scene_descriptor/pybindings/errors.hpp"
#include "korvane_scene_descriptor/pybindings/wrappers.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/schema/type_traits.hpp"
#include "korvane_scene_descriptor/tools/affine_trans.hpp"
#include "korvane_scene_descriptor/visuals/color.hpp"

namespace korvane_scene_descriptor::pybindings {

inline constexpr const char kArrayLength[] = "Expected array of length {}, got {}";
inline constexpr const char kSequenceLength[] = "expected a sequence of length {} (got {})";
inline constexpr const char kColorRange[] = "Color must be in the range 0.0..=1.0:{}";
inline constexpr const char kDictChangedSize[] = "dictionary changed size during iteration";
inline constexpr const char kDictKeysChanged[] = "dictionary keys changed during iteration";
inline constexpr const char kOutOfRange[] = "out of range integral type conversion attempted";

using LinearTransform = tools::affine_trans::LinearTransform;

// Python objects of the enumerations (one class per enumeration) and of the
// enumerations with payloads (one wrapper class each).
template <class E>
struct EnumObject {
    E value;
};
template <class E>
struct Wrapped {
    E value;
};

// The draft of a record type: one slot per field of its schema table.
template <class T>
struct Draft;

template <class T>
concept HasDraftClass = schema::DescribedRecord<T> && schema::schema_of<T>
.form == schema::RecordForm::Struct && !std::is_same_v<T, extension::Extension>;

template <class F>
struct IsPlain
    : std::bool_constant<std::is_same_v<F, std::string> || std::is_arithmetic_v<F> || schema::DescribedUnitEnum<F> ||
                         schema::DescribedVariantEnum<F> || std::is_same_v<F, LinearTransform> ||
                         std::is_same_v<F, visuals::Color> || std::is_same_v<F, extension::Extension>> {};
template <class F>
struct IsPlain<std::optional<F>> : IsPlain<F> {};

// Plain fields live in the draft as model values; all others as objects.
template <class F>
inline constexpr bool is_plain_v = IsPlain<F>::value;

template <class F>
F extract(py::handle value, const std::string* path);
template <class F>
py::object into_storage(const F& value);

// Runs fn() under `path` when there is one.
template <class Fn>
decltype(auto) with_optional_path(const std::string* path, Fn&& fn) {
    if (path == nullptr) return fn();
    return with_path(*path, std::forward<Fn>(fn));
}

// ---------------------------------------------------------------------------
// Plain values

std::string extract_string(py::handle value);
bool extract_bool(py::handle value);
double extract_float(py::handle value);
long long extract_signed(py::handle value, long long lowest, long long highest);
unsigned long long extract_unsigned(py::handle value, unsigned long long highest);
visuals::Color extract_color(py::handle value);
py::object color_to_python(const visuals::Color& color);
// A file-system path: a str, or an os.PathLike whose path is a str, with no
// NUL in it (a ValueError naming `argument` when given).
std::string extract_path(py::handle value, std::string_view argument = {});
// A stored path handed to Python as a new pathlib.Path.
py::object path_to_python(const std::string& path);

// A path field: absent (None) when optional, else extract_path.
template <class F>
F extract_path_field(py::handle value, std::string_view argument = {}) {
    if constexpr (schema::is_optional_v<F>) {
        if (value.is_none()) return std::nullopt;
        return extract_path(value, argument);
    } else {
        static_assert(std::is_same_v<F, std::string>, "paths are held as text");
        return extract_path(value, argument);
    }
}

template <class F>
F extract_plain(py::handle value) {
    if constexpr (schema::is_optional_v<F>) {
        if (value.is_none()) return std::nullopt;
        return extract_plain<typename F::value_type>(value);
    } else if constexpr (std::is_same_v<F, std::string>) {
        return extract_string(value);
    } else if constexpr (std::is_same_v<F, bool>) {
        return extract_bool(value);
    } else if constexpr (std::is_floating_point_v<F>) {
        return static_cast<F>(extract_float(value));
    } else if constexpr (std::is_unsigned_v<F>) {
        return static_cast<F>(extract_unsigned(value, std::numeric_limits<F>::max()));
    } else if constexpr (std::is_integral_v<F>) {
        return static_cast<F>(extract_signed(value, std::numeric_limits<F>::min(), std::numeric_limits<F>::max()));
    } else if constexpr (std::is_same_v<F, visuals::Color>) {
        return extract_color(value);
    } else if constexpr (schema::DescribedUnitEnum<F>) {
        if (!py::isinstance<EnumObject<F>>(value)) raise_cannot_convert(value, schema::schema_of<F>.name);
        return value.cast<const EnumObject<F>&>().value;
    } else if constexpr (schema::DescribedVariantEnum<F>) {
        if (!py::isinstance<Wrapped<F>>(value)) raise_cannot_convert(value, schema::schema_of<F>.name);
        return value.cast<const Wrapped<F>&>().value;
    } else if constexpr (std::is_same_v<F, LinearTransform>) {
        if (!py::isinstance<Wrapped<F>>(value)) raise_cannot_convert(value, "LinearTransform");
        return value.cast<const Wrapped<F>&>().value;
    } else {
        static_assert(sizeof(F) == 0, "no Python form for this plain field");
    }
}

// A file name held as text, as Python holds one: bytes that are not UTF-8
// become surrogate escapes (os.fsdecode) rather than a decoding error.
template <class F>
py::object path_text_to_python(const F& value) {
    if constexpr (schema::is_optional_v<F>) {
        if (!value) return py::none();
        return path_text_to_python(*value);
    } else {
        static_assert(std::is_same_v<F, std::string>);
        return py::module_::import("os").attr("fsdecode")(py::bytes(value));
    }
}

template <class F>
py::object plain_to_python(const F& value) {
    if constexpr (schema::is_optional_v<F>) {
        if (!value) return py::none();
        return plain_to_python(*value);
    } else if constexpr (std::is_same_v<F, std::string>) {
        return py::str(value);
    } else if constexpr (std::is_same_v<F, bool>) {
        return py::bool_(value);
    } else if constexpr (std::is_floating_point_v<F>) {
        return py::float_(static_cast<double>(value));
    } else if constexpr (std::is_integral_v<F>) {
        return py::int_(value);
    } else if constexpr (std::is_same_v<F, visuals::Color>) {
        return color_to_python(value);
    } else if constexpr (schema::DescribedUnitEnum<F>) {
        return py::cast(EnumObject<F>{value});
    } else {
        return py::cast(Wrapped<F>{value});
    }
}

// ---------------------------------------------------------------------------
// Lists and fixed-length arrays

// The items of any iterable given for a list or array, as Python iterates
// it: a text gives its characters and bytes their values, so that every
// sequence field takes the same values.
py::iterator iterate_items(py::handle value);

std::string element_path(const std::string* path, std::size_t index);

template <class E>
E extract_element(py::handle item, const std::string* path, std::size_t index) {
    if (path == nullptr) return extract<E>(item, nullptr);
    const std::string inner = element_path(path, index);
    return with_path(inner, [&] { return extract<E>(item, &inner); });
}

template <class Vec>
Vec extract_list(py::handle value, const std::string* path) {
    using E = typename Vec::value_type;
    Vec out;
    py::iterator items = with_optional_path(path, [&] { return iterate_items(value); });
    std::size_t index = 0;
    while (true) {
        py::object item;
        with_optional_path(path, [&] {
            if (items != py::iterator::sentinel()) item = py::reinterpret_borrow<py::object>(*items);
        });
        if (!item) break;
        out.push_back(extract_element<E>(item, path, index++));
        with_optional_path(path, [&] { ++items; });
    }
    return out;
}

template <class Array>
inline constexpr std::size_t fixed_length_v = std::tuple_size_v<Array>;
template <class T, std::size_t N>
inline constexpr std::size_t fixed_length_v<Vector<T, N>> = N;

[[noreturn]] void raise_array_length(const std::string* path, std::size_t expected, std::size_t count);

template <class Array>
Array extract_array(py::handle value, const std::string* path) {
    using E = std::remove_cvref_t<decltype(std::declval<Array&>()[0])>;
    constexpr std::size_t N = fixed_length_v<Array>;
    Array out{};
    py::iterator items = with_optional_path(path, [&] { return iterate_items(value); });
    std::size_t count = 0;
    // An endless iterable stops at the first item past the length.
    while (count <= N) {
        py::object item;
        with_optional_path(path, [&] {
            if (items != py::iterator::sentinel()) item = py::reinterpret_borrow<py::object>(*items);
        });
        if (!item) break;
        E element = extract_element<E>(item, path, count);
        if (count < N) out[count] = std::move(element);
        ++count;
        if (count > N) break;
        with_optional_path(path, [&] { ++items; });
    }
    if (count != N) raise_array_length(path, N, count);
    return out;
}

// ---------------------------------------------------------------------------
// Maps and sets

// Walks a dict's own entries in its order: each key must be a str; each value
// goes through `convert(entry, entry path)` and then `insert(name, converted)`.
template <class Convert, class Insert>
void walk_dict(py::handle value, const std::string* path, Convert&& convert, Insert&& insert) {
    if (!PyDict_Check(value.ptr())) with_optional_path(path, [&] { raise_cannot_convert(value, "PyDict"); });
    const Py_ssize_t size = PyDict_Size(value.ptr());
    PyObject* key = nullptr;
    PyObject* entry = nullptr;
    Py_ssize_t position = 0;
    Py_ssize_t visited = 0;
    // A conversion runs Python code (repr(), float conversions) that may change
    // the dict under the walk: the same size with other keys shows as more visits.
    while (PyDict_Next(value.ptr(), &position, &key, &entry)) {
        if (++visited > size) raise(PyExc_RuntimeError, kDictKeysChanged);
        const py::object held_key = py::reinterpret_borrow<py::object>(key);
        const py::object held_entry = py::reinterpret_borrow<py::object>(entry);
        const std::string entry_path = path ? *path + "[" + repr_text(held_key) + "]" : std::string();
        const std::string key_path = entry_path + ".<key>";
        std::string name =
            path ? with_path(key_path, [&] { return extract_string(held_key); }) : extract_string(held_key);
        auto converted = path ? with_path(entry_path, [&] { return convert(held_entry, &entry_path); })
                              : convert(held_entry, nullptr);
        if (PyDict_Size(value.ptr()) != size) raise(PyExc_RuntimeError, kDictChangedSize);
        insert(std::move(name), std::move(converted), entry_path);
    }
}

template <class Map>
Map extract_map(py::handle value, const std::string* path) {
    using V = typename Map::mapped_type;
    Map out;
    walk_dict(
        value, path, [](py::handle entry, const std::string* entry_path) { return extract<V>(entry, entry_path); },
        [&](std::string name, V converted, const std::string&) {
            out.insert_or_assign(std::move(name), std::move(converted));
        });
    return out;
}

// A dict given to a setter, stored as a new dict of new drafts in the order
// the caller gave it (the model's map would sort it by name).
template <class Map>
py::dict map_from_py_set(py::handle value, const std::string& path) {
    using V = typename Map::mapped_type;
    py::dict out;
    walk_dict(
        value, &path,
        [](py::handle entry, const std::string* entry_path) { return into_storage(extract<V>(entry, entry_path)); },
        [&](std::string name, py::object stored, const std::string& entry_path) {
            with_path(entry_path, [&] { out[py::str(name)] = std::move(stored); });
        });
    return out;
}

template <class Set>
Set extract_set(py::handle value, const std::string* path) {
    if (!PySet_Check(value.ptr()) || PyFrozenSet_Check(value.ptr())) {
        with_optional_path(path, [&] { raise_cannot_convert(value, "PySet"); });
    }
    Set out;
    for (py::handle member : value) {
        out.insert(with_optional_path(path, [&] { return extract_string(member); }));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Every kind

template <class F>
F extract(py::handle value, const std::string* path) {
    if constexpr (is_plain_v<F>) {
        return with_optional_path(path, [&] { return extract_plain<F>(value); });
    } else if constexpr (schema::is_optional_v<F>) {
        if (value.is_none()) return std::nullopt;
        return extract<typename F::value_type>(value, path);
    } else if constexpr (is_numeric_field_v<F>) {
        return with_optional_path(path, [&] {
            F out{};
            numeric_from_storage(path ? numeric_from_set<F>(value) : py::reinterpret_borrow<py::object>(value), out);
            return out;
        });
    } else if constexpr (HasDraftClass<F>) {
        return with_optional_path(path, [&] { return Draft<F>::extract(value); });
    } else if constexpr (schema::is_vector_v<F>) {
        return extract_list<F>(value, path);
    } else if constexpr (schema::is_array_v<F>) {
        return extract_array<F>(value, path);
    } else if constexpr (schema::is_map_v<F>) {
        return extract_map<F>(value, path);
    } else if constexpr (schema::is_set_v<F>) {
        return extract_set<F>(value, path);
    } else {
        // The small fixed vectors (a triangle's indices, a texture coordinate).
        return extract_array<F>(value, path);
    }
}

template <class F>
py::object into_storage(const F& value) {
    if constexpr (is_plain_v<F>) {
        return plain_to_python(value);
    } else if constexpr (schema::is_optional_v<F>) {
        if (!value) return py::none();
        return into_storage(*value);
    } else if constexpr (is_numeric_field_v<F>) {
        return numeric_into_storage(value);
    } else if constexpr (HasDraftClass<F>) {
        return Draft<F>::new_object(value);
    } else if constexpr (schema::is_map_v<F>) {
        py::dict out;
        for (const auto& [key, entry] : value) out[py::str(key)] = into_storage(entry);
        return out;
    } else if constexpr (schema::is_set_v<F>) {
        py::set out;
        for (const auto& member : value) out.add(py::str(member));
        return out;
    } else {
        py::list out;
        for (const auto& element : value) out.append(into_storage(element));
        return out;
    }
}

// A value given to a setter as its new stored form, converted through the
// model value so that the draft never keeps the caller's object.
template <class F>
py::object from_py_set(py::handle value, const std::string& path) {
    if constexpr (is_numeric_field_v<F>) {
        return with_path(path, [&] { return numeric_from_set<F>(value); });
    } else if constexpr (schema::is_optional_v<F> && !is_plain_v<F>) {
        if (value.is_none()) return py::none();
        return from_py_set<typename F::value_type>(value, path);
    } else if constexpr (schema::is_map_v<F>) {
        return map_from_py_set<F>(value, path);
    } else {
        F model = extract<F>(value, &path);
        return with_path(path, [&] { return into_storage(model); });
    }
}

// A payload argument checked and normalised as the same field would be when
// stored in a draft and read back; `path` takes a text as a file-system path.
template <class F>
F from_set_type_value(py::handle value, const char* argument, bool path = false);

// The Python type text of a field for property docstrings: "str",
// "list[Link]", "dict[str, Material]", "Optional[float]".
template <class F>
std::string python_type_text() {
    if constexpr (schema::is_optional_v<F>) {
        return "Optional[" + python_type_text<typename F::value_type>() + "]";
    } else if constexpr (std::is_same_v<F, std::string>) {
        return "str";
    } else if constexpr (std::is_same_v<F, bool>) {
        return "bool";
    } else if constexpr (std::is_floating_point_v<F>) {
        return "float";
    } else if constexpr (std::is_integral_v<F>) {
        return "int";
    } else if constexpr (std::is_same_v<F, visuals::Color>) {
        return "list[float]";
    } else if constexpr (is_numeric_field_v<F>) {
        return "numpy.ndarray";
    } else if constexpr (std::is_same_v<F, LinearTransform>) {
        return "LinearTransform";
    } else if constexpr (schema::Described<F>) {
        return std::string(schema::schema_of<F>.name);
    } else if constexpr (schema::is_vector_v<F> || schema::is_array_v<F>) {
        return "list[" + python_type_text<typename F::value_type>() + "]";
    } else if constexpr (schema::is_map_v<F>) {
        return "dict[str, " + python_type_text<typename F::mapped_type>() + "]";
    } else if constexpr (schema::is_set_v<F>) {
        return "set[str]";
    } else {
        return "list";
    }
}

}  // namespace korvane_scene_descriptor::pybindings
