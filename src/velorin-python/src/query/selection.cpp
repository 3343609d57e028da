/*
 * Turns the names, indices and pairs a Python caller passes into checked Python objects, and later
 * into plain element numbers once a model is at hand. The extract functions judge only the form of
 * a value and throw Python exceptions. element_kind then supplies a count and a name lookup for
 * one kind of element, and resolve_item and resolve_selection use them to return numbers or a
 * CompileError value, which raise turns into the matching Python exception. Env ids take a
 * separate path: parse_env_ids reads them as int64, and resolve_env_ids checks them against the
 * scene data, sorts them and drops duplicates.
 */
#include "velorin_py/query/selection.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <climits>

#include "velorin_actuator/low/model.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/scene_model.hpp"
#include "velorin_sensors/model/apparent.hpp"
#include "velorin_sites/model/site.hpp"

namespace py = pybind11;

namespace velorin_py::query {

namespace {

// An int or what converts to one by __index__ (NumPy integer scalars, 0-d
// integer arrays), not a bool. An array of several elements has __index__ too,
// but it fails: such an item is no index.
bool is_int(py::handle item) {
    if (!PyIndex_Check(item.ptr()) || PyBool_Check(item.ptr())) return false;
    PyObject* index = PyNumber_Index(item.ptr());
    if (index == nullptr) {
        // The failed conversion leaves a Python exception pending; it is cleared because the
        // answer here is just false, and a leftover error would surface in some later, unrelated
        // call.
        PyErr_Clear();
        return false;
    }
    Py_DECREF(index);
    return true;
}
bool is_str(py::handle item) { return PyUnicode_Check(item.ptr()); }

// The items of an iterable, or none when it cannot be iterated.
std::optional<std::vector<py::object>> items_of(py::handle value) {
    PyObject* iterator = PyObject_GetIter(value.ptr());
    if (iterator == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    // Owning the iterator here releases it on every way out, including the throw below.
    auto held = py::reinterpret_steal<py::object>(iterator);
    std::vector<py::object> items;
    while (PyObject* item = PyIter_Next(iterator)) items.push_back(py::reinterpret_steal<py::object>(item));
    // PyIter_Next returns null both at the end and when the iteration raised, so only this check
    // tells a complete list from one cut short.
    if (PyErr_Occurred()) throw py::error_already_set();
    return items;
}

template <class Map>
std::function<std::optional<uint64_t>(const std::string&)> lookup_in(const Map* names) {
    // The closure keeps the map's address, not a copy, so the lookup may be used only while the
    // model that owns the map is alive and unmoved. A null map finds no name.
    return [names](const std::string& name) -> std::optional<uint64_t> {
        if (names == nullptr) return std::nullopt;
        const auto found = names->find(name);
        if (found == names->end()) return std::nullopt;
        return found->second;
    };
}

}  // namespace

CompileError type_error(std::string text) { return {CompileError::Type::TypeError, std::move(text)}; }
CompileError value_error(std::string text) { return {CompileError::Type::ValueError, std::move(text)}; }

void raise(const CompileError& error) {
    if (error.type == CompileError::Type::TypeError) throw py::type_error(error.text);
    throw py::value_error(error.text);
}

// Returns None or a new list holding only strings or only Python ints. resolve_selection relies on
// that, since it treats whatever is not None as a list without testing it. Whether a name or index
// exists is not decided here, as no model is known yet.
py::object extract_selection(py::handle selection) {
    if (selection.is_none()) return py::none();
    PyObject* raw = selection.ptr();
    const std::string refused = fmt::format(fmt::runtime(kBadSelection), convert::type_name(selection));
    // An array also converts to an int when it holds one element: its form decides first.
    if (py::isinstance<py::array>(selection)) {
        auto array = py::reinterpret_borrow<py::array>(selection);
        const char kind = array.dtype().kind();
        if (array.ndim() == 0) throw py::type_error(std::string(kBareSelection));
        // tolist gives Python ints at once. Arrays of another shape or dtype fall through to the
        // item tests below, so a float array is refused there because its items are no indices.
        if (array.ndim() == 1 && (kind == 'i' || kind == 'u')) return py::list(array.attr("tolist")());
    } else if (PyBool_Check(raw) || PyUnicode_Check(raw) || PyIndex_Check(raw)) {
        // A lone 3 or "torso" is refused instead of being read as a selection of one; a string
        // would otherwise pass as a sequence of its characters.
        throw py::type_error(std::string(kBareSelection));
    }
    // Bytes are a sequence of ints, so b"ab" would select 97 and 98 if it were let through. Sets
    // and generators are no sequences and are refused here too.
    if (PyDict_Check(raw) || PyBytes_Check(raw) || !PySequence_Check(raw)) throw py::type_error(refused);
    const auto items = items_of(selection);
    if (!items) throw py::type_error(refused);
    py::list names_or_indices;
    // all_of holds for no items, so an empty sequence leaves here as an empty list, which selects
    // nothing, unlike None.
    if (std::all_of(items->begin(), items->end(), is_str)) {
        for (const py::object& item : *items) names_or_indices.append(item);
        return names_or_indices;
    }
    if (!std::all_of(items->begin(), items->end(), is_int)) throw py::type_error(refused);
    // PyNumber_Index returns a new reference to a Python int, so NumPy scalars do not stay in the
    // stored list.
    for (const py::object& item : *items)
        names_or_indices.append(py::reinterpret_steal<py::object>(PyNumber_Index(item.ptr())));
    return names_or_indices;
}

// Hands back the caller's own object unchanged; resolve_item converts it when the query is
// compiled.
py::object extract_body(py::handle body) {
    if (is_str(body) || is_int(body)) return py::reinterpret_borrow<py::object>(body);
    throw py::type_error(fmt::format(fmt::runtime(kBadBody), convert::type_name(body)));
}

// Yields a list of two-item tuples, the layout compile_source unpacks without checking. Any
// iterable will do, generators included, because it is walked just once.
py::list extract_pairs(py::handle pairs) {
    if (is_str(pairs) || PyBytes_Check(pairs.ptr())) throw py::type_error(std::string(kPairsNotSequence));
    const auto items = items_of(pairs);
    if (!items) throw py::type_error(std::string(kPairsNotSequence));
    py::list parsed;
    for (const py::object& item : *items) {
        // A string must be caught before it is iterated: "ab" has two characters and would pass as
        // the pair "a", "b".
        const auto endpoints = is_str(item) ? std::nullopt : items_of(item);
        if (!endpoints || endpoints->size() != 2) throw py::type_error(std::string(kPairNotTwo));
        const py::object& first = (*endpoints)[0];
        const py::object& second = (*endpoints)[1];
        if (!(is_str(first) || is_int(first)) || !(is_str(second) || is_int(second)))
            throw py::type_error(std::string(kPairEndpointType));
        if (is_str(first) != is_str(second)) throw py::type_error(std::string(kPairEndpointsMixed));
        parsed.append(py::make_tuple(first, second));
    }
    return parsed;
}

// The result points into the model, so it must not outlive it. When the model lacks the part that
// holds a kind, the count is 0 and no name is found, so every index or name is refused later with
// an ordinary error.
ElementKind element_kind(const velorin_core::model::Model& model, std::string_view word) {
    const auto* apparent = model.try_get<velorin_hl::model::apparent::ApparentModel>();
    auto count = [&](auto member) -> uint64_t { return apparent == nullptr ? 0 : (apparent->*member).size(); };
    auto names = [&](auto member) { return lookup_in(apparent == nullptr ? nullptr : &(apparent->*member)); };
    using velorin_hl::model::apparent::ApparentModel;
    if (word == "link") return {word, count(&ApparentModel::links), names(&ApparentModel::link_by_name)};
    if (word == "geom") return {word, count(&ApparentModel::geometries), names(&ApparentModel::geometry_by_name)};
    if (word == "joint") return {word, count(&ApparentModel::joints), names(&ApparentModel::joint_by_name)};
    if (word == "body") return {word, count(&ApparentModel::bodies), names(&ApparentModel::body_by_name)};
    if (word == "site") {
        const auto* sites = model.try_get<velorin_sites::model::SiteModel>();
        return {word, sites == nullptr ? 0 : sites->sites.size(),
                lookup_in(sites == nullptr ? nullptr : &sites->names)};
    }
    if (word == "actuator") {
        const auto* set = model.try_get<velorin_actuator::low::model::ApparentActuatorSet>();
        return {word, set == nullptr ? 0 : set->actuators.size(), lookup_in(set == nullptr ? nullptr : &set->names)};
    }
    if (word == "sensor") {
        const auto* sensors = model.try_get<velorin_sensors::model::ApparentSensorModel>();
        // Sensors are looked up through the model's own find and not through a name map, hence a
        // closure of its own in place of lookup_in.
        return {word, sensors == nullptr ? 0 : sensors->sensors.size(),
                [sensors](const std::string& name) -> std::optional<uint64_t> {
                    if (sensors == nullptr) return std::nullopt;
                    const auto found = sensors->find(name);
                    return found ? std::optional<uint64_t>(*found) : std::nullopt;
                }};
    }
    velor_utils::fatal(fmt::format("unknown element kind {}", word));
}

CompileResult<uint64_t> resolve_item(const ElementKind& kind, py::handle item) {
    if (is_str(item)) {
        const std::string name = convert::to_string(item, "selection");
        if (const auto found = kind.find(name)) return *found;
        return velor_utils::error(value_error(fmt::format(fmt::runtime(kNameNotFound), kind.word, name)));
    }
    if (!is_int(item)) return velor_utils::error(type_error(std::string(kMixedItems)));
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(item.ptr()));
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // A number too large for long long comes back as -1 with overflow set, so the sign of value
    // counts only when overflow is 0. For 2**70 overflow is 1 and the next test reports it as out
    // of range; for -2**70 it is -1 and the index is negative. The messages print the Python int,
    // since value may not hold the number.
    if (overflow < 0 || (overflow == 0 && value < 0))
        return velor_utils::error(value_error(fmt::format(fmt::runtime(kNegativeIndex), std::string(py::str(index)))));
    // The cast is reached only with a value of 0 or more. With a count of 5, index 4 passes and 5
    // is refused.
    if (overflow > 0 || static_cast<uint64_t>(value) >= kind.count)
        return velor_utils::error(value_error(fmt::format(fmt::runtime(kIndexOutOfRange), kind.word,
                                                          std::string(py::str(index)), kind.word, kind.count)));
    return static_cast<uint64_t>(value);
}

// Keeps the caller's order and repeats: [2, 0, 2] gives 2, 0, 2. None expands to 0 up to count -
// 1. The first item that fails ends the work, and its error is the result.
CompileResult<std::vector<uint64_t>> resolve_selection(const ElementKind& kind, py::handle selection) {
    std::vector<uint64_t> indices;
    if (selection.is_none()) {
        for (uint64_t i = 0; i < kind.count; ++i) indices.push_back(i);
        return indices;
    }
    for (py::handle item : py::reinterpret_borrow<py::list>(selection)) {
        auto index = resolve_item(kind, item);
        if (!index) return velor_utils::error(std::move(index.error()));
        indices.push_back(*index);
    }
    return indices;
}

// None gives nullopt, which stays distinct from the empty vector an empty list gives.
std::optional<std::vector<int64_t>> parse_env_ids(py::handle env_ids) {
    if (env_ids.is_none()) return std::nullopt;
    // The code after each call counts on refuse not returning: items, for one, is dereferenced
    // right after its null test.
    auto refuse = [&] {
        convert::throw_argument_error(
            "env_ids", fmt::format(fmt::runtime(convert::kCantExtract), convert::type_name(env_ids), "PyArray<i64>"));
    };
    PyObject* raw = env_ids.ptr();
    std::vector<int64_t> ids;
    if (py::isinstance<py::array>(env_ids)) {
        auto array = py::reinterpret_borrow<py::array>(env_ids);
        const char kind = array.dtype().kind();
        if (array.ndim() != 1 || (kind != 'i' && kind != 'u')) refuse();
        for (py::handle id : py::list(array.attr("tolist")())) ids.push_back(convert::to_signed(id, "env_ids"));
        return ids;
    }
    if (PyUnicode_Check(raw) || PyBytes_Check(raw) || PyDict_Check(raw) || !PySequence_Check(raw)) refuse();
    const auto items = items_of(env_ids);
    if (!items) refuse();
    for (const py::object& item : *items) {
        if (!is_int(item)) refuse();
        ids.push_back(convert::to_signed(item, "env_ids"));
    }
    return ids;
}

std::vector<size_t> resolve_env_ids(const data::SceneData& data, std::span<const int64_t> ids) {
    if (!data.batched()) throw py::value_error(std::string(kEnvIdsUnbatched));
    const size_t count = data.selected_count();
    std::vector<size_t> rows;
    rows.reserve(ids.size());
    for (int64_t id : ids) {
        // Tested before the cast below, which would turn -1 into a huge unsigned number and report
        // it as out of range instead of negative.
        if (id < 0) throw py::value_error(fmt::format(fmt::runtime(kEnvIdNegative), id));
        if (static_cast<uint64_t>(id) >= count)
            throw py::value_error(fmt::format(fmt::runtime(kEnvIdOutOfRange), id, count));
        rows.push_back(static_cast<size_t>(id));
    }
    // std::unique drops only neighbouring repeats, so the sort has to come first. Ids [3, 1, 3]
    // become rows [1, 3]; the caller's order is not kept.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The product starts at 1, so an empty shape counts as one value, {4, 3} as 12, and a zero
// dimension makes the whole size 0.
uint64_t shape_size(std::span<const uint64_t> shape) {
    uint64_t size = 1;
    for (uint64_t dimension : shape) size *= dimension;
    return size;
}

}  // namespace velorin_py::query
