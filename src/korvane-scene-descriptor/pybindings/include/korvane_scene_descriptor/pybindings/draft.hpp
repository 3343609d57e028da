#pragma once
// The draft classes, enumeration classes and enum wrapper classes of
// velorin.kvr, each made from the schema table of its type: a draft has one
// slot and one property per field, in table order.

#include <pybind11/pybind11.h>

#include <array>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvane_scene_descriptor/constraint.hpp"
#include "korvane_scene_descriptor/extension.hpp"
#include "korvane_scene_descriptor/multibody/geom.hpp"
#include "korvane_scene_descriptor/multibody/joint.hpp"
#include "korvane_scene_descriptor/multibody/site.hpp"
#include "korvane_scene_descriptor/pybindings/fields.hpp"
#include "korvane_scene_descriptor/schema/debug.hpp"

namespace korvane_scene_descriptor::pybindings {

// Constructor signatures name a plain `self`: "$self" marks a parameter that
// the interpreter drops once for the bound function and then again for the
// class, which would hide the first real parameter from inspect and help().
inline constexpr const char kDefaultConstructorDoc[] =
    "__init__(self)\n--\n\nCreate a new instance with default values.";

// Texts that Python keeps pointers to (names, docstrings) live here.
const char* keep_text(std::string text);

// "LinkAnchor" -> "link_anchor".
std::string snake_case(std::string_view name);

// The documentation of a draft property: its row of the documentation
// table, or "<type>: (Read/Write) <name>".
std::string property_doc(std::string_view record, std::string_view property, const std::string& type_text);

// The documentation of a class (its description; empty when it has none)
// and the extra text of a variant constructor after its signature line.
std::string_view class_doc(std::string_view name);
std::string_view variant_doc(std::string_view name, std::string_view method);

// Every class of velorin.kvr is registered through this: final, so that no
// Python subclass exists and no instance ever gains an attribute dictionary.
template <class Held>
py::class_<Held> kvr_class(py::module_& module, const char* name, const char* doc) {
    return py::class_<Held>(module, name, doc, py::is_final());
}

// A property whose deletion fails with AttributeError "can't delete attribute".
void add_property(py::handle cls, const char* name, py::cpp_function getter, py::cpp_function setter,
                  const std::string& doc);

// Fields that Python shows as a colour although the record holds four
// floats of its own type (a colour with its range check, a new list per read).
template <class T, std::size_t I>
inline constexpr bool is_colour_field_v = false;

// Path fields that read back as text (a str) although they take path-like
// objects; the other path fields read back as pathlib.Path.
template <class T, std::size_t I>
inline constexpr bool is_path_text_field_v = false;

template <class T, std::size_t I>
using field_type_t = typename std::remove_cvref_t<decltype(std::get<I>(schema::schema_of<T>.fields))>::value_type;

// Plain fields and colours live in the draft as model values; all others as objects.
template <class T, std::size_t I>
using slot_t =
    std::conditional_t<is_plain_v<field_type_t<T, I>> || is_colour_field_v<T, I>, field_type_t<T, I>, py::object>;

template <class T, std::size_t... I>
std::tuple<slot_t<T, I>...> slots_of(std::index_sequence<I...>);

template <class Slot>
inline constexpr bool is_object_slot_v = std::is_same_v<std::remove_cvref_t<Slot>, py::object>;

// Field types that no Python property shows: they pass through unchanged.
template <class F>
inline constexpr bool is_hidden_v = std::is_same_v<F, extension::Extension>;

// Classes whose constructor takes arguments (written with the extras).
template <class T>
inline constexpr bool has_own_constructor_v = false;
// The value a no-argument constructor holds: the record's default, unless a
// class says otherwise.
template <class T>
T python_default() {
    return T{};
}
// The constructor's text signature at the head of the class documentation.
template <class T>
inline constexpr const char* class_signature_v = "()";
// Wrapper classes whose values are plain objects: equal only to themselves,
// hashed by identity (the others compare their data and are unhashable).
template <class T>
inline constexpr bool compares_by_identity_v = false;

template <class T>
struct Draft {
    static constexpr std::size_t field_count =
        std::tuple_size_v<std::remove_cvref_t<decltype(schema::schema_of<T>.fields)>>;
    using Slots = decltype(slots_of<T>(std::make_index_sequence<field_count>{}));

