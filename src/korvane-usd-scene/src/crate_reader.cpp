// A binary layer's specs arranged as the text reader arranges them: the
// pseudo-root's metadata and root prims, each prim's metadata, properties,
// children and variant sets, found from the children lists their specs hold.

#include "korvane_usd_scene/crate_reader.hpp"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <unordered_map>

#include "crate_file.hpp"
#include "crate_values.hpp"

namespace korvane_usd_scene::crate {

namespace {

// Nesting beyond this is refused, as in the text reader: building recurses once per level.
constexpr std::size_t kMaxDepth = 128;

// Builds a Layer by walking from the pseudo-root spec through the names that each spec lists for
// its children, properties and variant sets. Every name is joined to its parent's path and looked
// up in by_path_, so a spec that no list mentions is left out. The building methods return false
// on damage; message_ carries the reason up to build().
class LayerBuilder {
public:
    // The builder refers to the decoded file without owning it, so the file must outlive the
    // builder.
    LayerBuilder(const CrateFile& file, std::string identifier)
        : file_(file), values_(file), identifier_(std::move(identifier)) {}

    Result<Layer> build() {
        // The index has to be complete before the first spec() call. If two specs share a path,
        // emplace keeps the first.
        for (std::size_t i = 0; i < file_.specs.size(); ++i) by_path_.emplace(file_.paths[file_.specs[i].path], i);
        Layer layer;
        layer.identifier = identifier_;
        // Set here because prim_body does not read a specifier for the pseudo-root.
        layer.pseudo_root.specifier = Specifier::Def;
        const Spec* root = spec("/");
        if (!root || root->type != SpecType::PseudoRoot) return damaged("SPECS", "the layer has no pseudo-root spec");
        // The root's fields are walked twice: layer_metadata picks the layer-wide ones, prim_body
        // the lists of children and properties. Either one returning false has already recorded a
        // message for failure().
        if (!layer_metadata(*root, layer) || !prim_body(*root, "/", layer.pseudo_root, 0)) return failure();
        return layer;
    }

private:
    using FieldVisitor = std::function<bool(std::string_view name, Rep rep)>;

    // Moves the message out, so it can be called only once, as the last step of a build.
    Result<Layer> failure() { return fail(std::move(message_)); }
    Result<Layer> damaged(std::string_view section, std::string_view detail) {
        return fail(fmt::format(kDamaged, identifier_, section, detail));
    }
    // Keeps the first problem, the one closest to the damage, and returns false so that callers
    // can record and leave in a single statement.
    bool record(std::string_view section, std::string_view detail) {
        if (message_.empty()) message_ = fmt::format(kDamaged, identifier_, section, detail);
        return false;
    }
    // Records a value's problem against its field and spec path.
    bool check(const Problem& problem, std::string_view field, std::string_view path) {
        if (!problem) return true;
        return record(fmt::format("field {} of {}", field, path), *problem);
    }

    // Null when no spec has this path. Callers also check the type, since a path alone does not
    // tell what kind of spec it names.
    const Spec* spec(const std::string& path) const {
        const auto it = by_path_.find(path);
        return it == by_path_.end() ? nullptr : &file_.specs[it->second];
    }

    // Calls visit for the fields of one set in file order and stops at the first false. The loop
    // needs no bounds check: read_crate has verified every index and made sure that the list
    // finishes with an end mark.
    bool each_field(const Spec& s, const FieldVisitor& visit) {
        for (std::size_t i = s.field_set; file_.field_sets[i] != CrateFile::kEndOfSet; ++i) {
            const Field& field = file_.fields[file_.field_sets[i]];
            if (!visit(file_.tokens[field.token], Rep{field.rep})) return false;
        }
        return true;
    }

    // Reads the fields that belong to the layer as a whole. Other names pass without an error,
    // among them the lists that prim_body reads from the same spec.
    bool layer_metadata(const Spec& root, Layer& layer) {
        return each_field(root, [&](std::string_view name, Rep rep) {
            auto token_value = [&](std::optional<Value>& out) {
                Value v;
                if (!check(values_.value(rep, v, true), name, "/")) return false;
                out = std::move(v);
                return true;
            };
            if (name == "defaultPrim") return token_value(layer.default_prim);
            if (name == "upAxis") return token_value(layer.up_axis);
            if (name == "metersPerUnit") {
                double v = 0;
                if (!check(values_.real(rep, v), name, "/")) return false;
                layer.meters_per_unit = Value{ValueKind::Double, {}, {}, {v}, {}};
                return true;
            }
            if (name == "subLayers") return check(values_.tokens(rep, layer.sublayers), name, "/");
            if (name == "subLayerOffsets") return check(values_.layer_offsets(rep, layer.sublayer_offsets), name, "/");
            if (name == "timeCodesPerSecond" || name == "framesPerSecond") {
                double rate = 0;
                if (!check(values_.real(rep, rate), name, "/")) return false;
                // The finite test is needed next to the comparison: NaN <= 0 is false, so NaN
                // would otherwise pass, as would infinity.
                if (!std::isfinite(rate) || rate <= 0) return record(fmt::format("field {} of /", name), "not a positive number");
                (name == "timeCodesPerSecond" ? layer.time_codes_per_second : layer.frames_per_second) = rate;
                return true;
            }
            if (name == "layerRelocates" || name == "relocates") return check(values_.relocates(rep, layer.relocates), name, "/");
            return true;
        }) && pad_sublayer_offsets(layer);
    }

