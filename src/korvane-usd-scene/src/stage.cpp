/*
 * Opens a composed stage from a file or from text and answers queries about its prims, root-layer
 * metadata, asset paths and transforms. Construction lists the active, defined prims once, while
 * later queries go to the composed stage it holds. World matrices are built from local ones, and
 * both kinds are cached by path as they are asked for. Composition errors are logged when a stage
 * is destroyed or overwritten, not when it is opened.
 */
#include "korvane_usd_scene/stage.hpp"

#include <fmt/format.h>

#include <system_error>

#include "velor_log/log.hpp"
#include "velor_utils/utf8.hpp"

namespace korvane_usd_scene::stage {

namespace fs = std::filesystem;

namespace {

// Pre-order from the pseudo-root: active, defined, not abstract; a prim that
// fails stops its subtree.
void traverse(const ComposedStage& stage, const ComposedPrim& parent, std::vector<prim::PrimRef>& out) {
    // Children are pushed in reverse, so the stack hands them back in order: for a, b it holds b,
    // a, and a comes out first, followed by its whole subtree before b.
    std::vector<const ComposedPrim*> pending;
    for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it) {
        const std::string path = parent.path == "/" ? "/" + *it : parent.path + "/" + *it;
        if (const ComposedPrim* p = stage.prim(path)) pending.push_back(p);
    }
    while (!pending.empty()) {
        const ComposedPrim* p = pending.back();
        pending.pop_back();
        if (!p->active || p->specifier != Specifier::Def) continue;
        out.emplace_back(p->path);
        for (auto it = p->children.rbegin(); it != p->children.rend(); ++it) {
            if (const ComposedPrim* c = stage.prim(p->path + "/" + *it)) pending.push_back(c);
        }
    }
}

// Layer names reach messages, prim paths and Python as text: a stage file
// whose name is not UTF-8 is refused, however it is opened. The name is shown
// with the invalid bytes replaced.
std::optional<std::string> refuse_non_utf8(const fs::path& path) {
    if (velor_utils::utf8::is_valid(path.native())) return std::nullopt;
    return fmt::format(kPathNotUtf8, velor_utils::utf8::to_lossy(path.native()));
}

}  // namespace

UsdStage::UsdStage(fs::path path, std::shared_ptr<const ComposedStage> stage)
    : path_(std::move(path)), stage_(std::move(stage)) {
    traverse(*stage_, stage_->pseudo_root(), prims_);
}

// Moving empties the source's stage_, so its destructor logs nothing and the errors are reported
// once.
UsdStage::UsdStage(UsdStage&&) noexcept = default;
UsdStage& UsdStage::operator=(UsdStage&& other) noexcept {
    if (this != &other) {
        // The outgoing stage's errors must be logged before path_ and stage_ are replaced, since
        // the destructor will see only the new ones.
        if (stage_) report_composition_errors();
        path_ = std::move(other.path_);
        prims_ = std::move(other.prims_);
        stage_ = std::move(other.stage_);
        local_transform_cache_ = std::move(other.local_transform_cache_);
        world_transform_cache_ = std::move(other.world_transform_cache_);
    }
    return *this;
}

UsdStage::~UsdStage() {
    if (stage_) report_composition_errors();
}

// Errors with the same debug text count once. Three errors of which two match give one warning
// with a total of 2 and the counts per kind, then two debug lines with the details.
void UsdStage::report_composition_errors() const {
    std::vector<const CompositionError*> unique;
    std::vector<std::string> seen;
    for (const CompositionError& e : stage_->errors()) {
        std::string d = e.debug();
        if (std::find(seen.begin(), seen.end(), d) != seen.end()) continue;
        seen.push_back(std::move(d));
        unique.push_back(&e);
    }
    if (unique.empty()) return;
    std::map<std::string, std::size_t> counts;
    for (const CompositionError* e : unique) ++counts[e->kind];
    std::string lines;
    for (const auto& [kind, count] : counts) lines += fmt::format("{}  - {}={}", lines.empty() ? "" : "\n", kind, count);
    velor_log::warn(kLogTarget, kCompositionSummary, path_.string(), unique.size(), lines);
    for (const CompositionError* e : unique) {
        velor_log::debug(kLogTarget, kCompositionDetail, path_.string(), e->kind, e->message, e->debug());
    }
}