    // The field that holds more T (a link's children), or field_count: such
    // trees are converted with an explicit stack, as deep as the user made them.
    static constexpr std::size_t tree_field = []<std::size_t... I>(std::index_sequence<I...>) {
        std::size_t found = field_count;
        ((std::is_same_v<field_type_t<T, I>, std::vector<T>> ? (found = I, 0) : 0), ...);
        return found;
    }
    (std::make_index_sequence<field_count>{});
    static constexpr bool is_tree = tree_field < field_count;

    Slots slots;
    mutable BorrowFlag flag;

    static Draft from_model(const T& value) {
        if constexpr (is_tree) {
            return tree_from_model(value);
        } else {
            Draft draft;
            for_each_slot(draft, [&](const auto& field, auto& slot) {
                if constexpr (!is_object_slot_v<decltype(slot)>) {
                    slot = value.*(field.member);
                } else {
                    slot = into_storage(value.*(field.member));
                }
            });
            return draft;
        }
    }

    static py::object new_object(const T& value) { return py::cast(from_model(value)); }

    // The model value of a draft object: an instance test, then a shared
    // borrow for the time of the conversion.
    static T extract(py::handle value) {
        if (!py::isinstance<Draft>(value)) raise_cannot_convert(value, schema::schema_of<T>.name);
        return value.cast<const Draft&>().to_model();
    }

    // One draft being converted: a shared borrow, and the mark that finds a
    // draft inside itself.
    class Converting {
    public:
        explicit Converting(const Draft& draft) : borrow_(unmarked(draft)), converting_(draft.flag.converting) {
            converting_ = true;
        }
        ~Converting() { converting_ = false; }
        Converting(const Converting&) = delete;
        Converting& operator=(const Converting&) = delete;

    private:
        static BorrowFlag& unmarked(const Draft& draft) {
            if (draft.flag.converting) raise(PyExc_RuntimeError, kContainsItself);
            return draft.flag;
        }
        SharedBorrow borrow_;
        bool& converting_;
    };

    T to_model() const {
        if constexpr (is_tree) {
            return tree_to_model();
        } else {
            const Converting converting(*this);
            T out{};
            convert_slots<0, field_count>(out);
            return out;
        }
    }

    std::string repr() const {
        SharedBorrow borrow(flag);
        std::string out = "Py";
        out += schema::schema_of<T>.name;
        out += " {";
        bool first = true;
        for_each_slot(*this, [&](const auto& field, const auto& slot) {
            out += first ? " " : ", ";
            first = false;
            out += field.name;
            out += ": ";
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(slot)>, extension::Extension>) {
                // The World's plug-in declarations show as their map alone.
                schema::write_debug(out, slot.plugins);
            } else if constexpr (!is_object_slot_v<decltype(slot)>) {
                schema::write_debug(out, slot);
            } else {
                // An optional field holds None or its stored object, shown as the model's optional.
                using F = typename std::remove_cvref_t<decltype(field)>::value_type;
                constexpr bool optional = schema::is_optional_v<F>;
                if (optional && slot.is_none()) {
                    out += "None";
                    return;
                }
                char address[32];
                std::snprintf(address, sizeof address, "Py(%p)", static_cast<void*>(slot.ptr()));
                out += optional ? std::string("Some(") + address + ")" : std::string(address);
            }
        });
        out += first ? "}" : " }";
        return out;
    }

    template <class Self, class Visitor>
    static void for_each_slot(Self& self, Visitor&& visitor) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (visitor(std::get<I>(schema::schema_of<T>.fields), std::get<I>(self.slots)), ...);
        }
        (std::make_index_sequence<field_count>{});
    }

