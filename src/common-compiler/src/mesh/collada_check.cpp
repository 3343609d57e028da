#include "common_compiler/mesh/collada_check.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

namespace common_compiler::mesh::collada {

namespace {

using Fault = std::optional<std::string>;
constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

// The Collada reader separates values by these four characters only.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

template <typename Visit>
void for_each_token(std::string_view text, Visit&& visit) {
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_separator(text[at])) ++at;
        const size_t start = at;
        while (at < text.size() && !is_separator(text[at])) ++at;
        if (at > start && !visit(text.substr(start, at - start))) return;
    }
}

// Products of counts no larger than the file, kept from overflowing.
uint64_t saturating_multiply(uint64_t a, uint64_t b) {
    if (a != 0 && b > kUnbounded / a) return kUnbounded;
    return a * b;
}

uint64_t token_count(std::string_view text) {
    uint64_t count = 0;
    for_each_token(text, [&](std::string_view) { return ++count, true; });
    return count;
}

// An index as the reader takes it: decimal digits, a negative one counting as
// 0 (some exporters write -1). Values beyond 32 bits saturate: no count of a
// file the checks let through comes near them.
std::optional<uint64_t> parse_index(std::string_view token) {
    const bool negative = !token.empty() && token.front() == '-';
    if (negative) token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        value = std::min<uint64_t>(value * 10 + uint64_t(c - '0'), uint64_t(1) << 40);
    }
    return negative ? 0 : value;
}

// The inputs whose semantics the reader knows; the others it drops entirely,
// offsets included.
bool is_known_semantic(std::string_view semantic) {
    static constexpr std::string_view kSemantics[] = {"VERTEX",  "POSITION", "NORMAL",      "TEXCOORD",  "COLOR",
                                                      "TANGENT", "BINORMAL", "TEXTANGENT", "TEXBINORMAL"};
    return std::find(std::begin(kSemantics), std::end(kSemantics), semantic) != std::end(kSemantics);
}

bool is_array(std::string_view name) {
    static constexpr std::string_view kArrays[] = {"float_array", "int_array",    "bool_array",  "Name_array",
                                                   "IDREF_array", "SIDREF_array", "token_array"};
    return std::find(std::begin(kArrays), std::end(kArrays), name) != std::end(kArrays);
}

// The elements whose counts the checks take by id.
bool is_keyed(std::string_view name) {
    return is_array(name) || name == "source" || name == "vertices" || name == "geometry" || name == "controller";
}

// The instances whose reference the reader resolves or fails on (and leaks
// the scene it had built); a node instance it skips with a message.
bool is_resolved_instance(std::string_view name) {
    static constexpr std::string_view kInstances[] = {"instance_geometry", "instance_controller",
                                                      "instance_visual_scene", "instance_effect"};
    return std::find(std::begin(kInstances), std::end(kInstances), name) != std::end(kInstances);
}

// An effect's sampler names its surface in a <source> of text; the reader
// takes that as a name, never as a data source.
bool is_sampler(std::string_view name) { return name.starts_with("sampler"); }

struct PrimitiveKind {
    std::string_view name;
    enum class Lists { One, OnePerCount, Any } lists;  // how many <p> the count asks for
    uint64_t vertices_per_primitive;                   // for the index count of a single list; 0: per list
    uint64_t least_vertices_per_list;
};

constexpr PrimitiveKind kPrimitiveKinds[] = {
    {"triangles", PrimitiveKind::Lists::One, 3, 0},
    {"polylist", PrimitiveKind::Lists::One, 0, 0},
    {"lines", PrimitiveKind::Lists::Any, 0, 0},
    {"polygons", PrimitiveKind::Lists::OnePerCount, 0, 3},
    {"trifans", PrimitiveKind::Lists::OnePerCount, 0, 3},
    {"tristrips", PrimitiveKind::Lists::OnePerCount, 0, 3},
    {"linestrips", PrimitiveKind::Lists::OnePerCount, 0, 2},
};

