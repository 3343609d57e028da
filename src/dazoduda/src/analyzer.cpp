/*
 * Turns a simulation panic into a list of suspect links and shows it in an ImGui window. The
 * PanicEvent observer calls analyze, which reads the last step's velocities of the first instance,
 * flags the NaN or oversized ones and names the link each belongs to. The result and a copy of
 * those velocities go into the AnalysisReport resource, which the UI pass reads through
 * analyze_window for as long as links is set. Closing the window resets links, and the next panic
 * fills it again. The report and the printed values both rest on link_velocity_range, so a flagged
 * index and the numbers shown for its link agree.
 */
#include "dazoduda/analyzer.hpp"

#include <imgui.h>

#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dazoduda/event.hpp"
#include "dazoduda/ui/body_text.hpp"
#include "render_toolkit/ui/ui_pass.hpp"
#include "velor_app/window.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/pipeline/constraints/solve_status.hpp"

namespace dazoduda::analyzer {

using velorin_hl::model::view::SceneTreeViewer;

// NaN needs its own test because every ordered comparison with it is false. The limit itself is
// not flagged, and the sign does not matter.
bool velocity_flagged(float v) { return std::isnan(v) || std::fabs(v) > kVelocityLimit; }

// Gives the half-open range [first, end) of velocity indices a link owns, joined from its free
// base, if it is the body's root, and its own joints. With a base whose translation starts at 0,
// whose rotation starts at 3 with three velocities, and one hinge at 6, the two cover calls give
// [0, 6) and then extend it to [0, 7).
std::pair<uint64_t, uint64_t> link_velocity_range(const SceneTreeViewer& viewer, uint64_t link) {
    const auto& apparent = viewer.apparent();
    const auto& low = viewer.low_scene().joints;
    const auto& l = apparent.links[link];
    std::optional<uint64_t> first, end;
    auto cover = [&](uint64_t first_low, uint64_t last_low) {
        // Both indices are checked before the range changes, so a joint the low scene lacks leaves
        // it as it was.
        if (first_low >= low.size() || last_low >= low.size()) return;
        // The first call fixes the start and a later one moves just the end, so the base has to be
        // covered before the joints.
        if (!first) first = low[first_low].dof_vel_index;
        end = low[last_low].dof_vel_index + low[last_low].dof_count();
    };
    // A free body's velocities belong to no joint: they are its root link's, before the link's own joints.
    const auto& body = apparent.bodies[l.body];
    // The tag is tested before floating_base is used as an index, since that index has a meaning
    // for free bodies alone.
    if (body.root_link == link && body.kind.tag == velorin_hl::model::apparent::ApparentBodyKind::Tag::Free &&
        body.kind.floating_base < apparent.floating_bases.size()) {
        const uint64_t base = apparent.floating_bases[body.kind.floating_base].low_joint;
        cover(base, base + 1);  // translation, then rotation
    }
    // A count of zero must not get through: start + count - 1 on unsigned values would name the
    // joint before the start, or wrap around.
    if (l.joints && l.joints->count > 0) {
        cover(apparent.joints[l.joints->start].low_joint,
              apparent.joints[l.joints->start + l.joints->count - 1].low_joint);
    }
    // A link without velocities gives an empty range, over which the callers' loops do nothing.
    if (!first) return {0, 0};
    return {*first, *end};
}

// Inverts link_velocity_range into one entry per velocity index. An index no link claims stays
// empty, and if two ranges overlapped the higher link index would win.
std::vector<std::optional<uint64_t>> velocity_links(const SceneTreeViewer& viewer) {
    std::vector<std::optional<uint64_t>> out(viewer.low_scene().num_dof_vel);
    for (uint64_t link = 0; link < viewer.apparent().links.size(); ++link) {
        const auto [first, end] = link_velocity_range(viewer, link);
        for (uint64_t v = first; v < end && v < out.size(); ++v) out[v] = link;
    }
    return out;
}

// Returns nothing when there is no model or instance to look at, but an empty map when no velocity
// was flagged. Several bad velocities of one link collapse into one entry, keyed by link index and
// so listed in that order.
std::optional<std::map<uint64_t, uint64_t>> analyze(const velorin::simulator::Velorin& sim) {
    if (sim.model() == nullptr || sim.instances().empty()) return std::nullopt;
    // A failed step left the world as it found it: the velocities its solve gave show what blew up.
    const auto vel = velorin_core::pipeline::constraints::velocities_of_last_step(sim.instances()[0].data);
    auto viewer = SceneTreeViewer::create(*sim.model());
    if (!viewer) velor_utils::fatal(viewer.error());
    const auto links = velocity_links(*viewer);
    std::map<uint64_t, uint64_t> report;
    for (uint64_t v = 0; v < vel.size(); ++v) {
        // An index no link covers has nowhere to be shown.
        if (velocity_flagged(vel[v]) && v < links.size() && links[v]) report[*links[v]] = kLargeDofVelocity;
    }
    return report;
}

// Builds the texts for one reported link. The simulator must hold a model, which analyze_window
// checks first, and a link index past that model is fatal.
LinkLines link_lines(const velorin::simulator::Velorin& sim, uint64_t link, uint64_t issue,
                     std::span<const float> velocities) {
    auto viewer = SceneTreeViewer::create(*sim.model());
    if (!viewer) velor_utils::fatal(viewer.error());
    if (link >= viewer->apparent().links.size()) velor_utils::fatal("the panic report names a link the model lacks");
    const auto& l = viewer->apparent().links[link];
    LinkLines out;
    out.header = fmt::format("Link[{}]", link);
    out.name = l.name.value_or("<unnamed>");
    out.geoms_header = fmt::format("List[{}]", l.geometries.size());
    // The number is the position in the link's own list, not the model's geometry index: an
    // unnamed third geometry reads [2]<unnamed>.
    for (size_t i = 0; i < l.geometries.size(); ++i) {
        out.geoms.push_back(fmt::format(
            "[{}]{}", i, viewer->apparent().geometries[l.geometries[i]].geometry.name.value_or("<unnamed>")));
    }
    if (issue == kLargeDofVelocity) {
        const auto [first, end] = link_velocity_range(*viewer, link);
        std::vector<float> values;
        // The velocities are the copy taken at the panic, so the range is also cut at that copy's
        // length.
        for (uint64_t v = first; v < end && v < velocities.size(); ++v) values.push_back(velocities[v]);
        out.velocities = fmt::format("{}", values);
    }
    return out;
}

namespace {
void repaint(velor_app::World& world) { world.init_resource<velor_app::RepaintRequest>().requested = true; }
}  // namespace

// Runs on every UI pass and returns at once unless a report is held and the simulator still has a
// model and an instance, which link_lines relies on.
void analyze_window(velor_app::World& world) {
    auto* report = world.resource_mut<AnalysisReport>();
    const auto* sim = world.resource<velorin::simulator::Velorin>();
    if (report == nullptr || !report->links || sim == nullptr || sim->model() == nullptr || sim->instances().empty()) {
        return;
    }
    bool open = true;
    // 200 wide, and as tall as its contents: a link opened below the first
    // sizing would otherwise be cut off at the window's bottom.
    ImGui::SetNextWindowSizeConstraints(ImVec2(200.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::Begin("Panic Analysis", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // An idle editor draws on input only: the frame that sizes a new window draws nothing of it.
        if (ImGui::IsWindowAppearing()) repaint(world);
        ImGui::TextUnformatted("Potential issues detected:");
        ui::set_body_text_size(13.0f);
        for (const auto& [link, issue] : *report->links) {
            const LinkLines lines = link_lines(*sim, link, issue, report->velocities);
            // The header lies outside the PushID below; its label holds the link index, which
            // keeps its ImGui id unique.
            const bool shown = ImGui::CollapsingHeader(lines.header.c_str());
            if (ImGui::IsItemToggledOpen()) repaint(world);  // the window's size follows a frame later
            if (!shown) continue;
            // The table name repeats for each link, and two links with equally many geometries
            // share a list header, so the link index keeps their ImGui ids and open states apart.
            ImGui::PushID(static_cast<int>(link));
            if (ImGui::BeginTable("link", 2, ImGuiTableFlags_RowBg)) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted("Name");
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(lines.name.c_str());
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted("Geoms");
                ImGui::TableNextColumn();
                const bool listed = ImGui::CollapsingHeader(lines.geoms_header.c_str());
                if (ImGui::IsItemToggledOpen()) repaint(world);
                if (listed) {
                    for (const std::string& g : lines.geoms) ImGui::TextUnformatted(g.c_str());
                }
                if (issue == kLargeDofVelocity) {
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted("Large DOF Velocity");
                    ImGui::TableNextColumn();
                    ImGui::TextColored(ImVec4(1.0f, 0.0f, 0.0f, 1.0f), "%s", lines.velocities.c_str());
                }
                ImGui::EndTable();
            }
            ImGui::PopID();
        }
    }
    // ImGui requires End after Begin even when Begin returned false for a collapsed or clipped
    // window, so this stands outside the if.
    ImGui::End();
    // Dropping links hides the window from the next pass on; the velocities stay until another
    // panic overwrites them.
    if (!open) report->links.reset();
}

void PanicAnalyzerPlugin::build(velor_app::App& app) {
    app.world().add_observer<event::PanicEvent>(
        [](velor_app::World& world, const event::PanicEvent&, std::optional<velor_app::Entity>) {
            const auto* sim = world.resource<velorin::simulator::Velorin>();
            if (sim == nullptr) return;
            if (auto links = analyze(*sim)) {
                // Read now: the viewer resets the world after a panic, before the window shows it.
                auto& report = world.init_resource<AnalysisReport>();
                report.links = std::move(links);
                const auto velocities =
                    velorin_core::pipeline::constraints::velocities_of_last_step(sim->instances()[0].data);
                // Copies the values, because the instance's data does not outlive the reset with
                // these numbers in it.
                report.velocities.assign(velocities.begin(), velocities.end());
                repaint(world);  // the panic stops the editor, which then waits for input before a frame
            }
        });
    app.world().init_resource<AnalysisReport>();
    app.add_system(render_toolkit::ui::kUiPassSchedule, velor_app::kDefaultSet, "dazoduda::analyzer::analyze_window",
                   [](velor_app::SystemContext& c) { analyze_window(c.world); });
}

}  // namespace dazoduda::analyzer