private:
    // The model values of the slots First..Last, in field order.
    template <std::size_t First, std::size_t Last>
    void convert_slots(T& out) const {
        [&]<std::size_t... I>(std::index_sequence<I...>) { (convert_slot<First + I>(out), ...); }
        (std::make_index_sequence<Last - First>{});
    }

    template <std::size_t I>
    void convert_slot(T& out) const {
        constexpr auto& field = std::get<I>(schema::schema_of<T>.fields);
        using F = typename std::remove_cvref_t<decltype(field)>::value_type;
        const auto& slot = std::get<I>(slots);
        if constexpr (!is_object_slot_v<decltype(slot)>) {
            out.*(field.member) = slot;
        } else {
            out.*(field.member) = pybindings::extract<F>(slot, nullptr);
        }
    }

    // Depth first, fields in table order as a recursive conversion would
    // take them: those before the tree field, the subtrees, those after.
    // Every draft on the path from the root stays borrowed and marked.
    T tree_to_model() const {
        struct Open {
            const Draft* draft;
            Converting converting;
            T out{};
            py::iterator items;
            explicit Open(const Draft& d) : draft(&d), converting(d) {}
        };
        constexpr auto member = std::get<tree_field>(schema::schema_of<T>.fields).member;
        std::deque<Open> open;  // elements never move: each holds its borrow
        auto enter = [&](const Draft& draft) {
            Open& top = open.emplace_back(draft);
            draft.template convert_slots<0, tree_field>(top.out);
            top.items = iterate_items(std::get<tree_field>(draft.slots));
        };
        enter(*this);
        while (true) {
            Open& top = open.back();
            if (top.items != py::iterator::sentinel()) {
                const py::object item = py::reinterpret_borrow<py::object>(*top.items);
                ++top.items;
                if (!py::isinstance<Draft>(item)) raise_cannot_convert(item, schema::schema_of<T>.name);
                enter(item.cast<const Draft&>());
                continue;
            }
            top.draft->template convert_slots<tree_field + 1, field_count>(top.out);
            T done = std::move(top.out);
            open.pop_back();
            if (open.empty()) return done;
            (open.back().out.*member).push_back(std::move(done));
        }
    }

    // A draft of the value's own fields; the tree field gets `children`, filled by the caller.
    static Draft own_from_model(const T& value, const py::list& children) {
        Draft draft;
        for_each_slot(draft, [&](const auto& field, auto& slot) {
            using F = typename std::remove_cvref_t<decltype(field)>::value_type;
            if constexpr (std::is_same_v<F, std::vector<T>>) {
                slot = children;
            } else if constexpr (!is_object_slot_v<decltype(slot)>) {
                slot = value.*(field.member);
            } else {
                slot = into_storage(value.*(field.member));
            }
        });
        return draft;
    }

    static Draft tree_from_model(const T& root) {
        constexpr auto member = std::get<tree_field>(schema::schema_of<T>.fields).member;
        py::list children;
        Draft out = own_from_model(root, children);
        std::vector<std::pair<const T*, py::list>> pending{{&root, children}};
        while (!pending.empty()) {
            auto [value, list] = std::move(pending.back());
            pending.pop_back();
            for (const T& child : value->*member) {
                py::list grandchildren;
                list.append(py::cast(own_from_model(child, grandchildren)));
                pending.emplace_back(&child, std::move(grandchildren));
            }
        }
        return out;
    }
};

// ---------------------------------------------------------------------------
// Draft classes

