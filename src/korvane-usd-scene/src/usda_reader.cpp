// The USDA grammar: layer metadata, prims with their metadata, properties,
// variant sets and children, each value read as written and then typed by its
// declaration.

#include "korvane_usd_scene/usda_reader.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "korvane_usd_scene/crate_reader.hpp"
#include "usda_lexer.hpp"
#include "usda_raw.hpp"
#include "velor_utils/format.hpp"
#include "velor_utils/utf8.hpp"

namespace korvane_usd_scene::usda {

namespace {

// Nesting beyond this is refused: the reader recurses once per level.
constexpr std::size_t kMaxDepth = 128;

// Explicit is what an entry without a keyword means; the others correspond to the keywords that
// list_op_keyword knows.
enum class ListOpKind : std::uint8_t { Explicit, Prepend, Append, Delete, Add, Reorder };

std::optional<ListOpKind> list_op_keyword(std::string_view word) {
    if (word == "prepend") return ListOpKind::Prepend;
    if (word == "append") return ListOpKind::Append;
    if (word == "delete") return ListOpKind::Delete;
    if (word == "add") return ListOpKind::Add;
    if (word == "reorder") return ListOpKind::Reorder;
    return std::nullopt;
}

// Each kind fills its own list and leaves the others alone, so a prim can hold a prepend and a
// delete for the same key. Writing the same kind again replaces the earlier items.
template <class T>
void set_list_op(ListOp<T>& op, ListOpKind kind, std::vector<T> items) {
    switch (kind) {
        case ListOpKind::Explicit: op.explicit_items = std::move(items); break;
        case ListOpKind::Prepend: op.prepended = std::move(items); break;
        case ListOpKind::Append: op.appended = std::move(items); break;
        case ListOpKind::Add: op.added = std::move(items); break;
        case ListOpKind::Delete: op.deleted = std::move(items); break;
        case ListOpKind::Reorder: op.ordered = std::move(items); break;
    }
}

// Position and text of the first thing that went wrong; layer() turns it into the message the
// caller sees.
struct Failure {
    std::string message;
    std::size_t line;
    std::size_t column;
};

// A recursive descent parser with one token of look-ahead in tok_. Each reading method starts with
// tok_ on the first token it handles and leaves it on the one after its construct. A false return
// means that failure_ is set, and callers pass it straight up.
class Parser {
public:
    // The first token is loaded here, so the grammar methods can look at tok_ at once. If that
    // token is already bad, the failure is kept until layer() reports it.
    Parser(std::string_view text, std::string identifier) : lexer_(text), identifier_(std::move(identifier)) {
        advance();
    }

    Result<Layer> layer() {
        Layer out;
        out.identifier = identifier_;
        out.pseudo_root.specifier = Specifier::Def;
        if (!run([&] { return layer_body(out); })) {
            return fail(fmt::format(kSyntax, identifier_, failure_->line, failure_->column, failure_->message));
        }
        return out;
    }

private:
    template <class F>
    bool run(F&& body) {
        // The body's own result is not enough. A bad token turns tok_ into End, and a loop that
        // stops at End may then return true, so failure_ decides.
        body();
        return !failure_;
    }

    void advance() {
        // After a failure the lexer is not asked again, which keeps tok_ at End and lets the open
        // loops finish.
        if (failure_) return;
        tok_ = lexer_.next();
        if (tok_.kind == Tok::Bad) error(std::string(lexer_.error()));
    }

    // The first failure is kept, since later ones tend to follow from it. Setting the token to End
    // stops loops that wait for a closing sign, and the false result lets callers write "return
    // error(...)".
    bool error(std::string message) {
        if (!failure_) failure_ = Failure{std::move(message), tok_.line, tok_.column};
        tok_.kind = Tok::End;
        return false;
    }

    // For faults noticed after a value has been consumed, when tok_ already stands behind it and
    // would point to the wrong place.
    bool error_at(std::string message, std::size_t line, std::size_t column) {
        if (!failure_) failure_ = Failure{std::move(message), line, column};
        tok_.kind = Tok::End;
        return false;
    }

    bool is_punct(char c) const { return tok_.kind == Tok::Punct && tok_.punct == c; }
    bool is_ident(std::string_view word) const { return tok_.kind == Tok::Ident && tok_.text == word; }

