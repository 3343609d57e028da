/*
 * Checks how view types are registered, offered as Add Panel entries and turned into entities, and
 * how the viewport computes its rectangles. Many tests start from an EditorHarness, whose app
 * already holds a viewport, a painted view and a log view, and then add to that state or collide
 * with it. Registration conflicts stop with a fatal error whose text is compared, while
 * materialize_view returns its error, so its failures are followed by checks that nothing was
 * spawned. Bare worlds serve where a registry has to be absent or only partly filled.
 */
#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "support/fatal_text.hpp"

namespace korvane_editor {
namespace {

using testing::EditorHarness;
using velorin_test::fatal_text;
using view::materialize_view;
using view::ViewEntities;

TEST(ViewRegistry, SecondViewportRegistrationStopsBeforeItsAddPanelEntry) {
    EditorHarness editor;
    // The count is taken before the attempt because the view registry must refuse the duplicate
    // before the view can add an entry of its own. The error text also shows which of the two
    // registries refused.
    const size_t entries = editor.world().resource<add_panel::AddPanelRegistry>()->items.size();
    EXPECT_EQ(fatal_text([&] { view::register_view<viewport::Viewport>(editor.app); }),
              "failed to register View: View identity `builtin::viewport` is already registered");
    EXPECT_EQ(editor.world().resource<add_panel::AddPanelRegistry>()->items.size(), entries);
}

// Shares the title "Painted" with the harness's PaintedView but has its own identity, which is
// what the registries compare. Its Add Panel entry comes from on_register, so registering the view
// is enough to list it; draw stays empty because these tests look at registration alone.
struct OtherPainted final : view::View {
    static constexpr std::string_view kIdentity = "test::other_painted";
    static constexpr std::string_view kTitle = "Painted";
    void on_register(velor_app::App& app) override {
        add_panel::register_add_panel<OtherPainted>(app, "Painted", false);
    }
    void draw(const Rect&, view::ViewDrawContext&) override {}
};

TEST(ViewRegistry, TwoTypesWithOneTitleBothRegister) {
    EditorHarness editor;
    view::register_view<OtherPainted>(editor.app);
    EXPECT_TRUE(editor.world().resource<view::ViewRegistry>()->contains("test::other_painted"));
    const auto& items = editor.world().resource<add_panel::AddPanelRegistry>()->items;
    std::vector<std::string> labels;
    for (const auto& item : items) labels.push_back(item.label);
    // Entries keep the order of registration: three from the harness, then the new one. Equal
    // labels are allowed, so a label cannot serve as a key to find an entry.
    EXPECT_EQ(labels, (std::vector<std::string>{"Viewport", "Painted", "Log", "Painted"}));
    EXPECT_TRUE(items[0].allow_multiple);
    EXPECT_FALSE(items[2].allow_multiple);
}

TEST(AddPanelRegistry, DuplicateIdentityStopsWithItsText) {
    EditorHarness editor;
    // LogLikeView is listed by the harness already. The new label "Other" makes no difference,
    // since the identity decides what counts as a duplicate.
    EXPECT_EQ(fatal_text([&] { add_panel::register_add_panel<testing::LogLikeView>(editor.app, "Other", false); }),
              "failed to register Add Panel item: Add Panel item `test::log` is registered");
}

// A view standing in for another takes its entry's place: one entry of the
// title, opening the stand-in; with nothing to replace it is appended.
TEST(AddPanelRegistry, AReplacingEntryTakesThePlaceOfTheOneItReplaces) {
    EditorHarness editor;
    add_panel::replace_add_panel<OtherPainted>(editor.app, testing::PaintedView::kIdentity, "Painted", false);
    const auto& items = editor.world().resource<add_panel::AddPanelRegistry>()->items;
    // Identities are compared here because the label is "Painted" before and after the replacement
    // and would not show it.
    std::vector<std::string> identities;
    for (const auto& item : items) identities.emplace_back(item.identity.text());
    EXPECT_EQ(identities, (std::vector<std::string>{"builtin::viewport", "test::other_painted", "test::log"}));
    // The factory has to change together with the identity, or the entry would still open the view
    // it replaced.
    EXPECT_EQ(items[1].factory().declaration()->identity.text(), "test::other_painted");
    EXPECT_FALSE(items[1].allow_multiple);
    // Replacing does not get round the uniqueness rule: `test::log` belongs to an entry other than
    // the viewport's, which is the one to be replaced, so the call stops.
    EXPECT_EQ(fatal_text([&] {
                  add_panel::replace_add_panel<testing::LogLikeView>(editor.app, "builtin::viewport", "Log", false);
              }),
              "failed to register Add Panel item: Add Panel item `test::log` is registered");

    // A second harness is used because the first already lists `test::other_painted`, and adding
    // it again would be a duplicate.
    EditorHarness plain;
    add_panel::replace_add_panel<OtherPainted>(plain.app, "nobody::x", "Painted", false);
    EXPECT_EQ(plain.world().resource<add_panel::AddPanelRegistry>()->items.back().identity.text(),
              "test::other_painted");
}

TEST(AddPanelRegistry, FactoryCallsGiveNewIds) {
    EditorHarness editor;
    const auto& item = editor.world().resource<add_panel::AddPanelRegistry>()->items.front();
    const view::ViewerLayout a = item.factory(), b = item.factory();
    // Panels opened from one entry need ids of their own: with a shared id, materialize_view would
    // refuse the second one as already bound.
    EXPECT_NE(a.declaration()->id, b.declaration()->id);
    EXPECT_EQ(a.declaration()->title, b.declaration()->title);
}

TEST(MaterializeView, UnknownIdentityLeavesTheWorldUnchanged) {
    const view::ViewDeclaration d{"X", view::ViewIdentity::borrowed("nobody::x"), view::ViewId::next(), {}};
    {
        // A missing registry and a registry without the identity give the same error text, so
        // callers need not tell them apart.
        velor_app::World world;  // no registry at all
        ViewEntities entities;
        auto r = materialize_view(d, world, entities);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "View identity `nobody::x` is not registered");
        EXPECT_EQ(world.entity_count(), 0u);
    }
    EditorHarness editor;
    const size_t before = editor.world().entity_count();
    ViewEntities entities;
    auto r = materialize_view(d, editor.world(), entities);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "View identity `nobody::x` is not registered");
    EXPECT_EQ(editor.world().entity_count(), before);
    // A binding left behind by the failure would make a later attempt with this ViewId fail as
    // already bound.
    EXPECT_TRUE(entities.empty());
}