Result<UsdStage> UsdStage::open(const fs::path& path) {
    std::error_code failure;
    // Resolves symbolic links and fails if the file is missing, so the name check below applies to
    // the real path, which is also the one kept.
    const fs::path canonical = fs::canonical(path, failure);
    if (failure) return fail(fmt::format("{}: {}", velor_utils::utf8::to_lossy(path.native()), failure.message()));
    if (auto refused = refuse_non_utf8(canonical)) return fail(std::move(*refused));
    auto composed = ComposedStage::open(canonical);
    if (!composed) return velor_utils::error(composed.error());
    return UsdStage(canonical, std::move(*composed));
}

Result<UsdStage> UsdStage::open_text(std::string_view text, const fs::path& identifier) {
    if (auto refused = refuse_non_utf8(identifier)) return fail(std::move(*refused));
    auto composed = ComposedStage::open_text(text, identifier.string());
    if (!composed) return velor_utils::error(composed.error());
    return UsdStage(identifier, std::move(*composed));
}

Result<prim::PrimRef> UsdStage::prim_at(std::string_view path) const {
    if (path.empty() || path.front() != '/') return fail(fmt::format("invalid USD prim path {:?}", path));
    return prim::PrimRef(path);
}

// An unauthored value stays empty, so the caller can tell it from an authored one; a kind other
// than float or double is an error.
Result<std::optional<float>> UsdStage::meters_per_unit() const {
    const auto& v = stage_->root_layer().meters_per_unit;
    if (!v) return std::optional<float>();
    if (v->kind == ValueKind::Float || v->kind == ValueKind::Double) return std::optional<float>(float(v->reals.at(0)));
    return fail(fmt::format(kBadMetersPerUnit, v->debug()));
}

// Unlike the unit scale, an absent or wrongly typed axis is not an error and reads as "Y".
Result<std::string> UsdStage::up_axis() const {
    const auto& v = stage_->root_layer().up_axis;
    if (v && (v->kind == ValueKind::Token || v->kind == ValueKind::String)) return v->texts.at(0);
    return std::string("Y");
}

// A bare name gains a slash, so "World" becomes "/World", and a full path is kept. Whether such a
// prim exists is not checked.
std::optional<std::string> UsdStage::default_prim_path() const {
    const auto& v = stage_->root_layer().default_prim;
    if (!v || v->kind != ValueKind::Token || v->texts.at(0).empty()) return std::nullopt;
    const std::string& token = v->texts[0];
    return token.starts_with('/') ? token : "/" + token;
}

Result<std::optional<std::string>> UsdStage::type_name(std::string_view path) const {
    const ComposedPrim* p = stage_->prim(prim::PrimRef(path).path());
    if (!p || p->type_name.empty()) return std::optional<std::string>();
    return std::optional<std::string>(p->type_name);
}

Result<std::optional<UsdAssetPath>> UsdStage::asset_path_attribute(const prim::Property& attribute) const {
    const ComposedPrim* p = attribute.prim();
    if (!p) return std::optional<UsdAssetPath>();
    auto opinion = stage_->default_opinion(*p, attribute.name());
    // A blocked value counts as unauthored, not as an error.
    if (!opinion || opinion->property->default_value->kind == ValueKind::ValueBlock) return std::optional<UsdAssetPath>();
    const Value& v = *opinion->property->default_value;
    if (v.kind != ValueKind::AssetPath) return fail(fmt::format(kNotAsset, attribute.path, v.debug()));
    UsdAssetPath out;
    out.authored = v.texts.at(0);
    const bool url = out.authored.starts_with("http://") || out.authored.starts_with("https://");
    // The path is anchored to the layer that holds the opinion, which need not be the root layer.
    // Web addresses are kept as written and never looked up on disk.
    out.identifier = url ? out.authored : ComposedStage::anchor_asset(opinion->spec.layer->identifier, out.authored);
    std::error_code failure;
    // The error_code overload keeps a failed disk check from throwing; resolved then stays unset,
    // as for a missing file.
    if (!url && fs::exists(out.identifier, failure)) out.resolved = out.identifier;
    return std::optional<UsdAssetPath>(std::move(out));
}