    bool expect(char c) {
        if (!is_punct(c)) return error(fmt::format("expected `{}`", c));
        advance();
        return true;
    }

    std::optional<std::string> take_string() {
        if (tok_.kind != Tok::String) {
            error("expected a string");
            return std::nullopt;
        }
        // The text is moved out before advance(), which overwrites tok_.
        std::string s = std::move(tok_.text);
        advance();
        return s;
    }

    std::optional<std::string> take_ident() {
        if (tok_.kind != Tok::Ident) {
            error("expected a name");
            return std::nullopt;
        }
        std::string s = std::move(tok_.text);
        advance();
        return s;
    }

    // Metadata in parentheses is accepted just at the very start. After it the layer is a run of
    // prims and root reorder statements until the end of the text.
    bool layer_body(Layer& out) {
        if (is_punct('(')) {
            advance();
            if (!layer_metadata(out)) return false;
        }
        while (tok_.kind != Tok::End) {
            if (is_ident("reorder")) {
                advance();
                if (!is_ident("rootPrims")) return error("expected `rootPrims`");
                advance();
                if (!expect('=') || !name_list(out.pseudo_root.child_order)) return false;
                continue;
            }
            // Root prims hang from the pseudo root, so the duplicate check in prim() covers them
            // as it does nested ones.
            if (!prim(out.pseudo_root, 0)) return false;
        }
        return true;
    }

    // A name or a list of names ("reorder nameChildren = [\"b\", \"a\"]").
    bool name_list(std::vector<std::string>& out) {
        // The position is saved before value() consumes the list, so a wrong entry is reported at
        // the start of the value.
        const std::size_t line = tok_.line;
        const std::size_t column = tok_.column;
        Raw raw;
        if (!value(raw, 0)) return false;
        // A second reorder statement replaces the first one, and None leaves the order empty.
        out.clear();
        return items_of(raw, out, [&](const Raw& item, std::vector<std::string>& names) {
            if (item.tag != Raw::Tag::String) return error_at("reorder entries must be strings", line, column);
            names.push_back(item.text);
            return true;
        });
    }

    // The caller has consumed the opening parenthesis. Every entry's value is parsed even when its
    // key is not handled below, because that is how the reader finds the next entry.
    bool layer_metadata(Layer& out) {
        while (!is_punct(')')) {
            if (tok_.kind == Tok::End) return error("unterminated layer metadata");
            if (tok_.kind == Tok::String) {  // documentation
                advance();
                continue;
            }
            auto key = take_ident();
            if (!key || !expect('=')) return false;
            const std::size_t line = tok_.line;
            const std::size_t column = tok_.column;
            Raw raw;
            // value() puts this name into its message about a NUL in an asset path, so it must be
            // set before the call.
            field_ = *key;
            if (!value(raw, 0)) return false;
            if (*key == "subLayers") {
                if (raw.tag != Raw::Tag::List) return error_at("subLayers must be a list of asset paths", line, column);
                for (const Raw& item : raw.items) {
                    if (item.tag != Raw::Tag::Asset && item.tag != Raw::Tag::Reference)
                        return error_at("subLayers must be a list of asset paths", line, column);
                    // The two lists run in parallel: the offset at an index belongs to the
                    // sublayer at the same index, so both grow together.
                    out.sublayers.push_back(item.text);
                    out.sublayer_offsets.push_back(item.offset);
                }
            } else if (*key == "relocates") {
                if (raw.tag != Raw::Tag::Dict)
                    return error_at("relocates must map prim paths to prim paths", line, column);
                for (std::size_t i = 0; i < raw.keys.size(); ++i) {
                    // Both sides must have been written between angle brackets. A quoted key holds
                    // the same kind of text, so key_paths is what tells the two apart.
                    if (raw.key_paths.size() <= i || !raw.key_paths[i] || raw.items[i].tag != Raw::Tag::Path)
                        return error_at("relocates must map prim paths to prim paths", line, column);
                    out.relocates.emplace_back(raw.keys[i], raw.items[i].text);
                }
            } else if (*key == "timeCodesPerSecond" || *key == "framesPerSecond") {
                double rate = 0;
                // Zero, negative and infinite rates are refused, as is NaN. Without the entry the
                // layer keeps the rate it was constructed with.
                if (!raw_real(raw, rate) || !std::isfinite(rate) || rate <= 0)
                    return error_at(fmt::format("{} must be a positive number", *key), line, column);
                (*key == "timeCodesPerSecond" ? out.time_codes_per_second : out.frames_per_second) = rate;
            } else if (*key == "defaultPrim") {
                out.default_prim = metadata_value(raw);
            } else if (*key == "upAxis") {
                out.up_axis = metadata_value(raw);
            } else if (*key == "metersPerUnit") {
                out.meters_per_unit = metadata_value(raw, "double");
            }
            // The semicolon is optional because entries are usually parted by line breaks, which
            // the lexer drops.
            if (is_punct(';')) advance();
        }
        advance();
        return true;
    }