TEST(MaterializeView, SecondCallIsAlreadyMaterializedUntilTheEntityDies) {
    EditorHarness editor;
    const view::ViewerLayout leaf = testing::log_leaf();
    const view::ViewDeclaration& d = *leaf.declaration();
    ViewEntities entities;
    auto first = materialize_view(d, editor.world(), entities);
    ASSERT_TRUE(first);
    // The same declaration carries the same ViewId, and the entity bound to it is still alive, so
    // the call fails and names that entity.
    auto second = materialize_view(d, editor.world(), entities);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(),
              fmt::format("ViewId `{}` is already bound to {}", d.id.value(), view::entity_text(*first)));
    // Despawning goes through the world and does not touch `entities`, which still maps the id to
    // the dead entity. materialize_view therefore has to check that a bound entity is alive, and
    // to overwrite the binding if it is not.
    editor.world().despawn(*first);
    auto third = materialize_view(d, editor.world(), entities);
    ASSERT_TRUE(third);
    EXPECT_NE(*third, *first);
    EXPECT_EQ(entities.at(d.id), *third);
}

TEST(MaterializeView, ComponentOfAnUnregisteredTypeSpawnsNothing) {
    // The viewport's components are unknown until the viewport registers them.
    velor_app::World world;
    // The view is put into the registry by hand instead of through register_view, so its component
    // types stay unknown to the TypeRegistry.
    world.init_resource<view::ViewRegistry>().insert(view::ViewIdentity::borrowed("builtin::viewport"),
                                                     std::make_shared<viewport::Viewport>());
    // ViewVisibility is made known so that it cannot be the component the error names.
    world.init_resource<view::TypeRegistry>().register_component<view::ViewVisibility>();
    // One faulty component, so that the reported one is known.
    view::ViewDeclaration d{"Viewport", view::ViewIdentity::borrowed("builtin::viewport"), view::ViewId::next(), {}};
    d.components.insert(viewport::ViewportState{});
    ViewEntities entities;
    auto r = materialize_view(d, world, entities);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "View Component `korvane_editor::viewport::ViewportState` is not registered");
    EXPECT_EQ(world.entity_count(), 0u);

    // Now the type is known, but a plain registration is not enough to put the component on an
    // entity, so a different error is returned. It would read "already bound" if the failed call
    // before had left a binding for `d`.
    world.resource_mut<view::TypeRegistry>()->register_plain<viewport::ViewportState>();
    auto plain = materialize_view(d, world, entities);
    ASSERT_FALSE(plain);
    EXPECT_NE(plain.error().text().find("does not provide"), std::string::npos);
}

TEST(MaterializeView, VisibilityDefaultsToShownAndKeepsAnExplicitFalse) {
    EditorHarness editor;
    ViewEntities entities;
    const view::ViewerLayout shown = testing::viewport_leaf();
    auto a = materialize_view(*shown.declaration(), editor.world(), entities);
    ASSERT_TRUE(a);
    EXPECT_TRUE(editor.world().get<view::ViewVisibility>(*a)->visible);
    EXPECT_TRUE(editor.world().has<viewport::ViewportState>(*a));
    EXPECT_TRUE(editor.world().get<viewport::ViewportImageScale>(*a)->fit_to_size);

    auto builder = viewport::Viewport::builder();
    // An explicit value has to survive: the default of true may fill in a missing ViewVisibility
    // but not overwrite one that the declaration brings.
    builder.components.insert(view::ViewVisibility{false});
    auto b = materialize_view(std::move(builder).declaration(), editor.world(), entities);
    ASSERT_TRUE(b);
    EXPECT_FALSE(editor.world().get<view::ViewVisibility>(*b)->visible);
}