    // Gives every sublayer exactly one offset: with 3 sublayers and 1 offset, two default ones are
    // added, and surplus offsets are dropped. It runs after the whole field walk because the two
    // fields may come in either order. The result is constant, only to let the call be chained
    // with &&.
    static bool pad_sublayer_offsets(Layer& layer) {
        layer.sublayer_offsets.resize(layer.sublayers.size());
        return true;
    }

    // A prim's (or the pseudo-root's, or a variant's) own fields, then its
    // properties, children and variant sets.
    bool prim_body(const Spec& s, const std::string& path, PrimSpec& out, std::size_t depth) {
        // The pseudo-root is depth 0, so depth 128 is still accepted and 129 refused. A variant's
        // body counts as a level, like a child prim.
        if (depth > kMaxDepth) return record("SPECS", "prims nested too deeply");
        // The lists are only collected during the field walk and followed afterwards, so the
        // prim's own fields are complete before any recursion starts.
        std::vector<std::string> children, properties, variant_sets;
        const bool fields_ok = each_field(s, [&](std::string_view name, Rep rep) {
            if (name == "primChildren") return check(values_.tokens(rep, children), name, path);
            if (name == "properties") return check(values_.tokens(rep, properties), name, path);
            if (name == "variantSetChildren") return check(values_.tokens(rep, variant_sets), name, path);
            if (name == "primOrder") return check(values_.tokens(rep, out.child_order), name, path);
            if (name == "propertyOrder") return check(values_.tokens(rep, out.property_order), name, path);
            // Everything below describes a prim or a variant; for the pseudo-root only the lists
            // and orders above apply.
            if (s.type == SpecType::PseudoRoot) return true;
            if (name == "specifier") return check(values_.specifier(rep, out.specifier), name, path);
            if (name == "typeName") {
                Value v;
                if (!check(values_.value(rep, v), name, path)) return false;
                // The kind is tested before the text is taken, so that another type of value is
                // reported as damage and not used as a type name.
                if (v.kind != ValueKind::Token) return record(fmt::format("field {} of {}", name, path), "not a token");
                out.type_name = v.texts.at(0);
                return true;
            }
            if (name == "active") {
                // Decoded into a local first, so out.active changes only when the field is present
                // and readable.
                bool active = true;
                if (!check(values_.boolean(rep, active), name, path)) return false;
                out.active = active;
                return true;
            }
            if (name == "apiSchemas") return check(values_.token_list_op(rep, out.api_schemas), name, path);
            if (name == "references") return check(values_.reference_list_op(rep, out.references), name, path);
            // Payloads are decoded by the same list reader as references and differ only in where
            // they are stored.
            if (name == "payload") return check(values_.reference_list_op(rep, out.payloads), name, path);
            if (name == "inherits") return check(values_.token_list_op(rep, out.inherits), name, path);
            if (name == "specializes") return check(values_.token_list_op(rep, out.specializes), name, path);
            if (name == "variantSelection") return check(values_.variant_selections(rep, out.variant_selections), name, path);
            if (name == "relocates") return check(values_.relocates(rep, out.relocates), name, path);
            return true;  // kind, instanceable, documentation, custom data: not read
        });
        if (!fields_ok) return false;
        for (const std::string& name : properties) {
            const std::string property_path = path + "." + name;
            // A listed name must have a spec of a fitting type; a list that points to nothing is
            // treated as damage and not skipped.
            const Spec* p = spec(property_path);
            if (!p || (p->type != SpecType::Attribute && p->type != SpecType::Relationship))
                return record("SPECS", fmt::format("{} is listed but has no property spec", property_path));
            // Has to be tested before operator[] below creates the entry. Without it, a repeated
            // name would merge two readings into one property and appear twice in property_names.
            if (out.properties.contains(name)) return record("SPECS", fmt::format("{} is listed twice", property_path));
            out.property_names.push_back(name);
            if (!property(*p, property_path, out.properties[name])) return false;
        }
        for (const std::string& name : children) {
            // The root path already ends in a slash: "/" and A give "/A", while "/A" and B give
            // "/A/B".
            const std::string child_path = path == "/" ? "/" + name : path + "/" + name;
            const Spec* c = spec(child_path);
            if (!c || c->type != SpecType::Prim) return record("SPECS", fmt::format("{} is listed but has no prim spec", child_path));
            if (out.children.contains(name)) return record("SPECS", fmt::format("{} is listed twice", child_path));
            auto child = std::make_unique<PrimSpec>();
            // The child is attached to its parent only once it is fully built.
            if (!prim_body(*c, child_path, *child, depth + 1)) return false;
            out.child_names.push_back(name);
            out.children.emplace(name, std::move(child));
        }
        for (const std::string& set : variant_sets) {
            // Doubled braces print as single ones: path "/A" and set "look" give "/A{look=}", the
            // path of the variant set's own spec.
            const std::string set_path = fmt::format("{}{{{}=}}", path, set);
            const Spec* vs = spec(set_path);
            if (!vs || vs->type != SpecType::VariantSet)
                return record("SPECS", fmt::format("{} is listed but has no variant set spec", set_path));
            std::vector<std::string> variants;
            const bool ok = each_field(*vs, [&](std::string_view name, Rep rep) {
                // Other fields of the set return true without being read, so they cannot fail the
                // layer.
                return name != "variantChildren" || check(values_.tokens(rep, variants), name, set_path);
            });
            if (!ok) return false;
            // Creates the entry even when the set lists no variants, so an empty set still shows
            // in the prim. The reference stays valid through the loop, because the recursion fills
            // other PrimSpec objects.
            auto& slot = out.variant_sets[set];
            for (const std::string& variant : variants) {
                // Variant "red" of set "look" on "/A" has the path "/A{look=red}". Passed on as
                // the parent path, it makes the keys of the variant's own children, such as
                // "/A{look=red}/B".
                const std::string variant_path = fmt::format("{}{{{}={}}}", path, set, variant);
                const Spec* v = spec(variant_path);
                if (!v || v->type != SpecType::Variant)
                    return record("SPECS", fmt::format("{} is listed but has no variant spec", variant_path));
                auto body = std::make_unique<PrimSpec>();
                if (!prim_body(*v, variant_path, *body, depth + 1)) return false;
                // If the list names a variant twice, the later body replaces the earlier one,
                // unlike children and properties, where a repeat is refused.
                slot.insert_or_assign(variant, std::move(body));
            }
        }
        return true;
    }

