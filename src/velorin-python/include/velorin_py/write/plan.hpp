#pragma once
// Write plans and programs: a mapping {name: WriteSource} compiled once
// against a SceneModel into disjoint regions of one float32 row per world
// (two fields writing one channel are refused), and programs that own a
// buffer of those rows with a view per field and scatter it into a SceneData:
// per world an optional reset, the writes in field order, then optional
// forward kinematics.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "velorin/simulator/reset.hpp"
#include "velorin_py/model/scene_model.hpp"
#include "velorin_py/write/sources.hpp"

namespace velorin_py::write {

inline constexpr std::string_view kFieldsNotMapping = "fields must be a mapping of names to WriteSource";
inline constexpr std::string_view kEmptyFieldName = "write field name must not be empty";
inline constexpr std::string_view kNotASource = "write field '{}' must be a WriteSource";
inline constexpr std::string_view kChannelConflict =
    "write channel conflict: fields '{}' and '{}' write the same underlying channel";
inline constexpr std::string_view kPlanForeignData = "WritePlan and SceneData belong to different SceneModel objects";
inline constexpr std::string_view kProgramForeignData =
    "WriteProgram and SceneData belong to different SceneModel objects";
inline constexpr std::string_view kBatchShapeMismatch = "WriteProgram batch shape {} does not match SceneData shape {}";
inline constexpr std::string_view kBufferBorrowed = "write program buffer is currently borrowed";
// {} = the field, the row, the value's position in the row's field, the value.
inline constexpr std::string_view kStateNotFinite = "write field '{}' row {} value {}: {} is not a finite number";

struct WriteField {
    std::string name;
    std::vector<uint64_t> shape;
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct WriteFlags {
    bool reset = false;
    bool reset_overrides = true;
    bool forward_kinematic = false;
};

class WritePlan {
public:
    static WritePlan compile(pybind11::object model, pybind11::handle fields, WriteFlags flags);
    pybind11::object allocate(pybind11::handle data) const;

    std::vector<WriteField> fields;
    std::vector<CompiledWrite> writes;
    pybind11::object model;
    uint64_t total_width = 0;
    WriteFlags flags;
};

class WriteProgram {
public:
    void execute(pybind11::handle data, pybind11::handle env_ids);

    std::vector<CompiledWrite> writes;
    std::vector<WriteField> fields;
    pybind11::list views;
    std::unordered_map<std::string, size_t> positions;
    std::vector<size_t> shape;
    pybind11::object model;
    pybind11::array_t<float> buffer;
    std::shared_ptr<const velorin::simulator::ResetInputs> reset_inputs;
    uint64_t total_width = 0;
    WriteFlags flags;

private:
    // Refuses a state value (positions, velocities, controls) that is not
    // finite; overrides and rotations skip their bad values themselves.
    void check_rows(std::span<const float> values, const std::vector<size_t>* rows, size_t row_count) const;
};

void register_program(pybind11::module_& write);
// velorin.write: the sources, WriteField, WritePlan, WriteProgram.
void register_write(pybind11::module_& write);
// SceneModel.compile_write.
void register_compile_write(pybind11::class_<model::SceneModel, std::shared_ptr<model::SceneModel>>& cls);

}  // namespace velorin_py::write