template <class T, std::size_t I>
void add_field_property(py::class_<Draft<T>>& cls) {
    constexpr auto& field = std::get<I>(schema::schema_of<T>.fields);
    using F = typename std::remove_cvref_t<decltype(field)>::value_type;
    if constexpr (!is_hidden_v<F>) {
        constexpr bool path_field = is_path_text_field_v<T, I> || field.hint == schema::ValueHint::Path;
        const char* name = field.name.data();
        py::cpp_function getter(
            [](const Draft<T>& draft) -> py::object {
                SharedBorrow borrow(draft.flag);
                const auto& slot = std::get<I>(draft.slots);
                if constexpr (is_colour_field_v<T, I>) {
                    if (!slot) return py::none();
                    return color_to_python(visuals::Color{*slot});
                } else if constexpr (field.hint == schema::ValueHint::Path && !is_path_text_field_v<T, I>) {
                    return path_to_python(slot);
                } else if constexpr (is_path_text_field_v<T, I>) {
                    return path_text_to_python(slot);
                } else if constexpr (is_plain_v<F>) {
                    return plain_to_python(slot);
                } else {
                    return slot;
                }
            },
            py::is_method(cls));
        py::cpp_function setter(
            [](Draft<T>& draft, py::object value) {
                ExclusiveBorrow borrow(draft.flag);
                static const std::string path = "$." + std::string(std::get<I>(schema::schema_of<T>.fields).name);
                if constexpr (is_colour_field_v<T, I>) {
                    static_assert(std::is_same_v<F, std::optional<std::array<float, 4>>>);
                    if (value.is_none()) {
                        std::get<I>(draft.slots) = std::nullopt;
                    } else {
                        std::get<I>(draft.slots) = with_path(path, [&] { return extract_color(value).rgba; });
                    }
                } else if constexpr (path_field) {
                    std::get<I>(draft.slots) = with_path(path, [&] { return extract_path_field<F>(value); });
                } else if constexpr (is_plain_v<F>) {
                    std::get<I>(draft.slots) = with_path(path, [&] { return extract_plain<F>(value); });
                } else {
                    std::get<I>(draft.slots) = from_py_set<F>(value, path);
                }
            },
            py::is_method(cls));
        add_property(cls, name, std::move(getter), std::move(setter),
                     property_doc(schema::schema_of<T>.name, field.name,
                                  is_colour_field_v<T, I> ? "Optional[list[float]]" : python_type_text<F>()));
    }
}

template <class T>
py::class_<Draft<T>> add_draft_class(py::module_& module) {
    const std::string name(schema::schema_of<T>.name);
    auto cls = kvr_class<Draft<T>>(module, name.c_str(),
                                   keep_text(name + class_signature_v<T> + "\n--\n\n" + std::string(class_doc(name))));
    if constexpr (!has_own_constructor_v<T>) {
        cls.def(py::init([] { return Draft<T>::from_model(python_default<T>()); }), kDefaultConstructorDoc);
    }
    [&]<std::size_t... I>(std::index_sequence<I...>) { (add_field_property<T, I>(cls), ...); }
    (std::make_index_sequence<Draft<T>::field_count>{});
    cls.def("__repr__", [](const Draft<T>& draft) { return draft.repr(); });
    return cls;
}

// ---------------------------------------------------------------------------
// Enumeration classes: one cached instance per member as a class attribute,
// except the multibody shape and joint kinds, whose members are handed out as a
// new object on every access (callers compare them by value, never by identity).

template <class E>
inline constexpr bool fresh_members_v = std::is_same_v<E, multibody::geom::ShapeType> ||
                                        std::is_same_v<E, multibody::joint::JointType> ||
                                        std::is_same_v<E, multibody::site::SiteShape>;

template <class E>
py::object compare_enum(const EnumObject<E>& self, py::handle other, bool equal) {
    long long left = static_cast<long long>(self.value);
    long long right = 0;
    if (py::isinstance<EnumObject<E>>(other)) {
        right = static_cast<long long>(other.cast<const EnumObject<E>&>().value);
    } else if (PyLong_Check(other.ptr())) {
        int overflow = 0;
        right = PyLong_AsLongLongAndOverflow(other.ptr(), &overflow);
        if (overflow != 0) return py::bool_(!equal);
    } else {
        return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    }
    return py::bool_((left == right) == equal);
}

