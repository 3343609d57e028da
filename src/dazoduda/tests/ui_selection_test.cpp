/*
 * Checks the selection panel from its text helpers up to the drawn view. The row tests call the
 * helpers on values built by hand or on a model read from disk, and compare the strings. The sync
 * test writes pointer events into the app's message queues and reads the outcome from
 * SelectionState; the view test puts entries into that same resource and searches the text a frame
 * drew. Tests that use an app add the plugin first, since they fetch the state and the queues
 * without inserting them.
 */
#include <gtest/gtest.h>

#include "dazoduda/ui/selection_panel.hpp"
#include "korvane_editor/view/registry.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "support.hpp"
#include "ui_support.hpp"

namespace dazoduda::ui::selection_info {
namespace {

using korvane_math::SymMat3;
using korvane_math::Vec3;
using korvane_math::spatial::RigidBodyInertia;
using velorin_hl::model::view::SceneTreeViewer;

TEST(SelectionRows, InertiaFillsEightCharactersWithSixDecimals) {
    // The six numbers are the upper triangle row by row: 0.5, 0.25 and 12.25 fill the first row, 1
    // and 0 the rest of the second, and 2 the last corner.
    RigidBodyInertia inertia{SymMat3{{0.5f, 0.25f, 12.25f, 1.0f, 0.0f, 2.0f}}, 1.0f, Vec3::zero()};
    const auto cells = inertia_cells(inertia);
    EXPECT_EQ(cells[0][0], "0.500000");
    EXPECT_EQ(cells[0][1], "0.250000");
    EXPECT_EQ(cells[1][0], "0.250000");  // symmetric
    // Nine characters: eight is a minimum width, and a longer number is not cut.
    EXPECT_EQ(cells[0][2], "12.250000");
    EXPECT_EQ(cells[2][0], "12.250000");
    EXPECT_EQ(cells[1][2], "0.000000");
    EXPECT_EQ(cells[2][2], "2.000000");
}

TEST(SelectionRows, CentreOfMassIsZeroWithoutMass) {
    // The third member is the centre of mass times the mass, so the text divides by the mass: (1,
    // -2, 0.5) over 2 gives (0.5, -1, 0.25). With no mass there is nothing to divide by, and zeros
    // are shown whatever the vector holds.
    EXPECT_EQ(com_text({SymMat3::zero(), 0.0f, Vec3{1.0f, 2.0f, 3.0f}}), "[0.000, 0.000, 0.000]");
    EXPECT_EQ(com_text({SymMat3::zero(), 2.0f, Vec3{1.0f, -2.0f, 0.5f}}), "[0.500, -1.000, 0.250]");
    EXPECT_EQ(selected_heading(0), "\nSelected (0)");
    EXPECT_EQ(type_line(SelectionEntry::Kind::Mesh), "type: Mesh");
}

// The viewer is created from the model, so model has to stay declared first. A file that cannot be
// loaded is recorded as a test failure by model_file, which then hands back an empty model.
struct Loaded {
    velorin_core::model::Model model = dazoduda_test::model_file("boxes_capsules.kvr.json");
    SceneTreeViewer viewer = *SceneTreeViewer::create(model);
};

TEST(SelectionRows, LinkAndGeometryOfALoadedModel) {
    const Loaded loaded;
    const auto& a = loaded.viewer.apparent();
    const uint64_t box0 = a.link_by_name.at("box0");
    const auto rows = link_rows(loaded.viewer, box0);
    // The count is asserted, not just expected, because the lines below index into the rows.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (Row{"Index", std::to_string(box0)}));
    EXPECT_EQ(rows[1], (Row{"Name", "box0"}));
    EXPECT_EQ(rows[3], (Row{"Mass", "1.000"}));
    EXPECT_EQ(rows[4], (Row{"CoM", "[0.000, 0.000, 0.000]"}));

    const uint64_t ground = a.geometry_by_name.at("ground");
    const auto geom = geom_rows(loaded.viewer, ground);
    EXPECT_EQ(geom[1], (Row{"Name", "ground"}));
    EXPECT_EQ(geom[2].first, "Shape");
    const uint64_t capsule = a.geometry_by_name.at("capsule1_geom");
    EXPECT_EQ(geom_rows(loaded.viewer, capsule)[2], (Row{"Shape", "Capsule"}));
    const auto colliders = collider_rows(loaded.viewer, capsule);
    ASSERT_EQ(colliders.size(), 1u);
    // A search with rfind from position 0 matches only at the start, so this is a prefix test and
    // whatever follows the shape in the text is left open.
    EXPECT_EQ(colliders[0][1].second.rfind("Capsule { half_height: 0.15, radius: 0.04 }", 0), 0u)
        << colliders[0][1].second;
}

TEST(SelectionSync, DeselectionsRunBeforeSelections) {
    velor_app::App app(false);
    app.add_plugin(std::make_unique<SelectionInfoPlugin>());
    velor_app::World& world = app.world();
    using render_toolkit::picking::PointerEvent;
    // The index component ties the picked entity to geometry 4. The plain entity has none, so its
    // select event neither adds an entry nor clears the one just picked.
    const velor_app::Entity picked = world.spawn_with(render_toolkit::VisualEntityIndex{4});
    const velor_app::Entity plain = world.spawn();
    // A link with the same number as the geometry: the two are numbered apart, so only the pick,
    // which replaces the whole selection, removes it.
    world.resource_mut<SelectionState>()->select(SelectionEntry::link(4));
    auto& selects = *world.resource_mut<velor_app::Messages<PointerEvent<render_toolkit::Select>>>();
    auto& deselects = *world.resource_mut<velor_app::Messages<PointerEvent<render_toolkit::Deselect>>>();
    selects.write({{}, {}, picked, {}});
    selects.write({{}, {}, plain, {}});
    // Written after the selects, yet handled before them. In the order of writing, the pick would
    // put in mesh 4 and this event would take it out again, leaving nothing selected.
    deselects.write({{}, {}, picked, {}});
    // The cursors remember how far each queue has been read, so the same object must go to both
    // syncs. With fresh ones the second sync would meet the old select again, after the
    // deselections, and mesh 4 would be back.
    PickingSyncCursors cursors;
    sync_picking_selection_to_state(world, cursors);
    // The deselection of geometry 4 ran first (keeping the link), then the pick replaced everything.
    EXPECT_EQ(world.resource<SelectionState>()->entries, (std::vector{SelectionEntry::mesh(4, picked)}));

    deselects.write({{}, {}, picked, {}});
    sync_picking_selection_to_state(world, cursors);
    EXPECT_TRUE(world.resource<SelectionState>()->entries.empty());
}

TEST(SelectionState, GeometryDeselectionKeepsLinksAndOrder) {
    SelectionState state;
    state.entries = {SelectionEntry::link(2), SelectionEntry::geom(2), SelectionEntry::mesh(2, {}),
                     SelectionEntry::geom(3)};
    // Both the geom and the mesh entry of geometry 2 go, as both name that geometry. Link 2 shares
    // just the number and stays.
    state.deselect_geometry(2);
    EXPECT_EQ(state.entries, (std::vector{SelectionEntry::link(2), SelectionEntry::geom(3)}));
    state.deselect_link(2);
    EXPECT_EQ(state.entries, (std::vector{SelectionEntry::geom(3)}));
}

TEST(SelectionView, ShowsTheHeadingAndEachEntrysSections) {
    dazoduda_test::UiFrames ui;
    velor_app::App app(false);
    app.add_plugin(std::make_unique<SelectionInfoPlugin>());
    velorin::simulator::Velorin sim;
    ASSERT_TRUE(sim.set_model(Loaded{}.model));
    // Built while sim is still local; it is moved into the world two lines further down and must
    // not be read here after that.
    const auto viewer = *SceneTreeViewer::create(*sim.model());
    const uint64_t box1 = viewer.apparent().link_by_name.at("box1");
    app.world().insert_resource(std::move(sim));
    SelectionInspector view;
    // The context refers to the app's world and is made anew for each frame. The area of 700 by
    // 850 matches the window that UiFrames opens.
    auto body = [&] {
        korvane_editor::view::ViewDrawContext context{korvane_editor::view::ViewIdentity::borrowed(view.kIdentity),
                                                      korvane_editor::view::ViewId::from_raw(1),
                                                      {},
                                                      {},
                                                      app.world()};
        view.draw({0, 0, 700, 850}, context);
    };
    std::string text = ui.frame(body);
    EXPECT_NE(text.find("Selected (0)"), std::string::npos) << text;
    EXPECT_EQ(text.find("type:"), std::string::npos);

    app.world().resource_mut<SelectionState>()->select(SelectionEntry::link(box1));
    text = ui.frame(body);
    for (const char* s : {"Selected (1)", "type: Link", "Link", "Name", "box1", "Mass", "1.000", "Inertia"}) {
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    }

    // A picked mesh: its renderable info (closed by default) and the geometry's sections.
    const uint64_t geom = viewer.apparent().geometry_by_name.at("box1_geom");
    // The entity carries no mesh or material component, which is why its lines below show empty
    // braces.
    const velor_app::Entity mesh = app.world().spawn();
    app.world().resource_mut<SelectionState>()->select(SelectionEntry::mesh(geom, mesh));
    text = ui.frame(body);
    for (const char* s : {"type: Mesh", "Renderable Info", "Geometry", "box1_geom", "Colliders", "Link", "box1"}) {
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    }
    // Asked for directly, since a closed section puts only its header into the captured text.
    const auto lines = renderable_lines(app.world(), mesh);
    EXPECT_EQ(lines[1], "Material: {}");
    EXPECT_EQ(lines[2], "Mesh: {}");

    // A selection the model does not have shows its type line only.
    app.world().resource_mut<SelectionState>()->select(SelectionEntry::geom(999));
    text = ui.frame(body);
    EXPECT_NE(text.find("type: Geom"), std::string::npos);
    // The mesh entry drew this section a frame earlier, so its absence also shows that select()
    // replaced that entry and did not add to it.
    EXPECT_EQ(text.find("Colliders"), std::string::npos);
}

TEST(SelectionView, AssetLabelsComeFromTheSpawnsEvent) {
    velor_app::App app(false);
    app.add_plugin(std::make_unique<SelectionInfoPlugin>());
    velor_app::World& world = app.world();
    AssetsHandleKeyEvent event;
    // The same handle supplies the key in the event and the component on the entity; the label is
    // found only because the two keys agree.
    const velor_app::asset::Handle<render_toolkit::app::MeshAsset> mesh_handle;
    event.meshes[mesh_handle.id().key] = "7";
    // The labels have to arrive before the lines are built. With one known, the key's label
    // appears in quotes in place of the empty braces.
    world.trigger(event);
    const velor_app::Entity mesh = world.spawn_with(render_toolkit::app::Mesh3d{mesh_handle});
    EXPECT_EQ(renderable_lines(world, mesh)[2], "Mesh: \"7\"");
    EXPECT_EQ(world.resource<korvane_editor::view::ViewRegistry>()->contains("velor::selection"), true);
}

}  // namespace
}  // namespace dazoduda::ui::selection_info