    // Untyped metadata: layer strings read as tokens, property strings as
    // strings; numbers as the given type or as integers when written so.
    Value metadata_value(const Raw& raw, std::string_view number_type = {}, ValueKind text_kind = ValueKind::Token) {
        Value v;
        if (raw.tag == Raw::Tag::String) {
            v.kind = text_kind;
            v.texts.push_back(raw.text);
        } else if (raw.tag == Raw::Tag::Number) {
            // Finding one of these characters marks a real number: "24" is read as int64, "24.0"
            // and "1e3" as double. The letters i and n catch inf and nan. A caller's number_type
            // overrides this, so metersPerUnit = 1 is still a double.
            const bool integral = raw.text.find_first_of(".eEin") == std::string::npos;
            TypedValue typed = typed_value(raw, !number_type.empty() ? number_type : integral ? "int64" : "double");
            // A number that does not convert raises no error here; the result stays a
            // default-constructed Value.
            if (typed.ok) v = std::move(typed.value);
        } else if (raw.tag == Raw::Tag::Ident && (raw.text == "true" || raw.text == "false")) {
            v.kind = ValueKind::Bool;
            v.ints.push_back(raw.text == "true");
        } else {
            v.kind = ValueKind::Dictionary;  // any other shape, kept only as "not a number or text"
        }
        return v;
    }

    // Reads one value of whatever form comes next, without knowing its declared type; typed_value
    // checks the fit later. The depth grows with each tuple, list, dictionary and offset block,
    // which bounds the recursion.
    bool value(Raw& out, std::size_t depth) {
        if (depth > kMaxDepth) return error("values nested too deeply");
        switch (tok_.kind) {
            case Tok::Number: out.tag = Raw::Tag::Number; break;
            case Tok::String: out.tag = Raw::Tag::String; break;
            case Tok::Ident: out.tag = Raw::Tag::Ident; break;
            case Tok::Path: out.tag = Raw::Tag::Path; break;
            case Tok::Asset: {
                // A path ends at its first NUL once it is opened: "a.usda\0junk" would compose a.usda.
                if (tok_.text.find('\0') != std::string::npos) {
                    return error(fmt::format(kNulInAsset, field_, velor_utils::format::quoted(tok_.text)));
                }
                out.tag = Raw::Tag::Asset;
                out.text = std::move(tok_.text);
                advance();
                // An asset directly followed by a path, as in "@a.usda@</Prim>", forms one
                // reference to that prim in that layer.
                if (tok_.kind == Tok::Path) {
                    out.tag = Raw::Tag::Reference;
                    out.path = std::move(tok_.text);
                    advance();
                }
                if (is_punct('(')) return layer_offset(out.offset, depth);
                return true;
            }
            case Tok::Punct:
                if (is_punct('(')) {
                    out.tag = Raw::Tag::Tuple;
                    return tuple(out, ')', depth + 1);
                }
                if (is_punct('[')) {
                    out.tag = Raw::Tag::List;
                    return tuple(out, ']', depth + 1);
                }
                if (is_punct('{')) {
                    out.tag = Raw::Tag::Dict;
                    return dictionary(out, depth + 1);
                }
                return error("expected a value");
            default: return error("expected a value");
        }
        // Numbers, strings, names and paths share this ending and keep their text as written. An
        // opening parenthesis after a path is left for the caller, since behind a relationship
        // target it starts the property's metadata.
        out.text = std::move(tok_.text);
        advance();
        // The two parts of a reference have a fixed order, so a path in front of an asset is
        // refused here.
        if (out.tag == Raw::Tag::Path && tok_.kind == Tok::Asset) return error("expected a value");
        return true;
    }