const PrimitiveKind* primitive_kind(std::string_view name) {
    for (const PrimitiveKind& kind : kPrimitiveKinds) {
        if (kind.name == name) return &kind;
    }
    return nullptr;
}

class Checker {
public:
    explicit Checker(uint64_t file_size) : file_size_(file_size) {}

    Fault run(const pugi::xml_node& root) {
        if (Fault fault = index_and_check_counts(root)) return fault;
        for (const pugi::xml_node& node : arrays_) {
            const uint64_t values = token_count(node.text().get());
            const uint64_t count = node.attribute("count").as_ullong();
            if (values < count) return fmt::format(kArrayShort, node.name(), node.attribute("id").value(), values, count);
        }
        for (const pugi::xml_node& node : accessors_) {
            if (Fault fault = check_accessor(node)) return fault;
        }
        for (const pugi::xml_node& mesh : meshes_) {
            if (Fault fault = check_mesh(mesh)) return fault;
        }
        for (const pugi::xml_node& deformer : deformers_) {
            if (Fault fault = check_source_chain(deformer)) return fault;
        }
        for (const pugi::xml_node& skin : skins_) {
            if (Fault fault = check_skin(skin)) return fault;
        }
        for (const pugi::xml_node& instance : instances_) {
            const char* url = instance.attribute("url").value();
            if (resolve(url, [](std::string_view) { return true; }).empty()) {
                return fmt::format(kUnresolved, instance.name(), url, "element");
            }
        }
        return std::nullopt;
    }

private:
    // One walk: every id, every count-like attribute against the file size,
    // and the elements the later checks visit. <extra> belongs to other tools.
    Fault index_and_check_counts(const pugi::xml_node& root) {
        std::vector<pugi::xml_node> pending{root};
        while (!pending.empty()) {
            const pugi::xml_node node = pending.back();
            pending.pop_back();
            const std::string_view name = node.name();
            if (name == "extra") continue;
            // The reader files sources by id and looks a skin's missing inputs
            // up by the empty one: it would read them from this source unchecked.
            if (name == "source" && !is_sampler(node.parent().name()) && !*node.attribute("id").value()) {
                return fmt::format(kSourceWithoutId, owner_id(node));
            }
            if (const char* id = node.attribute("id").value(); *id) {
                auto& named = ids_[id];
                // The reader keeps one of the data elements under an id and
                // reads others' counts with it; lights and images may repeat.
                if (is_keyed(name) && std::any_of(named.begin(), named.end(), [](const pugi::xml_node& other) {
                        return is_keyed(other.name());
                    })) {
                    return fmt::format(kIdTwice, name, id);
                }
                named.push_back(node);
            }
            for (const char* attribute : {"count", "stride", "offset"}) {
                if (Fault fault = check_count_attribute(node, attribute)) return fault;
            }
            if (is_array(name)) arrays_.push_back(node);
            if (name == "accessor") accessors_.push_back(node);
            if (name == "mesh") meshes_.push_back(node);
            if (name == "skin") skins_.push_back(node);
            if (name == "skin" || name == "morph") deformers_.push_back(node);
            if (is_resolved_instance(name)) instances_.push_back(node);
            for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling()) {
                if (child.type() == pugi::node_element) pending.push_back(child);
            }
        }
        return std::nullopt;
    }

    // The id of the nearest element around the node that has one.
    static std::string_view owner_id(pugi::xml_node node) {
        for (node = node.parent(); node; node = node.parent()) {
            if (const char* id = node.attribute("id").value(); *id) return id;
        }
        return {};
    }

    Fault check_count_attribute(const pugi::xml_node& node, const char* name) const {
        const pugi::xml_attribute attribute = node.attribute(name);
        if (!attribute) return std::nullopt;
        std::string_view text = attribute.value();
        while (!text.empty() && is_separator(text.front())) text.remove_prefix(1);
        while (!text.empty() && is_separator(text.back())) text.remove_suffix(1);
        const bool digits =
            !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) return fmt::format(kNotACount, node.name(), name, attribute.value());
        if (text.size() > 19 || attribute.as_ullong() > file_size_) {
            return fmt::format(kCountAboveFileSize, node.name(), name, attribute.value(), file_size_);
        }
        return std::nullopt;
    }

    // The elements of the document under a "#id" reference whose name passes
    // the test; the reader's own look-up takes one of them.
    template <typename Accept>
    std::vector<pugi::xml_node> resolve(std::string_view reference, Accept&& accept) const {
        std::vector<pugi::xml_node> found;
        if (reference.empty() || reference.front() != '#') return found;
        const auto entry = ids_.find(std::string(reference.substr(1)));
        if (entry == ids_.end()) return found;
        for (const pugi::xml_node& node : entry->second) {
            if (accept(std::string_view(node.name()))) found.push_back(node);
        }
        return found;
    }

    Fault check_accessor(const pugi::xml_node& accessor) const {
        const std::string_view owner = accessor.parent().parent().attribute("id").value();
        const char* reference = accessor.attribute("source").value();
        const auto arrays = resolve(reference, is_array);
        if (arrays.empty()) return fmt::format(kUnresolved, "accessor", reference, "array");
        const uint64_t count = accessor.attribute("count").as_ullong();
        const uint64_t stride = accessor.attribute("stride").as_ullong(1);
        const uint64_t offset = accessor.attribute("offset").as_ullong();
        uint64_t params = 0;
        for (pugi::xml_node param = accessor.child("param"); param; param = param.next_sibling("param")) ++params;
        if (params > stride) return fmt::format(kParamsOverStride, owner, params, stride);
        // Whole strides: a skin's matrices are read as 16 values whatever the params say.
        const uint64_t span = saturating_multiply(count, stride);
        const uint64_t reach = span > kUnbounded - offset ? kUnbounded : offset + span;
        for (const pugi::xml_node& array : arrays) {
            const uint64_t held = array.attribute("count").as_ullong();
            if (reach > held) return fmt::format(kAccessorOutside, owner, reach, reference + 1, held);
        }
        return std::nullopt;
    }

    // The element count of the <source> elements under a reference (the
    // smallest of them), or the fault of the reference.
    Fault source_count(const pugi::xml_node& input, uint64_t& count) const {
        const char* reference = input.attribute("source").value();
        const auto sources = resolve(reference, [](std::string_view name) { return name == "source"; });
        if (sources.empty()) return fmt::format(kUnresolved, "input", reference, "source");
        count = kUnbounded;
        for (const pugi::xml_node& source : sources) {
            const pugi::xml_node accessor = source.child("technique_common").child("accessor");
            if (!accessor) return fmt::format(kNoAccessor, reference + 1);
            count = std::min<uint64_t>(count, accessor.attribute("count").as_ullong());
        }
        return std::nullopt;
    }

    struct Limit {
        uint64_t elements = kUnbounded;
        std::string source;
    };

    // The reader takes every primitive anywhere below a <mesh>, <extra> and
    // <accessor> included, and every <p>, <input> and <vcount> anywhere below a
    // primitive. Only those in their usual place are checked, so any other is
    // refused: a <p> the checks never saw may hold a token the reader loops on,
    // allocating without end.
    static Fault check_placement(const pugi::xml_node& mesh, const std::string& owner) {
        struct Pending {
            pugi::xml_node node;
            pugi::xml_node primitive;  // the nearest primitive around the node, if any
        };
        std::vector<Pending> pending;
        for (pugi::xml_node child = mesh.last_child(); child; child = child.previous_sibling()) {
            if (child.type() == pugi::node_element) pending.push_back({child, {}});
        }
        while (!pending.empty()) {
            const auto [node, around] = pending.back();
            pending.pop_back();
            const std::string_view name = node.name();
            const pugi::xml_node parent = node.parent();
            pugi::xml_node primitive = around;
            if (primitive_kind(name) != nullptr) {
                if (parent != mesh) return fmt::format(kOutOfPlace, name, owner, parent.name(), mesh.name());
                primitive = node;
            } else if (primitive && parent != primitive && (name == "p" || name == "input" || name == "vcount")) {
                return fmt::format(kOutOfPlace, name, owner, parent.name(), primitive.name());
            }
            for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling()) {
                if (child.type() == pugi::node_element) pending.push_back({child, primitive});
            }
        }
        return std::nullopt;
    }

    Fault check_mesh(const pugi::xml_node& mesh) {
        const std::string owner = mesh.parent().attribute("id").value();
        if (Fault fault = check_placement(mesh, owner)) return fault;
        const pugi::xml_node vertices = mesh.child("vertices");
        Limit vertex_limit;
        for (pugi::xml_node input = vertices.child("input"); input; input = input.next_sibling("input")) {
            if (!is_known_semantic(input.attribute("semantic").value())) continue;
            uint64_t count = 0;
            if (Fault fault = source_count(input, count)) return fault;
            if (count < vertex_limit.elements) vertex_limit = {count, input.attribute("source").value() + 1};
        }
        uint64_t vertices_used = 0;
        for (pugi::xml_node element = mesh.first_child(); element; element = element.next_sibling()) {
            const PrimitiveKind* kind = primitive_kind(element.name());
            if (kind == nullptr) continue;
            if (Fault fault = check_primitive(element, *kind, owner, vertices, vertex_limit, vertices_used)) {
                return fault;
            }
        }
        vertices_used_[owner] = std::max(vertices_used_[owner], vertices_used);
        return std::nullopt;
    }

    Fault check_primitive(const pugi::xml_node& element, const PrimitiveKind& kind, const std::string& owner,
                          const pugi::xml_node& vertices, const Limit& vertex_limit, uint64_t& vertices_used) const {
        // Per index offset, the fewest elements among the inputs read at it.
        std::map<uint64_t, Limit> limits;
        uint64_t vertex_offset = kUnbounded;
        for (pugi::xml_node input = element.child("input"); input; input = input.next_sibling("input")) {
            const std::string_view semantic = input.attribute("semantic").value();
            if (!is_known_semantic(semantic)) continue;
            const uint64_t offset = input.attribute("offset").as_ullong();
            Limit limit;
            if (semantic == "VERTEX") {
                const std::string_view reference = input.attribute("source").value();
                if (!vertices || reference != fmt::format("#{}", vertices.attribute("id").value())) {
                    return fmt::format(kUnresolved, "input", reference, "<vertices> of the mesh");
                }
                vertex_offset = offset;
                limit = vertex_limit;
            } else {
                if (Fault fault = source_count(input, limit.elements)) return fault;
                limit.source = input.attribute("source").value() + 1;
            }
            const auto [entry, added] = limits.emplace(offset, limit);
            if (!added && limit.elements < entry->second.elements) entry->second = limit;
        }
        const uint64_t count = element.attribute("count").as_ullong();
        if (count > 0 && vertex_offset == kUnbounded) return fmt::format(kNoVertexInput, kind.name, owner);
        const uint64_t stride = limits.empty() ? 1 : limits.rbegin()->first + 1;

        std::vector<pugi::xml_node> lists;
        for (pugi::xml_node p = element.child("p"); p; p = p.next_sibling("p")) lists.push_back(p);
        if (kind.lists == PrimitiveKind::Lists::OnePerCount && lists.size() != count) {
            return fmt::format(kListCount, kind.name, owner, lists.size(), count);
        }
        if (kind.lists == PrimitiveKind::Lists::One && count > 0 && lists.size() != 1) {
            return fmt::format(kListCount, kind.name, owner, lists.size(), count);
        }
        uint64_t needed = 0;  // indices of the single list, where the count fixes them
        if (kind.vertices_per_primitive > 0) {
            needed = saturating_multiply(kind.vertices_per_primitive * count, stride);
        }
        if (kind.name == "polylist" && count > 0) {
            uint64_t polygon_vertices = 0;
            if (Fault fault = sum_vcount(element, owner, count, false, polygon_vertices)) return fault;
            needed = saturating_multiply(polygon_vertices, stride);
        }
        for (const pugi::xml_node& p : lists) {
            const std::string_view text = p.text().get();
            const uint64_t indices = token_count(text);
            if (kind.lists == PrimitiveKind::Lists::One) {
                if (count > 0 && indices != needed) {
                    return fmt::format(kIndexCount, kind.name, owner, indices, needed);
                }
            } else if (indices % stride != 0) {
                return fmt::format(kIndexCount, kind.name, owner, indices, (indices / stride + 1) * stride);
            }
            if (indices / stride < kind.least_vertices_per_list) {
                return fmt::format(kTooFewVertices, kind.name, owner, indices / stride, kind.least_vertices_per_list);
            }
            uint64_t position = 0;
            Fault fault;
            for_each_token(text, [&](std::string_view token) {
                const auto index = parse_index(token);
                const uint64_t offset = position++ % stride;
                if (!index) {
                    fault = fmt::format(kNotAnIndex, "p", owner, token);
                    return false;
                }
                const auto limit = limits.find(offset);
                if (limit != limits.end() && *index >= limit->second.elements) {
                    fault = fmt::format(kIndexOutside, kind.name, owner, *index, offset, limit->second.elements,
                                        limit->second.source);
                    return false;
                }
                if (offset == vertex_offset) vertices_used = std::max(vertices_used, *index + 1);
                return true;
            });
            if (fault) return fault;
        }
        return std::nullopt;
    }

    // The total of the first `count` values of an element's <vcount> (vertices
    // of a <polylist>, weights of <vertex_weights>), held below the file size
    // plus one: no larger total can match the file's indices.
    Fault sum_vcount(const pugi::xml_node& element, const std::string& owner, uint64_t count, bool zero_allowed,
                     uint64_t& total) const {
        uint64_t read = 0;
        Fault fault;
        for_each_token(element.child("vcount").text().get(), [&](std::string_view token) {
            const auto value = parse_index(token);
            if (!value) fault = fmt::format(kNotAnIndex, "vcount", owner, token);
            if (value && *value == 0 && !zero_allowed) fault = fmt::format(kEmptyPolygon, owner);
            if (fault) return false;
            total = std::min(total + *value, file_size_ + 1);
            return ++read < count;
        });
        if (fault) return fault;
        if (read < count) return fmt::format(kVcountShort, element.name(), owner, read, count);
        return std::nullopt;
    }

    // A skin or morph deforms a geometry or the output of another controller;
    // the reader follows that chain to its geometry without a guard.
    Fault check_source_chain(const pugi::xml_node& deformer) const {
        std::vector<pugi::xml_node> visited;
        pugi::xml_node at = deformer;
        while (true) {
            const char* reference = at.attribute("source").value();
            const auto found = resolve(reference, [](std::string_view name) {
                return name == "geometry" || name == "controller";
            });
            if (found.empty()) return fmt::format(kUnresolved, at.name(), reference, "geometry or controller");
            const pugi::xml_node target = found.front();  // ids of these are unique
            if (std::string_view(target.name()) == "geometry") return std::nullopt;
            if (std::find(visited.begin(), visited.end(), target) != visited.end()) {
                return fmt::format(kControllerCycle, target.attribute("id").value());
            }
            visited.push_back(target);
            at = target.child("skin") ? target.child("skin") : target.child("morph");
            if (!at) return fmt::format(kUnresolved, "controller", reference, "skin or morph");
        }
    }

    // A skin's weights are looked up per vertex of its mesh and index its
    // joint and weight sources without a check of their own.
    Fault check_skin(const pugi::xml_node& skin) const {
        const std::string owner = skin.parent().attribute("id").value();
        uint64_t joints = 0;
        uint64_t joint_entries = 0;
        uint64_t matrices = kUnbounded;
        for (pugi::xml_node input = skin.child("joints").child("input"); input; input = input.next_sibling("input")) {
            const std::string_view semantic = input.attribute("semantic").value();
            if (semantic != "JOINT" && semantic != "INV_BIND_MATRIX") continue;
            uint64_t entries = 0;
            if (Fault fault = source_count(input, entries)) return fault;
            const char* reference = input.attribute("source").value();
            const auto sources = resolve(reference, [](std::string_view name) { return name == "source"; });
            for (const pugi::xml_node& source : sources) {
                const pugi::xml_node accessor = source.child("technique_common").child("accessor");
                if (semantic == "INV_BIND_MATRIX") {
                    if (accessor.attribute("stride").as_ullong(1) < 16) {
                        return fmt::format(kBindMatrixStride, owner, accessor.attribute("stride").as_ullong(1));
                    }
                    matrices = std::min(matrices, entries);
                    continue;
                }
                for (const auto& array : resolve(accessor.attribute("source").value(), is_array)) {
                    joints = std::max<uint64_t>(joints, array.attribute("count").as_ullong());
                }
                joint_entries = entries;
            }
        }
        if (joint_entries < joints) return fmt::format(kSkinSourceShort, owner, "JOINT", joint_entries, joints);
        if (matrices != kUnbounded && matrices < joints) {
            return fmt::format(kSkinSourceShort, owner, "INV_BIND_MATRIX", matrices, joints);
        }

        const pugi::xml_node weights = skin.child("vertex_weights");
        uint64_t weight_entries = kUnbounded;
        for (pugi::xml_node input = weights.child("input"); input; input = input.next_sibling("input")) {
            if (std::string_view(input.attribute("semantic").value()) != "WEIGHT") continue;
            if (Fault fault = source_count(input, weight_entries)) return fault;
        }
        const uint64_t weighed = weights.attribute("count").as_ullong();
        std::string_view geometry = skin.attribute("source").value();
        if (!geometry.empty()) geometry.remove_prefix(1);  // the '#'
        const auto used = vertices_used_.find(std::string(geometry));
        if (used != vertices_used_.end() && weighed < used->second) {
            return fmt::format(kWeightsShort, owner, weighed, used->second);
        }
        uint64_t pairs = 0;
        if (weighed > 0) {
            if (Fault fault = sum_vcount(weights, owner, weighed, true, pairs)) return fault;
        }
        uint64_t position = 0;
        Fault fault;
        for_each_token(weights.child("v").text().get(), [&](std::string_view token) {
            if (position >= 2 * pairs) return false;
            const auto index = parse_index(token);
            const bool joint = position++ % 2 == 0;
            if (!index) {
                fault = fmt::format(kNotAnIndex, "v", owner, token);
            } else if (joint && *index >= joints) {
                fault = fmt::format(kWeightIndexOutside, owner, "joint", *index, joints);
            } else if (!joint && *index >= weight_entries) {
                fault = fmt::format(kWeightIndexOutside, owner, "weight", *index, weight_entries);
            }
            return !fault;
        });
        if (fault) return fault;
        if (position < 2 * pairs) return fmt::format(kIndexCount, "v", owner, position, 2 * pairs);
        return std::nullopt;
    }

    uint64_t file_size_;
    std::unordered_map<std::string, std::vector<pugi::xml_node>> ids_;
    std::vector<pugi::xml_node> arrays_, accessors_, meshes_, skins_, deformers_, instances_;
    std::unordered_map<std::string, uint64_t> vertices_used_;  // geometry id: highest vertex index + 1
};

}  // namespace

std::optional<std::string> check_document(std::span<const uint8_t> bytes) {
    pugi::xml_document document;
    // The Collada reader parses the file as one UTF-8 string that ends at its
    // first NUL, with these options: both must see the same elements and text.
    const size_t length = size_t(std::find(bytes.begin(), bytes.end(), uint8_t(0)) - bytes.begin());
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.data(), length, pugi::parse_full, pugi::encoding_utf8);
    if (!parsed) return fmt::format(kXmlUnreadable, parsed.description(), parsed.offset);
    const pugi::xml_node root = document.document_element();
    if (std::string_view(root.name()) != "COLLADA") {
        return fmt::format(kUnresolved, "document", root.name(), "COLLADA root");
    }
    return Checker(length).run(root);
}

}  // namespace common_compiler::mesh::collada