template <class E>
void add_enum_class(py::module_& module) {
    constexpr auto& schema = schema::schema_of<E>;
    auto cls = kvr_class<EnumObject<E>>(module, schema.name.data(), class_doc(schema.name).data());
    forbid_construction(cls, schema.name);
    // Python names the members as the model does; documents keep their own spelling.
    for (std::size_t i = 0; i < schema.debug_names.size(); ++i) {
        const E member = static_cast<E>(i);
        if constexpr (fresh_members_v<E>) {
            cls.def_property_readonly_static(schema.debug_names[i].data(),
                                             [member](py::handle) { return EnumObject<E>{member}; });
        } else {
            cls.attr(schema.debug_names[i].data()) = py::cast(EnumObject<E>{member});
        }
    }
    cls.def("__int__", [](const EnumObject<E>& self) { return static_cast<long long>(self.value); });
    cls.def("__eq__", [](const EnumObject<E>& self, py::object other) { return compare_enum(self, other, true); });
    cls.def("__ne__", [](const EnumObject<E>& self, py::object other) { return compare_enum(self, other, false); });
    cls.attr("__hash__") = py::none();
    cls.def("__repr__", [](const EnumObject<E>& self) {
        return std::string(schema::schema_of<E>.name) + "." +
               std::string(schema::schema_of<E>.debug_names[static_cast<std::size_t>(self.value)]);
    });
}

// ---------------------------------------------------------------------------
// Enum wrapper classes: one static constructor per variant.

// Lists of numbers (or of number pairs), optional or not: a text given for
// one is refused by type rather than read as its characters.
template <class F>
inline constexpr bool is_number_v = std::is_arithmetic_v<F> && !std::is_same_v<F, bool>;
template <class F>
inline constexpr bool is_number_list_v = false;
template <class T>
inline constexpr bool is_number_list_v<std::optional<T>> = is_number_list_v<T>;
template <class T>
inline constexpr bool is_number_list_v<std::vector<T>> = is_number_v<T> || is_number_list_v<T>;
template <class T, std::size_t N>
inline constexpr bool is_number_list_v<std::array<T, N>> = is_number_v<T> || is_number_list_v<T>;

template <class F>
F from_set_type_value(py::handle value, const char* argument, bool path) {
    const auto argument_error = [&](const std::string& message) {
        return std::string("argument '") + argument + "': " + message;
    };
    constexpr bool names_set = std::is_same_v<F, std::set<std::string>>;
    if constexpr (names_set) {
        // Only taking the set itself is the argument's error; a member that is
        // not a str fails with the string conversion's own text.
        if (!PySet_Check(value.ptr()))
            raise(PyExc_TypeError, argument_error(fmt::format(kCannotConvert, type_name(value), "PySet")));
    }
    try {
        if constexpr (is_number_list_v<F>) {
            if (PyUnicode_Check(value.ptr())) raise(PyExc_TypeError, kTextNotArray);
        }
        if constexpr (std::is_same_v<F, std::string> || std::is_same_v<F, std::optional<std::string>>) {
            if (path) return extract_path_field<F>(value, argument);
            return extract_plain<F>(value);
        } else if constexpr (is_plain_v<F>) {
            return extract_plain<F>(value);
        } else if constexpr (is_numeric_field_v<F>) {
            F model{};
            numeric_from_storage(numeric_from_set<F>(value), model);
            return model;
        } else {
            return extract<F>(into_storage(extract<F>(value, nullptr)), nullptr);
        }
    } catch (NotContiguous&) {
        // The array was taken; only its layout is refused when it is copied
        // into the record, so the message stands alone.
        if constexpr (is_numeric_field_v<F>) throw;
        raise(PyExc_TypeError, argument_error(kNotContiguous));
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_TypeError) || names_set) throw;
        raise(PyExc_TypeError, argument_error(py::str(error.value()).cast<std::string>()));
    }
}

// The arguments of a variant constructor: the required fields in table
// order, then those that may be left out (None).
template <class Record>
constexpr auto argument_order() {
    constexpr auto& fields = schema::schema_of<Record>.fields;
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    std::array<schema::Presence, count> presence{};
    std::size_t i = 0;
    schema::for_each_field<Record>([&](const auto& field) { presence[i++] = field.presence; });
    std::array<std::size_t, count> order{};
    std::size_t next = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (presence[k] == schema::Presence::Required) order[next++] = k;
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (presence[k] != schema::Presence::Required) order[next++] = k;
    }
    return order;
}