    // "(offset = 10; scale = 2)" after an asset; other entries (custom data)
    // are read and dropped.
    bool layer_offset(LayerOffset& out, std::size_t depth) {
        // Steps over the opening parenthesis, which the callers have tested for.
        advance();
        while (!is_punct(')')) {
            if (tok_.kind == Tok::End) return error("expected `)`");
            const std::size_t line = tok_.line;
            const std::size_t column = tok_.column;
            auto key = take_ident();
            if (!key || !expect('=')) return false;
            Raw raw;
            if (!value(raw, depth + 1)) return false;
            if (*key == "offset" || *key == "scale") {
                double v = 0;
                if (!raw_real(raw, v) || !std::isfinite(v))
                    return error_at(fmt::format("layer {} must be a finite number", *key), line, column);
                // The position is that of the key, as the value has been consumed by now. A field
                // that is not given keeps the default of LayerOffset.
                if (*key == "scale" && v == 0) return error_at("layer scale must not be 0", line, column);
                (*key == "offset" ? out.offset : out.scale) = v;
            }
            if (is_punct(';') || is_punct(',')) advance();
        }
        advance();
        return true;
    }

    // Serves tuples and lists alike; the closing sign tells them apart. The depth passed in
    // already counts this level, so the items are read with it unchanged.
    bool tuple(Raw& out, char close, std::size_t depth) {
        advance();
        while (!is_punct(close)) {
            if (tok_.kind == Tok::End) return error(fmt::format("expected `{}`", close));
            Raw item;
            if (!value(item, depth)) return false;
            // An internal reference with its offset: "[</Proto> (offset = 2)]".
            if (close == ']' && item.tag == Raw::Tag::Path && is_punct('(') && !layer_offset(item.offset, depth))
                return false;
            out.items.push_back(std::move(item));
            // A comma is required between items and allowed after the last: "(1, 2,)" has two
            // items, while "(1 2)" fails.
            if (is_punct(',')) {
                advance();
            } else if (!is_punct(close)) {
                return error(fmt::format("expected `,` or `{}`", close));
            }
        }
        advance();
        return true;
    }

    // Time samples ("0: 1.5,") and dictionaries ("string key = value").
    bool dictionary(Raw& out, std::size_t depth) {
        advance();
        while (!is_punct('}')) {
            if (tok_.kind == Tok::End) return error("expected `}`");
            std::string key;
            bool key_path = false;
            if (tok_.kind == Tok::Path) {  // relocates: "</A/b>: </A/c>"
                key = std::move(tok_.text);
                key_path = true;
                advance();
                if (!expect(':')) return false;
            } else if (tok_.kind == Tok::Number) {
                // Time codes stay as text here; time_samples() converts them when the dictionary
                // turns out to belong to a timeSamples property.
                key = std::move(tok_.text);
                advance();
                if (!expect(':')) return false;
            } else {
                if (tok_.kind != Tok::Ident && tok_.kind != Tok::String) return error("expected a dictionary key");
                // The written type of an entry is skipped with its brackets and not stored, so
                // "double[] weights = [1, 2]" keeps just the key and the list.
                advance();  // the entry's type
                if (tok_.kind == Tok::Punct && tok_.punct == '[') {
                    advance();
                    if (!expect(']')) return false;
                }
                if (tok_.kind != Tok::Ident && tok_.kind != Tok::String) return error("expected a dictionary key");
                key = std::move(tok_.text);
                advance();
                if (!expect('=')) return false;
            }
            Raw item;
            if (!value(item, depth)) return false;
            // Keys, path flags and items are appended together once the value has been read, so
            // one index is valid for all three. The loops over a dictionary depend on that.
            out.keys.push_back(std::move(key));
            out.key_paths.push_back(key_path);
            out.items.push_back(std::move(item));
            if (is_punct(',') || is_punct(';')) advance();
        }
        advance();
        return true;
    }

