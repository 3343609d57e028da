/*
 * Keeps a model's modules together with an id that changes whenever its content is copied in or
 * extended here. Workspaces compare that id to decide whether their prepared data still fits.
 */
#include "velorin_core/model/model.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace velorin_core::model {

namespace detail {
void module_not_found(std::string_view type_path) { velor_utils::fatal(fmt::format(kModuleNotFound, type_path)); }
}  // namespace detail

Model Model::empty() { return Model(EmptyTag{}); }

Model::Model(const Model& other) : modules_(other.modules_) { refresh_uid(); }

// Self-assignment keeps the id, as the content has not changed.
Model& Model::operator=(const Model& other) {
    if (this != &other) {
        modules_ = other.modules_;
        refresh_uid();
    }
    return *this;
}

void Model::add_boxed_module(std::vector<std::unique_ptr<plugin::Module>> modules) {
    // Checked as a whole first: a null entry leaves the model unchanged.
    for (const std::unique_ptr<plugin::Module>& module : modules) {
        if (module == nullptr) anyset::detail::null_component();
    }
    for (std::unique_ptr<plugin::Module>& module : modules) {
        if (modules_.contains(module->type_key())) anyset::detail::data_already_exists(kBoxedModuleTypePath);
        modules_.replace(std::move(module));
        // Renewed after each module, so the id does not outlive the content it stood for.
        refresh_uid();
    }
}

// Without a ModelUid module there is nothing to renew, and the call does nothing.
void Model::refresh_uid() {
    if (ModelUid* uid = modules_.try_get_mut<ModelUid>()) uid->value = draw_model_uid();
}

}  // namespace velorin_core::model