// The parameter list of a variant constructor: "(value)", "(value_0, value_1)",
// "(vscan, hrange, vrange, hscan=None)".
template <class E, std::size_t I>
std::string variant_parameters() {
    using Alternative = schema::alternative_t<I, E>;
    constexpr schema::Variant variant = schema::schema_of<E>.variants[I];
    if constexpr (variant.kind == schema::VariantKind::Unit) {
        return "()";
    } else if constexpr (variant.kind == schema::VariantKind::Newtype) {
        return "(value)";
    } else if constexpr (variant.kind == schema::VariantKind::Tuple) {
        return "(value_0, value_1)";
    } else {
        constexpr auto& fields = schema::schema_of<Alternative>.fields;
        static constexpr auto order = argument_order<Alternative>();
        std::string out = "(";
        [&]<std::size_t... J>(std::index_sequence<J...>) {
            (
                [&] {
                    constexpr auto& field = std::get<order[J]>(fields);
                    if (J > 0) out += ", ";
                    out += field.name;
                    if (field.presence != schema::Presence::Required) out += "=None";
                }(),
                ...);
        }
        (std::make_index_sequence<order.size()>{});
        return out + ")";
    }
}

// The Python type of a variant's payload in class and value documentation.
template <class E, std::size_t I>
std::string variant_payload_type() {
    using Alternative = schema::alternative_t<I, E>;
    constexpr schema::Variant variant = schema::schema_of<E>.variants[I];
    if constexpr (variant.kind == schema::VariantKind::Unit) {
        return "None";
    } else if constexpr (variant.kind == schema::VariantKind::Newtype) {
        if constexpr (schema::is_newtype_v<Alternative>) {
            return python_type_text<typename Alternative::value_type>();
        } else {
            return python_type_text<Alternative>();
        }
    } else if constexpr (variant.kind == schema::VariantKind::Tuple) {
        using Item = typename Alternative::value_type::value_type;
        return "tuple[" + python_type_text<Item>() + ", " + python_type_text<Item>() + "]";
    } else {
        return "dict";
    }
}

// A variant constructor's documentation: its signature line, then its own text.
template <class E, std::size_t I>
const char* variant_constructor_doc() {
    const std::string method = snake_case(schema::schema_of<E>.variants[I].name);
    return keep_text(method + variant_parameters<E, I>() + "\n--\n\n" +
                     std::string(variant_doc(schema::schema_of<E>.name, method)));
}