    // Reads one prim with everything below it and attaches it to the parent at the end. Since
    // prims recurse through prim_body(), the depth limit guards the call stack against deep
    // nesting.
    bool prim(PrimSpec& parent, std::size_t depth) {
        if (depth > kMaxDepth) return error("prims nested too deeply");
        auto spec = std::make_unique<PrimSpec>();
        if (is_ident("def")) {
            spec->specifier = Specifier::Def;
        } else if (is_ident("over")) {
            spec->specifier = Specifier::Over;
        } else if (is_ident("class")) {
            spec->specifier = Specifier::Class;
        } else {
            return error("expected `def`, `over` or `class`");
        }
        advance();
        // The type is optional: "def Mesh "A"" has one and "def "A"" has none. The lexer separates
        // the two cases, because the name is a quoted string.
        if (tok_.kind == Tok::Ident) {
            spec->type_name = std::move(tok_.text);
            advance();
        }
        auto name = take_string();
        if (!name) return false;
        if (!valid_prim_name(*name)) return error(fmt::format("invalid prim name {:?}", *name));
        // Siblings must have distinct names. Checking before the body is read reports the repeated
        // name near its place instead of behind its closing brace.
        if (parent.children.contains(*name)) return error(fmt::format("duplicate prim {:?}", *name));
        if (is_punct('(')) {
            advance();
            if (!prim_metadata(*spec)) return false;
        }
        if (!prim_body(*spec, depth)) return false;
        // child_names records the written order beside the lookup by name in children. It has to
        // be filled first, as the next line moves the name away.
        parent.child_names.push_back(*name);
        parent.children.emplace(std::move(*name), std::move(spec));
        return true;
    }

    // Accepts letters, digits, underscores and each byte from 0x80 up, with no digit in front.
    // Names outside ASCII pass this way, their encoding having been checked by read_layer() before
    // parsing. "a_1" is valid; "1a", "a b" and the empty name are not.
    static bool valid_prim_name(std::string_view name) {
        if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
        for (const char c : name) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                            static_cast<unsigned char>(c) >= 0x80;
            if (!ok) return false;
        }
        return true;
    }

    // Used for prims and for variants, whose bodies follow the same rules. What is neither a
    // nested prim nor a variant set goes to property(), including the reorder statements.
    bool prim_body(PrimSpec& spec, std::size_t depth) {
        if (!expect('{')) return false;
        while (!is_punct('}')) {
            if (tok_.kind == Tok::End) return error("expected `}`");
            if (is_ident("def") || is_ident("over") || is_ident("class")) {
                if (!prim(spec, depth + 1)) return false;
            } else if (is_ident("variantSet")) {
                if (!variant_set(spec, depth)) return false;
            } else if (!property(spec)) {
                return false;
            }
            if (is_punct(';')) advance();
        }
        advance();
        return true;
    }

    bool variant_set(PrimSpec& spec, std::size_t depth) {
        advance();
        auto set_name = take_string();
        if (!set_name || !expect('=') || !expect('{')) return false;
        // Looking the set up by name creates it on first use, so a second block for the same set
        // adds to it. The reference stays valid while bodies are read, because these fill the new
        // variant and not this prim.
        auto& variants = spec.variant_sets[*set_name];
        while (!is_punct('}')) {
            auto variant_name = take_string();
            if (!variant_name) return false;
            // A variant is stored as a prim spec of its own, with the properties, children and
            // metadata it contributes.
            auto variant = std::make_unique<PrimSpec>();
            if (is_punct('(')) {
                advance();
                if (!prim_metadata(*variant)) return false;
            }
            // The deeper level matters because variants can hold prims and further variant sets,
            // which recurse as well.
            if (!prim_body(*variant, depth + 1)) return false;
            // A variant name that comes up again replaces the earlier variant, unlike a repeated
            // prim name, which is an error.
            variants.insert_or_assign(std::move(*variant_name), std::move(variant));
        }
        advance();
        return true;
    }

