#pragma once
// Model: the compiled simulation model, one module per type.
//
// Every change of the set of modules draws a new model id, so a workspace or a
// world's data can tell whether it was prepared for exactly this model state.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velorin_core/anyset/any_set.hpp"
#include "velorin_core/plugin/module.hpp"
#include "velorin_core/query/query.hpp"

namespace velorin_core::model {

inline constexpr std::string_view kModuleNotFound = "module of type {} not found in the model";
// Modules handed over as owned polymorphic objects are named by their interface.
inline constexpr std::string_view kBoxedModuleTypePath = "velorin_core::plugin::Module";

// The source of model ids; ids only need to be unique, so drawing is relaxed.
inline std::atomic<uint64_t> NEXT_MODEL_UID{1};

inline uint64_t draw_model_uid() { return NEXT_MODEL_UID.fetch_add(1, std::memory_order_relaxed); }

class ModelUid final : public plugin::ModuleImpl<ModelUid> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::model::ModelUid";
    explicit ModelUid(uint64_t value = 0) : value(value) {}
    uint64_t value;
};

namespace detail {
[[noreturn]] void module_not_found(std::string_view type_path);
}  // namespace detail

class Model {
public:
    // The default model: its id, the three plug-in sets with the built-in
    // joint plug-ins, and the constraint-report switch (off).
    Model();
    // A model without any module (and so without an id).
    static Model empty();

    // A deep copy with a new id; the source keeps its id.
    Model(const Model& other);
    Model& operator=(const Model& other);
    Model(Model&&) noexcept = default;
    Model& operator=(Model&&) noexcept = default;

    const anyset::AnySet<plugin::Module>& modules() const { return modules_; }
    // Changes in place keep the id; adding or removing modules goes through the operations below.
    anyset::AnySet<plugin::Module>& modules_mut() { return modules_; }

    // The current id; fatal "Data not found: {}" without a ModelUid.
    uint64_t uid() const { return modules_.get<ModelUid>().value; }

    template <class M>
    M& add_module(M module) {
        M& stored = modules_.insert(std::move(module));
        refresh_uid();
        return stored;
    }

    void add_boxed_module(std::vector<std::unique_ptr<plugin::Module>> modules);

    // Runs op(M&, Model&) with M taken out of the model, then puts M back
    // (replacing any M that op added) and refreshes the id.
    template <class M, class Op>
    decltype(auto) module_scope_mut(Op&& op) {
        std::unique_ptr<plugin::Module> taken = modules_.remove(anyset::type_key_of<M>());
        if (taken == nullptr) detail::module_not_found(M::kTypePath);
        if (taken->type_key() != anyset::type_key_of<M>()) anyset::detail::downcast_failed();
        M& module = static_cast<M&>(*taken);
        if constexpr (std::is_void_v<std::invoke_result_t<Op, M&, Model&>>) {
            op(module, *this);
            modules_.replace(std::move(taken));
            refresh_uid();
        } else {
            auto result = op(module, *this);
            modules_.replace(std::move(taken));
            refresh_uid();
            return result;
        }
    }

    template <class T>
    bool contains() const {
        return modules_.contains<T>();
    }
    template <class T>
    const T& get() const {
        return modules_.get<T>();
    }
    template <class T>
    T& get_mut() {
        return modules_.get_mut<T>();
    }
    template <class T>
    const T* try_get() const {
        return modules_.try_get<T>();
    }
    template <class T>
    T* try_get_mut() {
        return modules_.try_get_mut<T>();
    }
    template <class... Q>
    decltype(auto) query() const {
        return query::query<Q...>(modules_);
    }
    template <class... Q>
    decltype(auto) query_mut() {
        return query::query<Q...>(modules_);
    }

private:
    struct EmptyTag {};
    explicit Model(EmptyTag) {}

    // Draws a new id into the ModelUid, if the model has one.
    void refresh_uid();

    anyset::AnySet<plugin::Module> modules_;
};

}  // namespace velorin_core::model