    bool property(const Spec& s, const std::string& path, PropertySpec& out) {
        // Must be set before the fields are walked, since the typeName branch depends on it.
        out.relationship = s.type == SpecType::Relationship;
        return each_field(s, [&](std::string_view name, Rep rep) {
            if (name == "typeName") {
                Value v;
                if (!check(values_.value(rep, v), name, path)) return false;
                if (v.kind != ValueKind::Token) return record(fmt::format("field {} of {}", name, path), "not a token");
                // A relationship's type name must still be a valid token, but it is not kept.
                if (!out.relationship) out.type_name = v.texts.at(0);
                return true;
            }
            if (name == "default") {
                // A type no schema reader reads (a path expression, a
                // dictionary) is kept as a placeholder, not a damaged layer.
                Value v;
                if (!check(values_.value(rep, v, true), name, path)) return false;
                out.default_value = std::move(v);
                return true;
            }
            if (name == "timeSamples") {
                std::vector<TimeSample> samples;
                if (!check(values_.time_samples(rep, samples), name, path)) return false;
                out.time_samples = std::move(samples);
                return true;
            }
            // Relationship targets and attribute connections share one list; out.relationship
            // tells which of the two it holds.
            if (name == "targetPaths" || name == "connectionPaths") return check(values_.token_list_op(rep, out.targets), name, path);
            // These names are skipped explicitly, because any name not handled by now is stored as
            // metadata below.
            if (name == "custom" || name == "variability" || name == "targetChildren" || name == "connectionChildren")
                return true;
            // Other metadata as the text reader keeps it: texts as strings.
            Value v;
            if (!check(values_.value(rep, v, true), name, path)) return false;
            // Tokens and strings become one kind here, so metadata does not depend on which of the
            // two the file used.
            if (v.kind == ValueKind::Token) v.kind = ValueKind::String;
            out.metadata[std::string(name)] = std::move(v);
            return true;
        });
    }

    // Held by reference; read_layer keeps the file alive for the whole build.
    const CrateFile& file_;
    Values values_;
    std::string identifier_;
    // Path text to position in file_.specs, filled once at the start of build().
    std::unordered_map<std::string, std::size_t> by_path_;
    // The first problem found, empty while there is none; record() writes it and failure() takes
    // it.
    std::string message_;
};

}  // namespace

// Works in two stages: read_crate decodes and checks the sections, then LayerBuilder arranges the
// specs. The decoded file lives in this function, so it lasts as long as the builder that refers
// to it. Damage from either stage is reported in the same format, with the identifier, the place
// and the detail.
Result<Layer> read_layer(std::string_view bytes, std::string identifier) {
    CrateFile file;
    if (auto damage = read_crate(bytes, file)) return fail(fmt::format(kDamaged, identifier, damage->section, damage->detail));
    return LayerBuilder(file, std::move(identifier)).build();
}

}  // namespace korvane_usd_scene::crate