    bool prim_metadata(PrimSpec& spec) {
        while (!is_punct(')')) {
            if (tok_.kind == Tok::End) return error("unterminated prim metadata");
            if (tok_.kind == Tok::String) {
                advance();
                continue;
            }
            ListOpKind op = ListOpKind::Explicit;
            if (tok_.kind == Tok::Ident) {
                // The keyword stands before the key, as in "prepend references = ...". Without one
                // the entry counts as explicit.
                if (auto keyword = list_op_keyword(tok_.text)) {
                    op = *keyword;
                    advance();
                }
            }
            auto key = take_ident();
            if (!key || !expect('=')) return false;
            Raw raw;
            field_ = *key;
            if (!value(raw, 0)) return false;
            // value() leaves the parenthesis after a lone path alone, so the offset of "references
            // = </Proto> (offset = 2)" is read here. Inside a list, tuple() does the same for each
            // item.
            if ((*key == "references" || *key == "payload") && raw.tag == Raw::Tag::Path && is_punct('(') &&
                !layer_offset(raw.offset, 0))
                return false;
            if (!prim_metadata_entry(spec, *key, op, raw)) return false;
            if (is_punct(';')) advance();
        }
        advance();
        return true;
    }

    // A single item or a list of items, each read by `one`.
    template <class T, class F>
    bool items_of(const Raw& raw, std::vector<T>& out, F&& one) {
        // None succeeds without adding items, so callers that store the result through
        // set_list_op() still record an empty list.
        if (raw.tag == Raw::Tag::Ident && raw.text == "None") return true;
        if (raw.tag != Raw::Tag::List) return one(raw, out);
        for (const Raw& item : raw.items) if (!one(item, out)) return false;
        return true;
    }

    // Checks the shape of one parsed entry and files it in the spec. The items are collected in a
    // local list first, so a wrong one leaves the spec's list untouched.
    bool prim_metadata_entry(PrimSpec& spec, std::string_view key, ListOpKind op, const Raw& raw) {
        if (key == "apiSchemas" || key == "variantSets") {
            std::vector<std::string> names;
            const bool ok = items_of(raw, names, [&](const Raw& item, std::vector<std::string>& out) {
                if (item.tag != Raw::Tag::String) return error(fmt::format("{} entries must be strings", key));
                out.push_back(item.text);
                return true;
            });
            if (!ok) return false;
            // The names under variantSets are checked for their form but not stored; the sets
            // themselves come from the variantSet blocks in the body.
            if (key == "apiSchemas") set_list_op(spec.api_schemas, op, std::move(names));
            return true;
        }
        if (key == "references" || key == "payload") {
            std::vector<Reference> refs;
            const bool ok = items_of(raw, refs, [&](const Raw& item, std::vector<Reference>& out) {
                // The three forms differ in which part stays empty: an asset alone has no prim
                // path, a Reference has both, and a path alone has no asset and stays internal.
                if (item.tag == Raw::Tag::Asset) {
                    out.push_back({item.text, {}, item.offset, {}});
                } else if (item.tag == Raw::Tag::Reference) {
                    out.push_back({item.text, item.path, item.offset, {}});
                } else if (item.tag == Raw::Tag::Path) {
                    out.push_back({{}, item.text, item.offset, {}});
                } else {
                    return error(fmt::format("{} entries must be asset paths or prim paths", key));
                }
                return true;
            });
            if (!ok) return false;
            set_list_op(key == "references" ? spec.references : spec.payloads, op, std::move(refs));
            return true;
        }
        if (key == "inherits" || key == "specializes") {
            std::vector<std::string> paths;
            const bool ok = items_of(raw, paths, [&](const Raw& item, std::vector<std::string>& out) {
                if (item.tag != Raw::Tag::Path) return error(fmt::format("{} entries must be prim paths", key));
                out.push_back(item.text);
                return true;
            });
            if (!ok) return false;
            set_list_op(key == "inherits" ? spec.inherits : spec.specializes, op, std::move(paths));
            return true;
        }
        if (key == "variants") {
            if (raw.tag != Raw::Tag::Dict) return error("variants must be a dictionary");
            for (std::size_t i = 0; i < raw.keys.size(); ++i) {
                if (raw.items[i].tag != Raw::Tag::String) return error("variant selections must be strings");
                // A set selected twice keeps the last choice.
                spec.variant_selections[raw.keys[i]] = raw.items[i].text;
            }
            return true;
        }
        if (key == "relocates") {
            if (raw.tag != Raw::Tag::Dict) return error("relocates must map prim paths to prim paths");
            for (std::size_t i = 0; i < raw.keys.size(); ++i) {
                // As in the layer metadata, a quoted text is no substitute for a path on either
                // side.
                if (!raw.key_paths[i] || raw.items[i].tag != Raw::Tag::Path)
                    return error("relocates must map prim paths to prim paths");
                spec.relocates.emplace_back(raw.keys[i], raw.items[i].text);
            }
            return true;
        }
        if (key == "active") {
            if (raw.tag != Raw::Tag::Ident || (raw.text != "true" && raw.text != "false"))
                return error("active must be true or false");
            spec.active = raw.text == "true";
            return true;
        }
        return true;  // kind, instanceable, documentation, custom data: not read
    }

