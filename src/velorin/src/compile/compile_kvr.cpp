#include "velorin/compile/compile_kvr.hpp"

#include "korvane_scene_descriptor/multibody/finite_poses.hpp"
#include "velorin/compile/components.hpp"
#include "korvane_scene_descriptor/tools/memory_estimate.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_collision/low/contact_budget.hpp"
#include "velorin_hl/compile/compile.hpp"

namespace velorin::compile {

namespace {

using common_compiler::error::LoadError;
using korvane_scene_descriptor::World;
using velor_utils::error;
using velor_utils::Result;
using velorin_hl::compile::PluginRegistry;

// The estimate of a pile counts the contacts the collision stage keeps.
namespace pile = korvane_scene_descriptor::tools::memory_estimate;
static_assert(pile::kPileContactsPerCollider == velorin_collision::low::kContactsPerCollider);
static_assert(pile::kPileMinContacts == velorin_collision::low::kMinContactBudget);
static_assert(pile::kPileMaxContacts == velorin_collision::low::kMaxContactBudget);

// The checks run in this order and the first failure is reported, so a
// World broken in several ways always names the same fault.
Result<void, LoadError> validate(const World& world) {
    using Check = Result<void> (*)(const World&);
    static constexpr Check kChecks[] = {
        [](const World& w) { return w.check_names(); },
        [](const World& w) { return w.assets.validate(); },
        [](const World& w) { return w.validate_mesh_variant_references(); },
        [](const World& w) { return w.hierarchy.validate(); },
        [](const World& w) { return korvane_scene_descriptor::multibody::finite_poses::check(w.hierarchy); },
        [](const World& w) { return w.validate_contact_pair_references(); },
        [](const World& w) { return w.validate_gaussian_splat_references(); },
    };
    for (const Check check : kChecks) {
        if (auto checked = check(world); !checked) return error(LoadError::compile(std::move(checked.error())));
    }
    return {};
}

// The compiled actuators keep the scene's order with the unsupported ones
// left out, so each scene actuator is matched in one pass.
ActuatorSceneOrder actuator_scene_order(const World& world,
                                        const velorin_actuator::low::model::ApparentActuatorSet& compiled) {
    ActuatorSceneOrder order;
    order.compiled_count = compiled.actuators.size();
    uint64_t next = 0;
    for (const auto& actuator : world.actuators) {
        const bool kept = next < compiled.actuators.size() && compiled.actuators[next].actuator == actuator;
        order.compiled.push_back(kept ? std::optional<uint64_t>(next++) : std::nullopt);
    }
    return order;
}

void append(PluginRegistry& target, PluginRegistry source) {
    while (!source.empty()) target.add(source.take(source.first()));
}

}  // namespace

PluginRegistry compile_step_plugins() { return velorin_hl::compile::default_plugins(); }

Result<velorin_core::model::Model, LoadError> compile_kvr_with(World world, const loader::LoadAsset& assets) {
    // Before anything is read or built: a scene the model and a world of it could not hold.
    namespace estimate = korvane_scene_descriptor::tools::memory_estimate;
    if (const auto too_large = estimate::too_large(estimate::scene_counts(world.hierarchy))) {
        return error(LoadError::compile(*too_large));
    }
    if (auto valid = validate(world); !valid) return error(std::move(valid.error()));
    // Gaussian clouds are never read as asset bytes: their table moves to the splat plug-in.
    auto clouds = std::exchange(world.assets.gaussian_clouds, {});
    if (auto splats = plugins::gaussian_splat::CompileGaussianSplats::validate_references(world.hierarchy, clouds);
        !splats) {
        return error(LoadError::compile(std::move(splats.error())));
    }
    PluginRegistry plugins = creation_plugins(std::move(clouds));

    auto loaded = assets.load_asset(std::exchange(world.assets, {}));
    if (!loaded) {
        const auto failed = velorin_hl::compile::CompileError::with_text(
            velorin_hl::compile::CompileErrorKind::AssetLoading, common_compiler::error::display(loaded.error()));
        return error(LoadError::compile(failed.display()));
    }
    Visuals visuals;
    visuals.visual = world.visual;

    append(plugins, compile_step_plugins());
    auto model = velorin_hl::compile::compile_world(world, std::move(*loaded), std::move(plugins));
    if (!model) return error(LoadError::compile(model.error().display()));
    if (const auto* actuators = model->try_get<velorin_actuator::low::model::ApparentActuatorSet>()) {
        model->add_module(actuator_scene_order(world, *actuators));
    }
    model->add_module(std::move(visuals));
    if (world.source_path) {
        FileInfo info;
        info.path = *world.source_path;
        model->add_module(std::move(info));
    }
    return std::move(*model);
}

Result<velorin_core::model::Model, LoadError> compile_kvr(World world, const std::filesystem::path& asset_directory) {
    return compile_kvr_with(std::move(world), loader::FileAssetLoader(asset_directory));
}

}  // namespace velorin::compile
