/*
 * Tests the views that show and edit a loaded model's data: joints, dofs, actuators, contacts,
 * statistics, sensors and metrics. Where a view has a function that builds its rows or lines, that
 * is checked directly; what depends on drawing goes through ViewFrames, which runs the view in an
 * ImGui frame against a simulator and returns the drawn text. Several tests depend on the order of
 * drawing, stepping and switching a flag, because a view shows what the last step left in the
 * instance data.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dazoduda/event.hpp"
#include "dazoduda/ui/model_data_views.hpp"
#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/view/registry.hpp"
#include "support.hpp"
#include "ui_support.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/pipeline/constraints/report_model.hpp"
#include "velorin_core/pipeline/constraints/reports.hpp"

namespace dazoduda::ui {
namespace {

using velorin_hl::model::view::SceneTreeViewer;

// Two hinges with a ball joint between them, plus a free body, so that rows and coordinate
// addresses cannot simply follow the joint count. Angles are declared in radians because MJCF
// reads them as degrees by default, which would change the 1.57 limit.
constexpr std::string_view kHingesAroundABall = R"(<mujoco><compiler angle="radian"/><worldbody>
    <body><joint type="hinge" range="-1.57 1.57" limited="true"/><geom size="0.1" mass="1"/>
      <body pos="0 0 -0.3"><joint type="ball"/><geom size="0.1" mass="1"/>
        <body pos="0 0 -0.3"><joint type="hinge"/><geom size="0.1" mass="1"/></body>
      </body>
    </body>
    <body pos="1 0 0"><freejoint/><geom size="0.1" mass="1"/></body>
    </worldbody></mujoco>)";

// A view drawn in a headless frame, with its world's simulator from a HeadlessLoop.
template <class View>
struct ViewFrames {
    dazoduda_test::HeadlessLoop loop;
    dazoduda_test::UiFrames ui;
    View view;
    // Screen position where the view began drawing, refreshed by each frame; it means nothing
    // until one frame has run.
    ImVec2 origin;
    // Registers the view type with the app before any frame, while the tests draw the separate
    // member instance.
    explicit ViewFrames(velorin_core::model::Model model, size_t worlds = 1) : loop(std::move(model), worlds) {
        korvane_editor::view::register_view<View>(loop.app);
    }
    velor_app::World& world() { return loop.app.world(); }
    // The returned function captures this, so the fixture must stay in place for as long as the
    // function is used.
    std::function<void()> body() {
        return [this] {
            origin = ImGui::GetCursorScreenPos();
            korvane_editor::view::ViewDrawContext context{korvane_editor::view::ViewIdentity::borrowed(View::kIdentity),
                                                          korvane_editor::view::ViewId::from_raw(1),
                                                          {},
                                                          {},
                                                          world()};
            view.draw({0, 0, 700, 850}, context);
        };
    }
    std::string frame() { return ui.frame(body()); }
};

TEST(JointView, RowsForHingesOnlyCountedWithoutTheBall) {
    const auto model = dazoduda_test::loaded(kHingesAroundABall);
    dazoduda_test::HeadlessLoop loop(model);
    const auto viewer = *SceneTreeViewer::create(*loop.sim().model());
    const auto rows = joint::joint_rows(viewer, loop.instance().data);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "Joint 0");
    // The ball does not use up a number: the hinge below it is still Joint 1. Its address must
    // differ from the first hinge's all the same.
    EXPECT_EQ(rows[1].label, "Joint 1");
    EXPECT_EQ(joint::bar_text(rows[0]), "0.000 [-1.57~1.57]");
    // A hinge without a range shows infinite limits.
    EXPECT_EQ(joint::bar_text(rows[1]), "0.000 [-inf~inf]");
    EXPECT_NE(rows[0].address, rows[1].address);
}

TEST(JointView, ClampRangeAndEditability) {
    constexpr float inf = INFINITY;
    joint::JointRow row;
    row.lower = -1.0f;
    row.upper = 2.0f;
    EXPECT_EQ(joint::clamp_range(row), (std::pair{-1.0f, 2.0f}));
    // Lower 3 above upper 2 is an empty range and is treated as no limit at all, instead of
    // pinning the value to one end.
    row.lower = 3.0f;
    EXPECT_EQ(joint::clamp_range(row), (std::pair{-inf, inf}));
    // Comparisons with NaN are false, so a plain lower > upper test would let this one through; it
    // has to end up unlimited too.
    row.lower = NAN;
    EXPECT_EQ(joint::clamp_range(row), (std::pair{-inf, inf}));

    using korvane_editor::PlayState;
    // The second value is the paused flag. Editing is refused in just one of these cases, playing
    // without a pause, when the simulation itself is moving the joints.
    EXPECT_TRUE(joint::editable({PlayState::Editor, false}));
    EXPECT_FALSE(joint::editable({PlayState::Playing, false}));
    EXPECT_TRUE(joint::editable({PlayState::Playing, true}));
}

TEST(JointView, BarsIgnoreDragsWhilePlayingAndGiveOneMessagePerFrameWhenPaused) {
    ViewFrames<joint::Joint> f(dazoduda_test::loaded(kHingesAroundABall));
    f.loop.with_editor(korvane_editor::PlayState::Playing, false);
    std::string text = f.frame();
    EXPECT_NE(text.find("Joint 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Joint 1"), std::string::npos);
    const auto& messages = *f.world().resource<velor_app::Messages<event::JointValuesChanged>>();
    // Copied by value, so it still holds the old position after the drags. Index 0 is the first
    // hinge, the one whose bar is dragged.
    const float before = f.loop.instance().data.get<velorin_core::data::kinematics::DofKinematics>().pos[0];

    // The first bar sits on the line below the first label.
    const float y = f.origin.y + ImGui::GetTextLineHeightWithSpacing() + 6.0f;
    auto drag = [&] {
        // A pause first, so that two presses never make a double click.
        ImGui::GetIO().DeltaTime = 1.0f;
        f.frame();
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        // Four frames follow: hover with the button up, press, move 50 pixels to the right while
        // held, release. Only the third can change the value, which is why a single message is
        // expected.
        f.ui.pointer = ImVec2(f.origin.x + 70.0f, y);
        f.ui.frame(f.body(), false);
        f.ui.frame(f.body(), true);
        f.ui.pointer = ImVec2(f.origin.x + 120.0f, y);
        f.ui.frame(f.body(), true);
        f.ui.frame(f.body(), false);
    };
    // Messages are counted as a difference of end positions, so anything written earlier does not
    // matter.
    const uint64_t start = messages.end();
    drag();
    EXPECT_EQ(f.loop.instance().data.get<velorin_core::data::kinematics::DofKinematics>().pos[0], before);
    EXPECT_EQ(messages.end(), start);

    // Only the pause flag changes; the play state stays Playing and the same drag is repeated, so
    // the different outcome comes from the pause.
    f.world().resource_mut<korvane_editor::Editor>()->paused = true;
    drag();
    const float after = f.loop.instance().data.get<velorin_core::data::kinematics::DofKinematics>().pos[0];
    EXPECT_GT(after, before);
    // However far the drag goes, the joint's own limit caps the value.
    EXPECT_LE(after, 1.57f);
    EXPECT_EQ(messages.end() - start, 1u) << "one message for the one frame that moved the bar";
}

TEST(DofView, PositionsAndVelocitiesWithTwoDecimals) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::loaded(dazoduda_test::kFallingSphere));
    const auto lines = dof::dof_lines(loop.instance().data);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "pos:");
    // A free body has seven position values, the translation and then a quaternion with its scalar
    // part last, but only six velocities.
    EXPECT_EQ(lines[1], "0.00, 0.00, 1.00, 0.00, 0.00, 0.00, 1.00");
    EXPECT_EQ(lines[2], "vel:");
    EXPECT_EQ(lines[3], "0.00, 0.00, 0.00, 0.00, 0.00, 0.00");
}

// All n motors drive the same hinge, so the number of actuators grows while the body and joint
// stay the same.
std::string motors(size_t n) {
    std::string xml =
        "<mujoco><worldbody><body><joint name=\"j\" type=\"hinge\"/><geom size=\"0.1\" mass=\"1\"/>"
        "</body></worldbody><actuator>";
    for (size_t i = 0; i < n; ++i) xml += "<motor joint=\"j\" ctrlrange=\"-1 1\" ctrllimited=\"true\"/>";
    return xml + "</actuator></mujoco>";
}

TEST(ActuatorView, TwentyFiveActuatorsAreListedAndOnlyEditedControlsWrittenBack) {
    ViewFrames<actuator::Actuator> f(dazoduda_test::loaded(motors(25)), 2);
    const std::string text = f.frame();
    EXPECT_NE(text.find("Control 0:"), std::string::npos) << text;
    EXPECT_NE(text.find("Control 24:"), std::string::npos);
    // Labels run from 0 to 24. The colon in the search text keeps one number from matching as the
    // start of a longer one.
    EXPECT_EQ(text.find("Control 25:"), std::string::npos);

    auto& instances = f.loop.sim().instances_mut();
    // A reference into the second world's data, so the checks below see what the provider writes.
    // The first world must stay untouched.
    auto& ctrls = instances[1].data.get_mut<velorin_actuator::low::data::ActuatorData>().ctrls;
    ASSERT_EQ(ctrls.size(), 25u);
    ctrls[3] = 0.25f;  // the simulation's own value
    {
        // The inner scope matters: edits reach the controls when the provider is destroyed, so
        // they are checked after the closing brace.
        actuator::ActuatorUiProvider provider(*f.loop.sim().model(), instances[1].data);
        render_toolkit::ui::ActuatorSlots& slots = provider.slots();
        slots.resize(25);
        // A slot is a value and an edited flag. The unedited 0.9 is dropped and control 3 keeps
        // 0.25, while the edited -0.5 reaches control 24. Writing back every slot would overwrite
        // what the simulation had set in the meantime.
        slots[3] = {0.9f, false};
        slots[24] = {-0.5f, true};
    }
    EXPECT_EQ(ctrls[3], 0.25f);
    EXPECT_EQ(ctrls[24], -0.5f);
    EXPECT_EQ(instances[0].data.get<velorin_actuator::low::data::ActuatorData>().ctrls[24], 0.0f);
}

TEST(ContactsView, ForcesAreOffUntilTheNextStepThenListed) {
    ViewFrames<contacts::ContactsInspector> f(dazoduda_test::model_file("boxes_capsules.kvr.json"));
    // Enough steps for the bodies to be in contact, since the force lines checked below need at
    // least one contact.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(f.loop.sim().step());
    std::string text = f.frame();
    EXPECT_NE(text.find("Contact force computation is disabled"), std::string::npos) << text;
    ASSERT_TRUE(f.loop.sim().step());
    text = f.frame();
    EXPECT_EQ(text.find("Contact force computation is disabled"), std::string::npos);
    EXPECT_NE(text.find("force:("), std::string::npos) << text;
    // The test never sets this flag: 300 steps left the forces off, and it took a draw of the view
    // followed by a step to get them.
    EXPECT_TRUE(f.loop.sim().model()->get<velorin_collision::low::model::ContactModel>().contact_forces);
    // A single step of the editor is a step and then forward kinematics: its forces stay listed.
    const auto stepped = contacts::contact_lines(f.loop.sim().instances()[0].data);
    ASSERT_FALSE(stepped.empty());
    f.loop.sim().forward_kinematics();
    EXPECT_EQ(contacts::contact_lines(f.loop.sim().instances()[0].data), stepped);
}

TEST(StatisticsView, CountsOfTheLoadedModel) {
    dazoduda_test::HeadlessLoop loop(dazoduda_test::model_file("boxes_capsules.kvr.json"));
    const auto lines = statistics::statistics_lines(*loop.sim().model());
    ASSERT_EQ(lines.size(), 6u);
    // Four free bodies give 4 x 6 = 24 velocities and 4 x 7 = 28 positions. Their free motion is
    // not counted under joints, hence 0 there.
    EXPECT_EQ(lines[0], "num dof vel = 24");
    EXPECT_EQ(lines[1], "num dof pos = 28");
    EXPECT_EQ(lines[2], "num joints = 0");
    EXPECT_EQ(lines[4], "num actuator = 0");
    EXPECT_EQ(lines[5], "num sensors = 0");
}

TEST(SensorsView, ASensorOfThreeValuesShowsThreeLabelsOfSixDecimals) {
    constexpr std::string_view kSensed = R"(<mujoco><worldbody>
        <body name="b" pos="0 0 1"><freejoint/><geom size="0.1" mass="1"/><site name="s"/></body>
        </worldbody><sensor><framepos name="where" objtype="site" objname="s"/><accelerometer site="s"/></sensor></mujoco>)";
    ViewFrames<sensors::Sensors> f(dazoduda_test::loaded(kSensed));
    // One step first, so that the sensors have been evaluated before their values are read.
    ASSERT_TRUE(f.loop.sim().step());
    const auto rows = sensors::sensor_rows(*f.loop.sim().model(), f.loop.instance().data);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "where");
    ASSERT_EQ(rows[0].values.size(), 3u);
    // The body falls along z only, so its x position stays at zero.
    EXPECT_EQ(rows[0].values[0], "0.000000");
    // The accelerometer has no name in the model and gets a fixed label instead.
    EXPECT_EQ(rows[1].label, "Unnamed");
    const std::string text = f.frame();
    EXPECT_NE(text.find("where"), std::string::npos) << text;
}

TEST(MetricsView, IslandsAndRowCountsAfterAStepWithContacts) {
    ViewFrames<metrics::MetricsInspector> f(dazoduda_test::model_file("boxes_capsules.kvr.json"));
    EXPECT_EQ(metrics::row_count_lines({{"contact", 12}, {"limit", 2}}),
              (std::vector<std::string>{"contact = 12", "limit = 2"}));
    EXPECT_EQ(f.frame().find("ImplicitConstraints"), std::string::npos) << "no report without reporting";
    // Must come before the steps: the report is asserted in the instance data after them, and the
    // view shows its section only once there is one.
    f.loop.sim().model_mut()->get_mut<velorin_core::pipeline::constraints::ConstraintsReportModel>().enabled = true;
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(f.loop.sim().step());
    std::string text = f.frame();
    ASSERT_NE(f.loop.instance().data.try_get<velorin_core::pipeline::constraints::SolveConstraintsReport>(), nullptr);
    EXPECT_NE(text.find("ImplicitConstraints"), std::string::npos) << text;
    // The section's header is drawn but its content is not until somebody opens it, so the island
    // count is missing from the text.
    EXPECT_EQ(text.find("Num Constraint Islands"), std::string::npos) << "closed by default";
}

TEST(ModelDataViews, AddPanelEntriesUnderTheirTitles) {
    velor_app::App app(false);
    korvane_editor::view::register_view<joint::Joint>(app);
    korvane_editor::view::register_view<dof::DofInspector>(app);
    korvane_editor::view::register_view<actuator::Actuator>(app);
    korvane_editor::view::register_view<contacts::ContactsInspector>(app);
    korvane_editor::view::register_view<statistics::StatisticsInspector>(app);
    korvane_editor::view::register_view<sensors::Sensors>(app);
    korvane_editor::view::register_view<metrics::MetricsInspector>(app);
    std::vector<std::string> labels;
    for (const auto& item : app.world().resource<korvane_editor::add_panel::AddPanelRegistry>()->items) {
        labels.push_back(item.label);
    }
    // Entries keep the order of the register_view calls above, and the labels are the views'
    // titles rather than their type names.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Joint", "Dof", "Actuator", "Contacts", "Statistics", "Sensors", "Metrics"}));
}

}  // namespace
}  // namespace dazoduda::ui