Result<transform::Matrix4d> UsdStage::local_transform_matrix(std::string_view path) const {
    if (path == "/") return transform::identity();
    if (auto it = local_transform_cache_.find(path); it != local_transform_cache_.end()) return it->second;
    const transform::AnyXformable prim{stage_, prim::PrimRef(path).path()};
    auto m = prim.default_local_to_parent_transform();
    if (!m) return m;
    // Only successes are cached, so a failing prim is evaluated again on the next call.
    local_transform_cache_.emplace(std::string(path), *m);
    return m;
}

Result<transform::Matrix4d> UsdStage::world_transform_matrix(std::string_view path) const {
    if (path == "/") return transform::identity();
    if (auto it = world_transform_cache_.find(path); it != world_transform_cache_.end()) return it->second;
    // Without recursion: a deep chain costs one local matrix per prim.
    std::vector<std::string> chain;
    std::string current(path);
    // Climbs to the nearest cached ancestor. With "/A" cached, "/A/B/C" gives the chain "/A/B/C",
    // "/A/B" and stops at "/A".
    while (current != "/" && !world_transform_cache_.contains(current)) {
        chain.push_back(current);
        const std::size_t slash = current.rfind('/');
        current = slash == 0 || slash == std::string::npos ? "/" : current.substr(0, slash);
    }
    // Ancestors first; the cache takes the results only when all succeed.
    std::vector<transform::Matrix4d> worlds;
    worlds.reserve(chain.size());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto local = local_transform_matrix(*it);
        if (!local) return local;
        const transform::AnyXformable prim{stage_, *it};
        auto reset = prim.has_reset_xform_stack();
        if (!reset) return velor_utils::error(reset.error());
        const std::size_t slash = it->rfind('/');
        const std::string parent = slash == 0 ? "/" : it->substr(0, slash);
        transform::Matrix4d world = *local;
        // For a prim that resets its stack or sits directly under the root, world equals local.
        // Otherwise the local matrix is the first operand and the parent's world the second;
        // swapping them would change the result.
        if (!*reset && parent != "/") {
            // Only the topmost chain entry finds worlds empty, and its parent is the cached path
            // where the climb stopped.
            const transform::Matrix4d& above = worlds.empty() ? world_transform_cache_.at(parent) : worlds.back();
            world = transform::multiply(*local, above);
        }
        worlds.push_back(world);
    }
    // chain runs child first and worlds ancestor first, hence the mirrored index: with two
    // entries, worlds[0] belongs to chain[1].
    for (std::size_t i = 0; i < worlds.size(); ++i) world_transform_cache_.emplace(chain[chain.size() - 1 - i], worlds[i]);
    // Not empty here: the path is neither "/" nor cached, so the chain holds at least the path
    // itself.
    return worlds.back();
}

Result<transform::UsdTransform> UsdStage::world_transform(const prim::PrimRef& prim) const {
    auto m = world_transform_matrix(prim.path());
    if (!m) return velor_utils::error(m.error());
    return transform::UsdTransform{*m};
}

// Lists the pseudo-root's children unfiltered, so inactive or abstract ones that prims_ leaves out
// appear here.
std::vector<std::string> UsdStage::root_prim_paths() const {
    std::vector<std::string> out;
    for (const std::string& name : stage_->pseudo_root().children) out.push_back("/" + name);
    return out;
}

}  // namespace korvane_usd_scene::stage
