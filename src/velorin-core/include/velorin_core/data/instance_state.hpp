#pragma once
// InstanceState: one world's data, a set of per-world data components keyed
// by type. The model stays shared and immutable; everything a step changes
// lives here.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "velorin_core/data/any_data.hpp"
#include "velorin_core/data/component_set.hpp"

namespace velorin_core::model {
class Model;
}  // namespace velorin_core::model

namespace velorin_core::data {

inline constexpr std::string_view kDofPosLength = "expected {} dof pos values, got {}";
inline constexpr std::string_view kDofPosNotFinite = "dof_pos[{}] is {}, not a finite number";

class InstanceState : public ComponentSet<AnyData> {
public:
    using ComponentSet<AnyData>::insert;
    template <class T>
    T& insert(T value) {
        return components.insert(std::move(value));
    }
    void replace(std::unique_ptr<AnyData> value) { components.replace(std::move(value)); }

    // The validated position setter: checks the length, every ball
    // quaternion and that every value is finite, and writes nothing on
    // failure. check_dof_pos is the check alone.
    std::optional<std::string> set_dof_pos(const model::Model& model, std::span<const float> values);
    static std::optional<std::string> check_dof_pos(const model::Model& model, std::span<const float> values);

    // Loads the lines a step reads and writes here into the caches: every component's object,
    // then the lists each names. A world of a large batch comes from memory; loaded together,
    // its misses overlap, where each stage would otherwise wait for its own. Changes no value.
    void load_for_step() const;

    // The id of the model this data was built for (LowDataBuilder sets it);
    // stepping it with another model is refused. Absent for hand-made data.
    std::optional<uint64_t> model_uid;
};

}  // namespace velorin_core::data