TEST(Viewport, BuilderCameraBindsDirectly) {
    velor_app::World world;
    const velor_app::Entity camera = world.spawn();
    auto builder = viewport::with_camera(viewport::Viewport::builder(), camera);
    const auto* binding = builder.components.get<viewport::ViewportCameraBinding>();
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->camera(), camera);
    EXPECT_EQ(builder.components.size(), 4u);
    // A builder without a camera still has the binding component; its camera() is empty. Code that
    // looks for a camera must test that value, not the presence of the component.
    EXPECT_FALSE(viewport::Viewport::builder().components.get<viewport::ViewportCameraBinding>()->camera());
}

TEST(ViewportFrame, LogicalToPhysicalKnownAnswers) {
    render_toolkit::Window window;
    window.physical_width = window.physical_height = 1000;
    window.scale_factor = 2.0f;
    auto frame = [](Rect r) { return viewport::ViewportFrame{velor_app::Entity{}, r, 0}; };
    const auto v = frame({10.2f, 20.7f, 110.5f, 70.1f}).logical_to_physical(window);
    ASSERT_TRUE(v);
    // At scale 2 the corners are (20.4, 41.4) and (221.0, 140.2). The near corner is rounded down
    // to (20, 41) and the far one up to (221, 141), which gives 221 - 20 = 201 by 141 - 41 = 100.
    // Rounding to nearest would give a height of 99 and cut off a partly covered row.
    EXPECT_EQ(*v, (viewport::CameraViewport{20, 41, 201, 100, 0.0f, 1.0f}));
    EXPECT_FALSE(frame({10, 10, 10, 50}).logical_to_physical(window));    // empty
    EXPECT_FALSE(frame({50, 50, 10, 10}).logical_to_physical(window));    // inverted
    EXPECT_FALSE(frame({-90, 10, -10, 50}).logical_to_physical(window));  // wholly left
    EXPECT_FALSE(frame({10, -90, 50, -10}).logical_to_physical(window));  // wholly above
    window.scale_factor_override = 1.0f;
    EXPECT_EQ(frame({0, 0, 2000, 10}).logical_to_physical(window)->width, 1000u);  // clamped, override wins
}

TEST(ViewportFrame, FitCameraViewportAspectKnownAnswers) {
    const viewport::CameraViewport full{0, 0, 1920, 1080, 0.0f, 1.0f};
    // The largest rectangle of the wanted aspect is centred in the full one. For 1.0 the height of
    // 1080 limits the width to 1080, leaving (1920 - 1080) / 2 = 420 at the left. For 2.0 the
    // width gives 1920 / 2 = 960 of height, leaving (1080 - 960) / 2 = 60 at the top.
    EXPECT_EQ(viewport::fit_camera_viewport_aspect(full, 1.0f),
              (viewport::CameraViewport{420, 0, 1080, 1080, 0.0f, 1.0f}));
    EXPECT_EQ(viewport::fit_camera_viewport_aspect(full, 2.0f),
              (viewport::CameraViewport{0, 60, 1920, 960, 0.0f, 1.0f}));
    // An aspect that is zero, negative, infinite or not a number returns the input unchanged, so a
    // bad value cannot produce an empty viewport.
    for (const float bad : {0.0f, -1.0f, INFINITY, NAN})
        EXPECT_EQ(viewport::fit_camera_viewport_aspect(full, bad), full);
}

TEST(Viewport, ClearImagePresentationRemovesItFromALiveView) {
    velor_app::World world;
    const velor_app::Entity view = world.spawn_with(viewport::ViewportImagePresentation{});
    viewport::clear_image_presentation(world, view);
    EXPECT_FALSE(world.has<viewport::ViewportImagePresentation>(view));
    world.despawn(view);
    viewport::clear_image_presentation(world, view);  // a dead entity: nothing happens
}

TEST(ViewRegistry, LookupWhileLentStops) {
    EditorHarness editor;
    // While this object lives, the registry is out of the world. A lookup in that time stops with
    // a text that says so, which tells a lent registry from one that was never inserted.
    view::LentResource<view::ViewRegistry> lent(editor.world());
    EXPECT_NE(fatal_text([&] {
                  view::resource_checked<view::ViewRegistry>(editor.world(), "korvane_editor::view::ViewRegistry");
              }).find("out of the world"),
              std::string::npos);
}

}  // namespace
}  // namespace korvane_editor