template <class E, std::size_t I>
void add_variant_constructor(py::class_<Wrapped<E>>& cls) {
    using Alternative = schema::alternative_t<I, E>;
    constexpr schema::Variant variant = schema::schema_of<E>.variants[I];
    constexpr bool path = variant.hint == schema::ValueHint::Path;
    const char* name = keep_text(snake_case(variant.name));
    const char* doc = variant_constructor_doc<E, I>();
    if constexpr (variant.kind == schema::VariantKind::Unit) {
        cls.def_static(name, [] { return Wrapped<E>{E{std::in_place_index<I>}}; }, doc);
    } else if constexpr (variant.kind == schema::VariantKind::Newtype) {
        cls.def_static(
            name,
            [](py::object value) {
                if constexpr (schema::is_newtype_v<Alternative>) {
                    using P = typename Alternative::value_type;
                    return Wrapped<E>{
                        E{std::in_place_index<I>, Alternative{from_set_type_value<P>(value, "value", path)}}};
                } else {
                    return Wrapped<E>{
                        E{std::in_place_index<I>, from_set_type_value<Alternative>(value, "value", path)}};
                }
            },
            py::arg("value"), doc);
    } else if constexpr (variant.kind == schema::VariantKind::Tuple) {
        using P = typename Alternative::value_type;
        using Item = typename P::value_type;
        static_assert(std::tuple_size_v<P> == 2, "tuple variants hold two values");
        cls.def_static(
            name,
            [](py::object first, py::object second) {
                P payload{from_set_type_value<Item>(first, "value_0", false),
                          from_set_type_value<Item>(second, "value_1", false)};
                return Wrapped<E>{E{std::in_place_index<I>, Alternative{payload}}};
            },
            py::arg("value_0"), py::arg("value_1"), doc);
    } else {
        constexpr auto& fields = schema::schema_of<Alternative>.fields;
        static constexpr auto order = argument_order<Alternative>();
        [&]<std::size_t... J>(std::index_sequence<J...>) {
            auto make = [](std::conditional_t<true, py::object, decltype(J)>... values) {
                Alternative payload{};
                (
                    [&] {
                        constexpr auto& field = std::get<order[J]>(fields);
                        using F = typename std::remove_cvref_t<decltype(field)>::value_type;
                        // None for a field that may be left out keeps its default.
                        if (field.presence == schema::Presence::Default && values.is_none()) return;
                        payload.*(field.member) = from_set_type_value<F>(
                            values, field.name.data(), field.hint == schema::ValueHint::Path);
                    }(),
                    ...);
                return Wrapped<E>{E{std::in_place_index<I>, payload}};
            };
            auto argument = []<std::size_t Index>(std::integral_constant<std::size_t, Index>) {
                constexpr auto& field = std::get<Index>(fields);
                if constexpr (field.presence == schema::Presence::Required) {
                    return py::arg(field.name.data());
                } else {
                    return py::arg(field.name.data()) = py::none();
                }
            };
            cls.def_static(name, make, argument(std::integral_constant<std::size_t, order[J]>{})..., doc);
        }
        (std::make_index_sequence<order.size()>{});
    }
}

// The payload of the active variant: None, its one value, a tuple of its
// values, or a dict of its named fields (built anew at every read).
template <class E>
py::object variant_value(const E& value) {
    return schema::visit_alternative(value, [](const auto& alternative) -> py::object {
        using Alternative = std::remove_cvref_t<decltype(alternative)>;
        constexpr schema::Variant variant = schema::schema_of<E>.variants[schema::alternative_index<E, Alternative>()];
        const auto& payload = schema::payload(alternative);
        if constexpr (variant.kind == schema::VariantKind::Unit) {
            return py::none();
        } else if constexpr (variant.kind == schema::VariantKind::Newtype) {
            if constexpr (variant.hint == schema::ValueHint::Path) {
                return path_to_python(payload);
            } else {
                return into_storage(payload);
            }
        } else if constexpr (variant.kind == schema::VariantKind::Tuple) {
            py::list items;
            for (const auto& item : payload) items.append(into_storage(item));
            return py::tuple(items);
        } else {
            py::dict fields;
            schema::for_each_field<Alternative>([&](const auto& field) {
                const py::str key(std::string(field.name));
                using V = std::remove_cvref_t<decltype(payload.*(field.member))>;
                if constexpr (std::is_same_v<V, std::string>) {
                    fields[key] = field.hint == schema::ValueHint::Path ? path_to_python(payload.*(field.member))
                                                                        : into_storage(payload.*(field.member));
                } else {
                    fields[key] = into_storage(payload.*(field.member));
                }
            });
            return fields;
        }
    });
}

// The documentation of `variant`: the names its constructors give.
std::string variant_property_doc(const std::vector<std::string>& methods);
// The documentation of `value`: the payload types in variant order (each
// once), with a note for named fields and for variants without data.
std::string value_property_doc(const std::vector<std::string>& payload_types);
// A wrapper class's description followed by "\nVariants:" and one line per
// variant ("local", "link(str)", "geom_pair(str, str)").
std::string wrapper_class_doc(std::string_view description, const std::vector<std::string>& lines);

