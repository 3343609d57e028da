/*
 * Turns nested default sections into a flat table of completed classes, then fills the unset
 * values of a model's elements from it. DefaultMap::create checks the pairs, completes each nested
 * class from its ancestors, merges the top-level sections into one and inserts the results by
 * class name. apply_default then walks the model with an Applier, which looks a class up in the
 * finished map and merges its record into the element. Helpers signal errors by throwing the local
 * Failure, which create and apply_default turn into an error result, so a new caller of these
 * helpers needs the same catch.
 */
#include "vazo_vivaru/model/default_.hpp"

#include <fmt/format.h>

#include "vazo_vivaru/model/merge.hpp"
#include "vazo_vivaru/model/validate.hpp"

namespace vazo_vivaru::model::default_ {

namespace {

// Failures end the pass at once; caught at the two entries below.
struct Failure {
    error::ParseError error;
};

[[noreturn]] void fail(std::string message) { throw Failure{error::ParseError::validation(std::move(message))}; }

// Bridges functions that return a Result to the throwing style used here; for a void result it is
// a plain check. validate_parameters needs it because it has already caught its own exception
// type, rule::Failure, which the handlers here do not catch.
template <class T>
T value_or_throw(velor_utils::Result<T, error::ParseError> result) {
    if (!result) throw Failure{std::move(result.error())};
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Runs on the raw sections, before inheritance, so each pair is judged by the values its own class
// wrote.
void validate_default_pairs(const std::vector<DefaultClass>& classes) {
    for (const DefaultClass& value : classes) {
        if (value.pair) {
            if (value.pair->name) fail(fmt::format(kPairNamedInDefault, display(value.info)));
            value_or_throw(validate_parameters(*value.pair));
        }
        validate_default_pairs(value.children);
    }
}

// Every class below parent in pre-order, each completed from its ancestors,
// with empty children.
std::vector<DefaultClass> compile_child_defaults(std::vector<DefaultClass> children, const DefaultClass& parent) {
    // For a parent holding a, which holds b, and then c, the result is a, b, c. b is completed
    // from a after a was completed from the parent, so values travel down level by level.
    std::vector<DefaultClass> resolved;
    for (DefaultClass& child : children) {
        if (!child.class_) fail(fmt::format(kNestedWithoutClass, display(child.info)));
        // A copy, because merge_to consumes its first argument and the siblings still need the
        // parent intact. The parent arrives without children, otherwise the copy would bring them
        // into the merge.
        DefaultClass inherited = parent;
        merge_to(std::move(inherited), child);
        // The children leave before child becomes the parent of the next level, which keeps the
        // copies made there free of them.
        std::vector<DefaultClass> grandchildren = std::move(child.children);
        child.children.clear();
        std::vector<DefaultClass> below = compile_child_defaults(std::move(grandchildren), child);
        resolved.push_back(std::move(child));
        for (DefaultClass& descendant : below) resolved.push_back(std::move(descendant));
    }
    return resolved;
}

class Applier {
public:
    // Keeps a reference, so the map must outlive the applier.
    explicit Applier(const DefaultMap& defaults) : defaults_(defaults) {}

    // Completes element from the record of its class (its own class, else the
    // inherited one, else the top class).
    template <class R>
    void apply(R& element, const std::optional<std::string>& inherited, std::optional<R> DefaultClass::*record) {
        const std::optional<std::string>& name = element.class_ ? element.class_ : inherited;
        // The lookup comes before the test for a record, so an unknown class name is an error even
        // for an element kind the defaults never mention.
        const DefaultClass* found = value_or_throw(defaults_.get_or_default(name));
        // A null result means there is no top class to fall back to, and the element stays as it
        // is. Values already set on the element win over the record's.
        if (found != nullptr && found->*record) merge_keep_existing(element, *(found->*record));
    }

    // Inside a body with child_class a, a geom without a class uses a; in a frame there with
    // childclass b it uses b; if it names c itself, c wins over both. Kinds without a branch, such
    // as Attach, are left unchanged.
    void apply_tree(TreeNode& node, const std::optional<std::string>& inherited) {
        std::visit(
            [&](auto& element) {
                using T = std::decay_t<decltype(element)>;
                if constexpr (std::is_same_v<T, Body>) {
                    apply_body(element, element.child_class ? element.child_class : inherited);
                } else if constexpr (std::is_same_v<T, Frame>) {
                    const auto& name = element.childclass ? element.childclass : inherited;
                    for (TreeNode& child : element.nodes) apply_tree(child, name);
                } else if constexpr (std::is_same_v<T, Replicate>) {
                    for (TreeNode& child : element.child_nodes) apply_tree(child, inherited);
                } else if constexpr (std::is_same_v<T, Geom>) {
                    apply(element, inherited, &DefaultClass::geom);
                } else if constexpr (std::is_same_v<T, Site>) {
                    apply(element, inherited, &DefaultClass::site);
                } else if constexpr (std::is_same_v<T, Light>) {
                    apply(element, inherited, &DefaultClass::light);
                } else if constexpr (std::is_same_v<T, Camera>) {
                    apply(element, inherited, &DefaultClass::camera);
                }
            },
            node.value);
    }

    // The caller has already resolved name, including this body's own child_class, so it holds for
    // the joints as well as the child nodes.
    void apply_body(Body& body, const std::optional<std::string>& name) {
        for (TreeNode& child : body.child_nodes) apply_tree(child, name);
        for (Joint& joint : body.joints) apply(joint, name, &DefaultClass::joint);
    }

    void apply_actuator(ActuatorType& actuator) {
        // Actuators sit outside the body tree and inherit no class, so one without its own falls
        // back to the top class.
        static const std::optional<std::string> kNone;
        std::visit(
            [&](auto& element) {
                using T = std::decay_t<decltype(element)>;
                if constexpr (std::is_same_v<T, General>) apply(element, kNone, &DefaultClass::general);
                if constexpr (std::is_same_v<T, Motor>) apply(element, kNone, &DefaultClass::motor);
                if constexpr (std::is_same_v<T, Position>) apply(element, kNone, &DefaultClass::position);
                if constexpr (std::is_same_v<T, Velocity>) apply(element, kNone, &DefaultClass::velocity);
                if constexpr (std::is_same_v<T, Adhesion>) apply(element, kNone, &DefaultClass::adhesion);
            },
            actuator.value);
    }

    // Equality constraints and fixed tendons inherit the class record's
    // position with its values.
    template <class Constraint>
    void apply_equality(Constraint& constraint) {
        const DefaultClass* found = value_or_throw(defaults_.get_or_default(constraint.class_));
        if (found == nullptr || !found->equality) return;
        // Copied because the record serves other constraints too. The position changes whenever
        // the class has an equality record, even if the constraint had set its values itself.
        Equality inherited = *found->equality;
        constraint.info = inherited.info;
        merge_to(std::move(inherited), constraint);
    }

    void apply_tendon(Fixed& tendon) {
        const DefaultClass* found = value_or_throw(defaults_.get_or_default(tendon.class_));
        if (found != nullptr && found->tendon) merge_to(TendonAttrs(*found->tendon), tendon);
    }

private:
    const DefaultMap& defaults_;
};

}  // namespace

velor_utils::Result<DefaultMap, error::ParseError> DefaultMap::create(std::vector<DefaultClass> top_level) {
    try {
        validate_default_pairs(top_level);
        for (DefaultClass& section : top_level) {
            // Filled in before the comparison below, so an unnamed section agrees with one that
            // names the main class explicitly.
            if (!section.class_) section.class_ = kMainClass;
            // Children are completed from their own section, before sections are merged: a value
            // set just in the second section's top class does not reach classes nested in the
            // first.
            std::vector<DefaultClass> children = std::move(section.children);
            section.children = compile_child_defaults(std::move(children), section);
        }
        DefaultMap map;
        if (top_level.empty()) return map;
        // Later sections win where they disagree.
        DefaultClass merged = std::move(top_level.front());
        for (size_t i = 1; i < top_level.size(); ++i) {
            DefaultClass& next = top_level[i];
            if (next.class_ != merged.class_) fail(kTopLevelInconsistent);
            // next keeps its own values and takes the missing ones from merged, then becomes the
            // accumulated record for the following round. A value set in sections 1 and 3 of three
            // ends as that of section 3.
            merge_to(std::move(merged), next);
            merged = std::move(next);
        }
        // The nested classes are taken out first, so the stored top class has no children. It is
        // inserted last, and a nested class that shares its name is then reported as a duplicate.
        std::vector<DefaultClass> nested = std::move(merged.children);
        merged.children.clear();
        for (DefaultClass& value : nested) value_or_throw(map.insert(std::move(value), false));
        value_or_throw(map.insert(std::move(merged), true));
        return map;
    } catch (Failure& failure) {
        return velor_utils::error(std::move(failure.error));
    }
}

velor_utils::Result<void, error::ParseError> DefaultMap::insert(DefaultClass value, bool is_top) {
    const std::string name = value.class_.value_or(std::string());
    if (classes_.contains(name)) {
        return velor_utils::error(error::ParseError::validation(fmt::format(kDuplicatedClass, name)));
    }
    if (is_top) top_class_ = name;
    classes_.emplace(name, std::move(value));
    return {};
}

velor_utils::Result<const DefaultClass*, error::ParseError> DefaultMap::get_or_default(
    const std::optional<std::string>& name) const {
    // The pointer returned leads into classes_, so it must not be used after the map is gone. at
    // finds its entry because insert records the top name and stores the class in one call.
    if (!name) {
        if (!top_class_) return nullptr;
        return &classes_.at(*top_class_);
    }
    auto found = classes_.find(*name);
    if (found == classes_.end()) {
        return velor_utils::error(error::ParseError::validation(fmt::format(kInvalidClass, *name)));
    }
    return &found->second;
}

velor_utils::Result<void, error::ParseError> apply_default(Mujoco& model, const DefaultMap& defaults) {
    Applier applier(defaults);
    // Elements are changed in place: when a lookup fails midway, those visited earlier stay
    // completed and the caller gets an error with a partly filled model.
    try {
        for (WorldBody& world : model.bodies) applier.apply_body(world.body, world.body.child_class);
        for (Actuator& section : model.actuator) {
            for (ActuatorType& actuator : section.actuators) applier.apply_actuator(actuator);
        }
        for (EqualitySet& section : model.equality) {
            for (EqualityConnect& constraint : section.connect) applier.apply_equality(constraint);
            for (EqualityJoint& constraint : section.joint) applier.apply_equality(constraint);
            for (EqualityWeld& constraint : section.weld) applier.apply_equality(constraint);
        }
        static const std::optional<std::string> kNone;
        for (Contact& section : model.contact) {
            for (Pair& pair : section.pair) applier.apply(pair, kNone, &DefaultClass::pair);
        }
        for (Tendon& section : model.tendon) {
            for (Fixed& tendon : section.fixed) applier.apply_tendon(tendon);
        }
        for (Asset& section : model.asset) {
            for (Material& material : section.material) applier.apply(material, kNone, &DefaultClass::material);
            for (Mesh& mesh : section.mesh) applier.apply(mesh, kNone, &DefaultClass::mesh);
        }
    } catch (Failure& failure) {
        return velor_utils::error(std::move(failure.error));
    }
    return {};
}

}  // namespace vazo_vivaru::model::default_
