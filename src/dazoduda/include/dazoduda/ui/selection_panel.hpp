#pragma once
// The panel of what is selected (SelectionState), with the model data
// of each entry: a geometry's rows and colliders, a link's rows and inertia,
// a picked mesh's entity, material and mesh names. The picking messages
// become SelectionState entries in sync_picking_selection_to_state,
// deselections before selections. Every row text comes from a plain
// function below; draw only lays them out.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dazoduda/ui/selection_info.hpp"
#include "dazoduda/ui/selection_state.hpp"
#include "korvane_editor/view/view.hpp"
#include "korvane_math/spatial/spatial_inertia.hpp"
#include "render_toolkit/picking/picking.hpp"
#include "render_toolkit/scene_selection.hpp"
#include "velor_app/app.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace dazoduda::ui::selection_info {

inline constexpr float kBodyFontSize = 13.0f;
inline constexpr float kHeadingFontSize = 20.0f;
inline constexpr float kMassEpsilon = 1.1920929e-7f;

// The render assets' labels of the scene shown (replaced per spawn).
struct AssetsInfoMap {
    std::map<velor_app::asset::AssetKey, MaterialLabel> materials;
    std::map<velor_app::asset::AssetKey, std::string> meshes;
};

using Row = std::pair<std::string, std::string>;

std::string selected_heading(size_t count);        // "\nSelected (2)"
std::string type_line(SelectionEntry::Kind kind);  // "type: Link"
// Index, Name, Parent, Mass, CoM of a link; the inertia separately.
std::vector<Row> link_rows(const velorin_hl::model::view::SceneTreeViewer& viewer, uint64_t link);
// The centre of mass, zero for a mass below kMassEpsilon in size.
std::string com_text(const korvane_math::spatial::RigidBodyInertia& inertia);
// Row r: the elements (r, 0..2) of the rotational inertia, "{:>8.6f}" each.
std::array<std::array<std::string, 3>, 3> inertia_cells(const korvane_math::spatial::RigidBodyInertia& inertia);
// Index, Name, Shape, CollisionMask.
std::vector<Row> geom_rows(const velorin_hl::model::view::SceneTreeViewer& viewer, uint64_t geometry);
// Per collider built from the geometry: Index and Shape; empty without colliders.
std::vector<std::vector<Row>> collider_rows(const velorin_hl::model::view::SceneTreeViewer& viewer, uint64_t geometry);
// "Entity: …", "Material: \"name\"" or "Material: {}", "Mesh: \"3\"" or "Mesh: {}".
std::array<std::string, 3> renderable_lines(const velor_app::World& world, velor_app::Entity entity);
// A collider shape's debug text, e.g. "Sphere { radius: 0.1 }".
std::string collider_shape_debug(const velorin_core::model::collider::Shape& shape);

class SelectionInspector final : public korvane_editor::view::View {
public:
    static constexpr std::string_view kIdentity = "velor::selection";
    static constexpr std::string_view kTitle = "Selection";
    void on_register(velor_app::App& app) override;
    void draw(const korvane_editor::Rect& area, korvane_editor::view::ViewDrawContext& context) override;
};

struct PickingSyncCursors {
    velor_app::MessageCursor<render_toolkit::picking::PointerEvent<render_toolkit::Select>> selects;
    velor_app::MessageCursor<render_toolkit::picking::PointerEvent<render_toolkit::Deselect>> deselects;
};
void sync_picking_selection_to_state(velor_app::World& world, PickingSyncCursors& cursors);

class SelectionInfoPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::ui::selection_info::SelectionInfoPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::ui::selection_info
