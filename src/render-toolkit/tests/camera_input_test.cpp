/*
 * Tests how CameraInputGate decides whether pointer and keyboard input may reach a camera, and
 * which camera gets it. Without an Editor resource the interface's answers and the caller's
 * candidate list decide; with one, the viewports' bindings and marker components do. The boolean
 * passed to the gate separates scrolling (true), which looks at the hovered viewport, from
 * dragging (false), which also involves the input owner. Tests change the world between calls and
 * expect the next answer to follow.
 */
#include "render_toolkit/driver/camera_input.hpp"

#include <gtest/gtest.h>

#include "headless_app.hpp"

namespace render_toolkit::driver {
namespace {

using testing::HeadlessApp;
using velor_app::Entity;

struct Gate : HeadlessApp {
    // The base class is built before this member, so world() can be used here. One gate serves the
    // whole test and sees entities and resources added after it was built.
    CameraInputGate gate{world()};
    // Hovered, owner and active are separate marker components, so a test can set them in
    // combinations such as hovered without being the owner.
    Entity viewport(ViewportCameraBinding binding, bool hovered, bool owner, bool active = true) {
        const Entity v = world().spawn_with(std::move(binding), ViewportState{});
        if (active) world().insert(v, ViewActive{});
        if (hovered) world().insert(v, ViewHovered{});
        if (owner) world().insert(v, ViewInputOwner{});
        return v;
    }
    Entity window_camera() { return world().spawn_with(Camera{}, WindowCamera{}); }
};

TEST(CameraInputGate, CursorOnTheRightOrBottomEdgeIsOutsideAndZeroInside) {
    Gate g;
    // The 800 x 600 area is half-open: x = 0 is inside, x = 800 already outside, and likewise y =
    // 600.
    g.cursor(800.0f, 10.0f);
    EXPECT_FALSE(g.gate.allows_pointer(false));
    g.cursor(10.0f, 600.0f);
    EXPECT_FALSE(g.gate.allows_pointer(true));
    g.cursor(0.0f, 0.0f);
    EXPECT_TRUE(g.gate.allows_pointer(false));
    // Comparisons with NaN are false, so a check written only as "below zero or past the edge"
    // would let this cursor in.
    g.cursor(NAN, 0.0f);
    EXPECT_FALSE(g.gate.allows_pointer(true));
    g.no_cursor();
    EXPECT_FALSE(g.gate.allows_pointer(true));
}

TEST(CameraInputGate, PlainModeGivesTheOnlyMatchingCamera) {
    Gate g;
    const Entity a = g.window_camera();
    EXPECT_EQ(g.gate.get_input_camera(false, {a}), a);
    const Entity b = g.window_camera();
    EXPECT_FALSE(g.gate.get_input_camera(false, {a, b}).has_value());  // not the first of two
    EXPECT_FALSE(g.gate.get_input_camera(true, {}).has_value());
}

TEST(CameraInputGate, WithoutInterfacePlainModeLetsInputThroughAndEditorModeBlocks) {
    Gate g;
    EXPECT_TRUE(g.gate.allows_pointer(false));
    EXPECT_TRUE(g.gate.allows_keyboard());
    // The viewport below is hovered, owner and bound to a live camera, so the missing UiContext is
    // what blocks input here.
    g.world().insert_resource(Editor{});
    const Entity camera = g.window_camera();
    g.viewport({ViewportCameraBinding::Direct{camera}}, true, true);
    EXPECT_FALSE(g.gate.allows_pointer(true));
    EXPECT_FALSE(g.gate.allows_keyboard());
}

TEST(CameraInputGate, InterfaceAnswersDecideInPlainMode) {
    Gate g;
    // Keeps the reference to the stored resource, so the assignments below change what the gate
    // reads.
    UiContext& ui = g.world().insert_resource(UiContext{});
    ui.wants_pointer = true;
    EXPECT_FALSE(g.gate.allows_pointer(true));
    EXPECT_TRUE(g.gate.allows_pointer(false));  // a drag start asks only whether the pointer is over an area
    ui.pointer_over_area = true;
    EXPECT_FALSE(g.gate.allows_pointer(false));
    ui.wants_keyboard = true;
    EXPECT_FALSE(g.gate.allows_keyboard());
}

TEST(CameraInputGate, EditorModeTakesTheViewportCamera) {
    Gate g;
    g.world().insert_resource(Editor{});
    g.world().insert_resource(UiContext{});
    const Entity a = g.window_camera(), b = g.window_camera();
    // Hover and ownership are split on purpose: the hovered viewport leads to a and the owner to
    // b, so each answer shows which marker was used.
    g.viewport({ViewportCameraBinding::Direct{a}}, true, false);
    const Entity owner = g.viewport({ViewportCameraBinding::Free{b}}, false, true);
    EXPECT_EQ(g.gate.resolve_input_camera(true), a);
    EXPECT_EQ(g.gate.resolve_input_camera(false), b);
    EXPECT_TRUE(g.gate.allows_pointer(true));    // scrolling needs only the hovered viewport
    EXPECT_FALSE(g.gate.allows_pointer(false));  // a drag needs hovered and owner to agree
    EXPECT_TRUE(g.gate.allows_keyboard());
    EXPECT_EQ(g.gate.get_input_camera(true, {a, b}), a);
    EXPECT_FALSE(g.gate.get_input_camera(true, {b}).has_value());  // the caller's query must match

    // Both viewports now lead to camera a. They are still two different entities, so the agreement
    // a drag needs is about the camera, not the viewport.
    g.world().get_mut<ViewportCameraBinding>(owner)->value = ViewportCameraBinding::Direct{a};
    EXPECT_TRUE(g.gate.allows_pointer(false));
    // Hover and owner still agree; the interface using the pointer is enough to refuse the drag.
    g.world().resource_mut<UiContext>()->using_pointer = true;
    EXPECT_FALSE(g.gate.allows_pointer(false));
}

TEST(CameraInputGate, AmbiguousUnboundOrDeadBindingsGiveNoCamera) {
    struct Case {
        const char* name;
        // A function instead of a ready binding, because the entities it refers to exist only once
        // the case's own Gate has been filled.
        std::function<ViewportCameraBinding(Entity live, Entity dead, Entity plain)> binding;
    };
    const Case cases[] = {
        {"unbound", [](Entity, Entity, Entity) { return ViewportCameraBinding{ViewportCameraBinding::Unbound{}}; }},
        {"free without camera",
         [](Entity, Entity, Entity) { return ViewportCameraBinding{ViewportCameraBinding::Free{}}; }},
        {"indexed unresolved",
         [](Entity, Entity, Entity) { return ViewportCameraBinding{ViewportCameraBinding::Indexed{0, 1, {}}}; }},
        {"despawned", [](Entity, Entity dead, Entity) { return ViewportCameraBinding{ViewportCameraBinding::Direct{dead}}; }},
        {"not a window camera",
         [](Entity, Entity, Entity plain) { return ViewportCameraBinding{ViewportCameraBinding::Direct{plain}}; }},
    };
    for (const Case& c : cases) {
        Gate g;
        g.world().insert_resource(Editor{});
        const Entity live = g.window_camera(), dead = g.window_camera();
        const Entity plain = g.world().spawn_with(Camera{});
        g.world().despawn(dead);
        // Hovered, owner and active are all set, so the binding alone is the reason for an empty
        // result. The live camera is there to show that the gate doesn't fall back to another one.
        g.viewport(c.binding(live, dead, plain), true, true);
        EXPECT_FALSE(g.gate.resolve_input_camera(true).has_value()) << c.name;
    }

    Gate g;
    g.world().insert_resource(Editor{});
    const Entity a = g.window_camera(), b = g.window_camera();
    g.viewport({ViewportCameraBinding::Direct{a}}, true, false);
    g.viewport({ViewportCameraBinding::Direct{b}}, true, false);
    EXPECT_FALSE(g.gate.resolve_input_camera(true).has_value()) << "two hovered viewports";
    // The sole owner is bound to a live window camera and lacks only ViewActive. Asking with false
    // looks at owners, so the two hovered viewports above play no part.
    g.viewport({ViewportCameraBinding::Direct{a}}, false, true, /*active=*/false);
    EXPECT_FALSE(g.gate.resolve_input_camera(false).has_value()) << "inactive viewport";
}

}  // namespace
}  // namespace render_toolkit::driver
