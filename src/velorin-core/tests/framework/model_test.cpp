/*
 * Checks a model as a set of modules keyed by type, together with the uid that tells one model
 * state from another. Modules go in one at a time or as a list of boxes, and one can be lent to a
 * callback along with the rest of the model. Copying a model or adding a module gives a new uid,
 * while a refused single add keeps the old one. Two small module types serve as test data.
 */
#include "velorin_core/model/model.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/fatal_text.hpp"
#include "velorin_core/pipeline/constraints/joint_friction.hpp"
#include "velorin_core/pipeline/constraints/joint_limit.hpp"
#include "velorin_core/pipeline/constraints/report_model.hpp"
#include "velorin_core/pipeline/explicit_force/joint_limit.hpp"
#include "velorin_core/pipeline/explicit_force/joint_spring.hpp"
#include "velorin_core/pipeline/implicit_damping_force/joint_damping.hpp"

namespace {

using velorin_core::model::Model;
using velorin_core::model::ModelUid;
namespace constraints = velorin_core::pipeline::constraints;
namespace explicit_force = velorin_core::pipeline::explicit_force;
namespace implicit_damping_force = velorin_core::pipeline::implicit_damping_force;

// The rows value lets a test tell which instance is stored, for example after a refused add or a
// replacement.
struct EqualityModel final : velorin_core::plugin::ModuleImpl<EqualityModel> {
    static constexpr std::string_view kTypePath = "velorin_equality::low::model::EqualityModel";
    int rows = 0;
};
struct TendonModel final : velorin_core::plugin::ModuleImpl<TendonModel> {
    static constexpr std::string_view kTypePath = "velorin_tendon::low::model::TendonModel";
};

using velorin_test::fatal_text;

TEST(Model, DefaultModelHoldsTheBuiltInModules) {
    const Model model;
    // The five are the uid, the report model and the three plug-in sets that this test looks up.
    EXPECT_EQ(model.modules().size(), 5u);
    EXPECT_TRUE(model.contains<ModelUid>());
    EXPECT_FALSE(model.get<constraints::ConstraintsReportModel>().enabled);

    const auto& constraint_plugins = model.get<constraints::ConstraintPluginSet>();
    ASSERT_EQ(constraint_plugins.size(), 2u);
    EXPECT_EQ(constraint_plugins[0].name(), "joint_friction");
    EXPECT_EQ(constraint_plugins[1].name(), "joint_limit");
    // index_of maps a plug-in type to its position, so these checks tie the names above to the
    // types and fix their order in the set.
    EXPECT_EQ(constraint_plugins.index_of<constraints::BuildJointFriction>(), 0u);
    EXPECT_EQ(constraint_plugins.index_of<constraints::BuildJointPosLimitConstraints>(), 1u);

    const auto& explicit_plugins = model.get<explicit_force::ExplicitForcePluginSet>();
    ASSERT_EQ(explicit_plugins.size(), 2u);
    EXPECT_EQ(explicit_plugins.index_of<explicit_force::BuildJointSpringForces>(), 0u);
    EXPECT_EQ(explicit_plugins.index_of<explicit_force::BuildJointPosLimitForces>(), 1u);

    const auto& damping_plugins = model.get<implicit_damping_force::ImplicitDampingForcePluginSet>();
    ASSERT_EQ(damping_plugins.size(), 1u);
    EXPECT_EQ(damping_plugins[0].name(), "joint_damping");
}

TEST(Model, IdsDifferBetweenModelsCopiesAndChanges) {
    const Model a;
    const Model b;
    EXPECT_NE(a.uid(), b.uid());
    // The uid is saved before copying to show that the copy draws a new one and leaves its source
    // alone.
    const uint64_t a_uid = a.uid();
    const Model copy = a;
    EXPECT_NE(copy.uid(), a_uid);
    EXPECT_EQ(a.uid(), a_uid);
    // The copy holds separate plug-in sets.
    EXPECT_NE(&copy.get<constraints::ConstraintPluginSet>()[0], &a.get<constraints::ConstraintPluginSet>()[0]);

    Model changed;
    const uint64_t before = changed.uid();
    changed.add_module(EqualityModel{});
    EXPECT_NE(changed.uid(), before);
}

TEST(Model, SecondModuleOfATypeFails) {
    Model model;
    model.add_module(EqualityModel{}).rows = 3;
    const uint64_t uid = model.uid();
    EXPECT_EQ(fatal_text([&] { model.add_module(EqualityModel{}); }),
              "data already exists velorin_equality::low::model::EqualityModel");
    EXPECT_EQ(model.get<EqualityModel>().rows, 3);
    // Nothing was stored, so the uid must stay too; the 3 above shows that the first module
    // survived.
    EXPECT_EQ(model.uid(), uid);

    std::vector<std::unique_ptr<velorin_core::plugin::Module>> boxed;
    boxed.push_back(std::make_unique<TendonModel>());
    boxed.push_back(std::make_unique<EqualityModel>());
    // The elements are held as the base type, so the message names Module and not EqualityModel as
    // the single add does. The list is not rolled back: the modules ahead of the duplicate stay in
    // the model.
    EXPECT_EQ(fatal_text([&] { model.add_boxed_module(std::move(boxed)); }),
              "data already exists velorin_core::plugin::Module");
    EXPECT_TRUE(model.contains<TendonModel>());  // added before the failing one
}

// A null box is refused before anything is stored or dereferenced.
TEST(Model, NullBoxedComponentsAreRefused) {
    Model model;
    const uint64_t uid = model.uid();
    std::vector<std::unique_ptr<velorin_core::plugin::Module>> boxed;
    boxed.push_back(std::make_unique<TendonModel>());
    // The null comes second on purpose. The whole list is checked for nulls before the first
    // module is stored, so TendonModel must not get in and the uid must not change, unlike with a
    // duplicate, where earlier modules stay.
    boxed.push_back(nullptr);
    EXPECT_EQ(fatal_text([&] { model.add_boxed_module(std::move(boxed)); }), "a null component cannot be stored");
    EXPECT_FALSE(model.contains<TendonModel>());
    EXPECT_EQ(model.uid(), uid);
    EXPECT_EQ(fatal_text([&] { model.modules_mut().replace(nullptr); }), "a null component cannot be stored");
    // An empty pointer of a concrete type is refused with the same text as a plain null.
    EXPECT_EQ(fatal_text([&] { model.modules_mut().insert(std::unique_ptr<TendonModel>()); }),
              "a null component cannot be stored");
}

TEST(Model, ModelWithoutUidDrawsNoIds) {
    Model model = Model::empty();
    // The counter is shared by all models. Reading it before and after shows that neither adding a
    // module nor copying draws an id when the model has no uid to renew.
    const uint64_t next = velorin_core::model::NEXT_MODEL_UID.load();
    model.add_module(EqualityModel{});
    const Model copy = model;
    EXPECT_EQ(velorin_core::model::NEXT_MODEL_UID.load(), next);
    EXPECT_TRUE(copy.contains<EqualityModel>());
    // The uid is itself a module in the set, so asking for it here fails like any other lookup of
    // an absent type.
    EXPECT_EQ(fatal_text([&] { (void)model.uid(); }), R"(Data not found: "velorin_core::model::ModelUid")");
}

TEST(Model, ModuleScopeTakesTheModuleOutAndPutsItBack) {
    Model model;
    EXPECT_EQ(fatal_text([&] { model.module_scope_mut<TendonModel>([](TendonModel&, Model&) {}); }),
              "module of type velorin_tendon::low::model::TendonModel not found in the model");

    model.add_module(EqualityModel{});
    const uint64_t before = model.uid();
    // The callback gets the module and the remaining model as two separate objects, so it can
    // change both at once. While it runs, the model does not contain that type. The callback's
    // result is passed on to the caller.
    const int result = model.module_scope_mut<EqualityModel>([](EqualityModel& equality, Model& rest) {
        EXPECT_FALSE(rest.contains<EqualityModel>());
        rest.add_module(TendonModel{});
        EqualityModel newcomer;
        newcomer.rows = -1;
        // The slot is free during the callback, so this add succeeds instead of failing as a
        // duplicate.
        rest.add_module(newcomer);  // destroyed when the taken module returns
        equality.rows = 7;
        return 42;
    });
    EXPECT_EQ(result, 42);
    // Reading 7 and not -1 shows that the returning module wins over the one added meanwhile.
    EXPECT_EQ(model.get<EqualityModel>().rows, 7);
    EXPECT_TRUE(model.contains<TendonModel>());
    // The callback changed the model, so the uid from before the scope must no longer match.
    EXPECT_NE(model.uid(), before);
}

}  // namespace