// The class text of the constraint anchors lists a variant's fields as the
// record holds them; the other classes list the constructor's arguments.
template <class E>
inline constexpr bool kVariantLinesInRecordOrder =
    std::is_same_v<E, constraint::WeldConstraintType> || std::is_same_v<E, constraint::ConnectConstraintType>;

template <class Record, bool InRecordOrder>
constexpr auto variant_line_order() {
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(schema::schema_of<Record>.fields)>>;
    if constexpr (InRecordOrder) {
        std::array<std::size_t, count> order{};
        for (std::size_t k = 0; k < count; ++k) order[k] = k;
        return order;
    } else {
        return argument_order<Record>();
    }
}

template <class E, std::size_t I>
std::string variant_line() {
    constexpr schema::Variant variant = schema::schema_of<E>.variants[I];
    const std::string method = snake_case(variant.name);
    if constexpr (variant.kind == schema::VariantKind::Unit) {
        return method;
    } else if constexpr (variant.kind == schema::VariantKind::Struct) {
        // Typed parameters, then the first sentence of the constructor's own text.
        using Alternative = schema::alternative_t<I, E>;
        constexpr auto& fields = schema::schema_of<Alternative>.fields;
        static constexpr auto order = variant_line_order<Alternative, kVariantLinesInRecordOrder<E>>();
        std::string out = method + "(";
        [&]<std::size_t... J>(std::index_sequence<J...>) {
            (
                [&] {
                    constexpr auto& field = std::get<order[J]>(fields);
                    using F = typename std::remove_cvref_t<decltype(field)>::value_type;
                    if (J > 0) out += ", ";
                    out += std::string(field.name) + ": " + python_type_text<F>();
                }(),
                ...);
        }
        (std::make_index_sequence<order.size()>{});
        out += ")";
        const std::string_view text = variant_doc(schema::schema_of<E>.name, method);
        if (!text.empty()) out += ": " + std::string(text.substr(0, text.find(". ") == std::string_view::npos
                                                                       ? text.find('\n')
                                                                       : text.find(". ") + 1));
        return out;
    } else {
        std::string type = variant_payload_type<E, I>();
        if (type.starts_with("tuple[")) type = type.substr(6, type.size() - 7);
        return method + "(" + type + ")";
    }
}

template <class E>
void add_wrapper_class(py::module_& module) {
    constexpr auto& schema = schema::schema_of<E>;
    static const std::vector<std::string> methods = [] {
        std::vector<std::string> out;
        for (const schema::Variant& variant : schema::schema_of<E>.variants) out.push_back(snake_case(variant.name));
        return out;
    }();
    const std::vector<std::string> payload_types = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::vector<std::string>{variant_payload_type<E, I>()...};
    }(std::make_index_sequence<schema.variants.size()>{});
    const std::vector<std::string> lines = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::vector<std::string>{variant_line<E, I>()...};
    }(std::make_index_sequence<schema.variants.size()>{});
    auto cls =
        kvr_class<Wrapped<E>>(module, schema.name.data(), keep_text(wrapper_class_doc(class_doc(schema.name), lines)));
    forbid_construction(cls, schema.name);
    [&]<std::size_t... I>(std::index_sequence<I...>) { (add_variant_constructor<E, I>(cls), ...); }
    (std::make_index_sequence<schema.variants.size()>{});
    cls.def_property_readonly(
        "variant", [](const Wrapped<E>& self) { return methods[self.value.index()]; },
        keep_text(variant_property_doc(methods)));
    cls.def_property_readonly(
        "value", [](const Wrapped<E>& self) { return variant_value(self.value); },
        keep_text(value_property_doc(payload_types)));
    if constexpr (!compares_by_identity_v<E>) {
        cls.def("__eq__", [](const Wrapped<E>& self, py::object other) -> py::object {
            if (!py::isinstance<Wrapped<E>>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(self.value == other.cast<const Wrapped<E>&>().value);
        });
        cls.attr("__hash__") = py::none();
    }
    cls.def("__repr__", [](const Wrapped<E>& self) { return schema::debug(self.value); });
}

}  // namespace korvane_scene_descriptor::pybindings
