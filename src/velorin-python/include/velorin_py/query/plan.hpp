#pragma once
// Query plans and programs: a mapping {name: QuerySource} compiled once
// against a SceneModel into one float32 row per world (identical sources
// share one region), and programs that own a buffer of those rows with a
// zero-copy view per field and fill it from a SceneData in one call.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "velorin_py/model/scene_model.hpp"
#include "velorin_py/query/sources.hpp"

namespace velorin_py::query {

inline constexpr std::string_view kFieldsNotMapping = "fields must be a mapping of names to QuerySource";
inline constexpr std::string_view kEmptyFieldName = "query field name must not be empty";
inline constexpr std::string_view kNotASource = "query field '{}' must be a QuerySource";
inline constexpr std::string_view kPlanForeignData = "QueryPlan and SceneData belong to different SceneModel objects";
inline constexpr std::string_view kProgramForeignData =
    "QueryProgram and SceneData belong to different SceneModel objects";
inline constexpr std::string_view kContactReportOff =
    "query requires contact force report; enable it via `model.reports.contact_forces = True` and step the "
    "simulation before execution";
inline constexpr std::string_view kBatchShapeMismatch = "QueryProgram batch shape {} does not match SceneData shape {}";

struct QueryField {
    std::string name;
    std::vector<uint64_t> shape;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t index = 0;  // of its canonical entry
};

class QueryPlan {
public:
    static QueryPlan compile(pybind11::object model, pybind11::handle fields);
    pybind11::object allocate(pybind11::handle data) const;

    std::vector<QueryField> fields;
    std::vector<CanonicalQuery> table;
    pybind11::object model;
    uint64_t total_width = 0;
    bool needs_contact_forces = false;
};

class QueryProgram {
public:
    QueryProgram& execute(pybind11::handle data, pybind11::handle env_ids);

    std::vector<QueryField> fields;
    pybind11::list views;
    std::unordered_map<std::string, size_t> positions;
    std::vector<CanonicalQuery> table;
    pybind11::object model;
    std::vector<size_t> shape;
    uint64_t total_width = 0;
    pybind11::array_t<float> buffer;
    bool needs_contact_forces = false;
};

// A buffer of shape (*batch, width) owning its zeroed memory, and one view
// per (offset, size, shape) reshaped to (*batch, *shape).
pybind11::array_t<float> zeroed_buffer(const std::vector<size_t>& batch, uint64_t width);
pybind11::object field_view(const pybind11::array_t<float>& buffer, const std::vector<size_t>& batch, uint64_t offset,
                            uint64_t size, const std::vector<uint64_t>& shape);
// One (name, value) item of a mapping; TypeError unless a pair with a str name.
std::pair<std::string, pybind11::object> field_item(pybind11::handle item);
// The mapping's items, or the TypeError `not_mapping`.
pybind11::list mapping_items(pybind11::handle fields, std::string_view not_mapping);

// velorin.query: the sources, QueryField, QueryPlan, QueryProgram.
void register_query(pybind11::module_& query);
void register_program(pybind11::module_& query);
// SceneModel.compile_query.
void register_compile_query(pybind11::class_<model::SceneModel, std::shared_ptr<model::SceneModel>>& cls);

}  // namespace velorin_py::query