    // Reads an attribute, a relationship or a reorder statement. The parts come in a fixed order:
    // list keyword, custom, one variability word, type, name, then an optional value and optional
    // metadata.
    bool property(PrimSpec& spec) {
        ListOpKind op = ListOpKind::Explicit;
        if (tok_.kind == Tok::Ident) {
            if (auto keyword = list_op_keyword(tok_.text)) {
                op = *keyword;
                advance();
            }
        }
        if (op == ListOpKind::Reorder && (is_ident("nameChildren") || is_ident("properties"))) {
            auto& order = is_ident("nameChildren") ? spec.child_order : spec.property_order;
            advance();
            return expect('=') && name_list(order);
        }
        // These words are accepted and dropped; the property spec gets no trace of them.
        if (is_ident("custom")) advance();
        if (is_ident("uniform") || is_ident("varying") || is_ident("config")) advance();
        auto declared = take_ident();
        if (!declared) return false;
        const bool relationship = *declared == "rel";
        std::string type_name = relationship ? std::string() : *declared;
        // The lexer gives the brackets as separate tokens, so the array type is put together again
        // as "float3[]", the form typed_value() expects.
        if (!relationship && is_punct('[')) {
            advance();
            if (!expect(']')) return false;
            type_name += "[]";
        }
        if (!relationship && !known_type_name(type_name)) return error(fmt::format("unknown value type `{}`", type_name));
        auto full_name = take_ident();
        if (!full_name) return false;
        std::string name = *full_name;
        std::string suffix;
        // The lexer keeps the suffix within the name, so it is cut off here:
        // "outputs:surface.connect" becomes the property "outputs:surface" with the field
        // "connect". Namespace colons stay in the name.
        if (const auto dot = name.rfind('.'); dot != std::string::npos) {
            suffix = name.substr(dot + 1);
            name.resize(dot);
            if (suffix != "connect" && suffix != "timeSamples" && suffix != "default")
                return error(fmt::format("unknown property field `{}`", suffix));
        }
        if (relationship && !suffix.empty()) return error("relationships take no field suffix");
        // One property may be spread over several statements, for instance a default, then its
        // timeSamples, then a connect. They meet in one spec, and the name enters property_names
        // just the first time.
        auto [it, inserted] = spec.properties.try_emplace(name);
        if (inserted) spec.property_names.push_back(name);
        PropertySpec& prop = it->second;
        // Repeating a property is fine as long as it stays an attribute or stays a relationship.
        if (!inserted && prop.relationship != relationship) return error(fmt::format("property `{}` declared twice", name));
        prop.relationship = relationship;
        if (!relationship) prop.type_name = type_name;
        // The value is optional; "float x" alone declares the property with its type and leaves
        // the default as it was.
        if (is_punct('=')) {
            advance();
            const std::size_t line = tok_.line;
            const std::size_t column = tok_.column;
            Raw raw;
            field_ = name;
            if (!value(raw, 0)) return false;
            // Relationship targets and attribute connections share the targets list and obey the
            // same list keywords.
            if (relationship || suffix == "connect") {
                std::vector<std::string> targets;
                const bool ok = items_of(raw, targets, [&](const Raw& item, std::vector<std::string>& out) {
                    if (item.tag != Raw::Tag::Path) return error("targets must be paths");
                    out.push_back(item.text);
                    return true;
                });
                if (!ok) return false;
                set_list_op(prop.targets, op, std::move(targets));
            } else if (suffix == "timeSamples") {
                if (!time_samples(raw, prop)) return false;
            } else if (raw.tag == Raw::Tag::Ident && raw.text == "None") {
                // None is kept as a value of its own, a block, which differs from having no
                // default at all.
                prop.default_value = Value{ValueKind::ValueBlock, {}, {}, {}, {}};
            } else {
                // Now the declared type decides what the raw text means. A plain statement and one
                // with the suffix "default" both end here.
                TypedValue typed = typed_value(raw, type_name);
                if (!typed.ok) return error_at(fmt::format("value of `{}`: {}", name, typed.message), line, column);
                prop.default_value = std::move(typed.value);
            }
        }
        if (is_punct('(')) {
            advance();
            if (!property_metadata(prop)) return false;
        }
        return true;
    }

