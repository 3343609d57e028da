// The Sensors and Metrics views over scene instance 0.

#include <imgui.h>

#include <fmt/format.h>

#include "dazoduda/ui/model_data_views.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/pipeline/constraints/reports.hpp"
#include "velorin_sensors/low/data.hpp"
#include "velorin_sensors/low/model.hpp"
#include "velorin_sensors/model/apparent.hpp"

namespace dazoduda::ui {
namespace {

velorin::simulator::Velorin& simulator(velor_app::World& world) {
    auto* sim = world.resource_mut<velorin::simulator::Velorin>();
    if (sim == nullptr) velor_utils::fatal("Velorin should be inserted at start-up");
    return *sim;
}

// Null when no model is loaded or the simulator has no instances, so element 0 is read only when
// it exists. A non-null result also proves that sim.model() is non-null, which Sensors::draw
// relies on when it dereferences the model.
const velorin_core::data::InstanceState* instance0(const velorin::simulator::Velorin& sim) {
    if (sim.model() == nullptr || sim.instances().empty()) return nullptr;
    return &sim.instances()[0].data;
}

}  // namespace

namespace sensors {

// Builds one row per apparent sensor, in model order. Both the apparent and the low-level sensor
// models are needed, since the first gives the names and the second helps locate the values; if
// either is absent the result is empty.
std::vector<SensorRow> sensor_rows(const velorin_core::model::Model& model,
                                   const velorin_core::data::InstanceState& data) {
    std::vector<SensorRow> rows;
    const auto* apparent = model.try_get<velorin_sensors::model::ApparentSensorModel>();
    const auto* low = model.try_get<velorin_sensors::low::model::SensorModel>();
    if (apparent == nullptr || low == nullptr) return rows;
    const auto& values = data.get<velorin_sensors::low::data::SensorData>().values;
    for (uint64_t s = 0; s < apparent->sensors.size(); ++s) {
        SensorRow row{apparent->sensors[s].name.value_or("Unnamed"), {}};
        // The range is half-open and indexes the flat value array shared by all sensors. The extra
        // size check cuts it short when fewer values are present: a range of 3 to 6 over 5 values
        // yields the two entries 3 and 4. A sensor with nothing in range still gets its row.
        const auto [start, end] = apparent->value_range(*low, s);
        for (uint64_t v = start; v < end && v < values.size(); ++v)
            row.values.push_back(fmt::format("{:.6f}", values[v]));
        rows.push_back(std::move(row));
    }
    return rows;
}

// The rows are rebuilt on each draw, so the text follows the current data. TextUnformatted prints
// names as they are, so a percent sign in one is not taken as a format.
void Sensors::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    const velorin::simulator::Velorin& sim = simulator(context.world);
    const auto* data = instance0(sim);
    if (data == nullptr) return;
    for (const SensorRow& row : sensor_rows(*sim.model(), *data)) {
        ImGui::TextUnformatted(row.label.c_str());
        for (size_t i = 0; i < row.values.size(); ++i) {
            // Skipped for the first value, so the values start on their own line under the label
            // and then run on along it.
            if (i > 0) ImGui::SameLine();
            ImGui::TextUnformatted(row.values[i].c_str());
        }
    }
}

}  // namespace sensors

namespace metrics {

// Keeps the input order; the pair ("a", 2) becomes the line "a = 2".
std::vector<std::string> row_count_lines(const std::vector<std::pair<std::string, uint64_t>>& counts) {
    std::vector<std::string> out;
    for (const auto& [name, count] : counts) out.push_back(fmt::format("{} = {}", name, count));
    return out;
}

namespace {

// Copies a map into the vector form that row_count_lines takes, in the map's own iteration order.
template <class Map>
std::vector<std::pair<std::string, uint64_t>> entries(const Map& map) {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const auto& [name, count] : map) out.emplace_back(name, count);
    return out;
}

void section(const std::string& title, const std::vector<std::string>& lines) {
    if (!ImGui::CollapsingHeader(title.c_str())) return;
    for (const std::string& line : lines) ImGui::TextUnformatted(line.c_str());
}

}  // namespace

void MetricsInspector::draw(const korvane_editor::Rect&, korvane_editor::view::ViewDrawContext& context) {
    const auto* data = instance0(simulator(context.world));
    if (data == nullptr) return;
    const auto* solve = data->try_get<velorin_core::pipeline::constraints::SolveConstraintsReport>();
    // The null test comes first, so without a solve report not even the header is drawn. A closed
    // header ends the draw here, before Indent, which keeps Indent and Unindent paired.
    if (solve == nullptr || !ImGui::CollapsingHeader("ImplicitConstraints")) return;
    ImGui::Indent();
    ImGui::TextUnformatted(fmt::format("Num Constraint Islands {}", solve->num_islands).c_str());
    ImGui::TextUnformatted(fmt::format("Max Island Constraints: {}", solve->max_island_rows).c_str());
    // The totals in the section titles come from the solve report and the breakdown from this one.
    // It may be absent: the titles still show their totals, with no lines beneath.
    const auto* build = data->try_get<velorin_core::pipeline::constraints::BuildConstraintReport>();
    section(fmt::format("Equality({})", solve->total_equality_rows),
            build ? row_count_lines(entries(build->equality_counts)) : std::vector<std::string>{});
    section(fmt::format("Unilateral({})", solve->total_unilateral_rows),
            build ? row_count_lines(entries(build->unilateral_counts)) : std::vector<std::string>{});
    ImGui::Unindent();
}

}  // namespace metrics

}  // namespace dazoduda::ui