    // Converts each key and value to a sample of the property's type, which property() has set
    // before the call. The samples are gathered aside, so a bad entry leaves earlier ones in place
    // and a good dictionary replaces them as a whole.
    bool time_samples(const Raw& raw, PropertySpec& prop) {
        if (raw.tag != Raw::Tag::Dict) return error("time samples must be a dictionary");
        std::vector<TimeSample> samples;
        for (std::size_t i = 0; i < raw.keys.size(); ++i) {
            // The key was stored as bare text, so it is wrapped as a number to go through the same
            // conversion as other numbers.
            Raw key{Raw::Tag::Number, raw.keys[i], {}, {}, {}};
            double time = 0;
            if (!raw_real(key, time)) return error("time sample keys must be numbers");
            const Raw& item = raw.items[i];
            if (item.tag == Raw::Tag::Ident && item.text == "None") {
                // A None sample blocks the value from that time on and is not typed.
                samples.push_back({time, Value{ValueKind::ValueBlock, {}, {}, {}, {}}});
                continue;
            }
            TypedValue typed = typed_value(item, prop.type_name);
            if (!typed.ok) return error(fmt::format("time sample {}: {}", raw.keys[i], typed.message));
            samples.push_back({time, std::move(typed.value)});
        }
        prop.time_samples = std::move(samples);
        return true;
    }

    bool property_metadata(PropertySpec& prop) {
        while (!is_punct(')')) {
            if (tok_.kind == Tok::End) return error("unterminated property metadata");
            if (tok_.kind == Tok::String) {
                advance();
                continue;
            }
            auto key = take_ident();
            if (!key || !expect('=')) return false;
            Raw raw;
            field_ = *key;
            if (!value(raw, 0)) return false;
            // Every key is kept, whether known or not, and a repeated one overwrites the former.
            // Texts are stored as strings here, in contrast to the tokens of layer metadata.
            prop.metadata[*key] = metadata_value(raw, {}, ValueKind::String);
            if (is_punct(';')) advance();
        }
        advance();
        return true;
    }

    // The lexer holds a view and not a copy, so the text passed to the constructor must outlive
    // the parser.
    Lexer lexer_;
    std::string identifier_;
    Token tok_;
    // Once set it is not replaced; its presence is what marks the whole parse as failed.
    std::optional<Failure> failure_;
    // The metadata key or property whose value is being read, for messages.
    std::string field_;
};

}  // namespace

// Chooses the reader by the first bytes. The binary signature is tested before the text checks,
// since such data has no "#usda" line and need not be UTF-8.
Result<Layer> read_layer(std::string_view text, std::string identifier) {
    if (text.starts_with(crate::kSignature)) return crate::read_layer(text, std::move(identifier));
    // Without a line break find() gives npos and the whole text counts as the first line. Just the
    // "#usda " prefix is checked, not the version behind it.
    std::string_view first = text.substr(0, text.find('\n'));
    if (!first.starts_with("#usda ")) return fail(fmt::format(kNotUsda, identifier));
    // Names and texts reach the World and Python as they are.
    if (!velor_utils::utf8::is_valid(text)) return fail(fmt::format(kNotUtf8, identifier));
    // The parser lives for this one expression; the returned layer owns its strings and does not
    // point into the text.
    return Parser(text, std::move(identifier)).layer();
}

}  // namespace korvane_usd_scene::usda
