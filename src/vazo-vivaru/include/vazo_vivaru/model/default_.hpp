#pragma once
// Default classes: the resolved classes of a document, and their application
// to the elements that take defaults.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/model/mujoco.hpp"
#include "velor_utils/result.hpp"

namespace vazo_vivaru::model::default_ {

inline constexpr const char kMainClass[] = "main";
inline constexpr const char kPairNamedInDefault[] = "name should not be set when use pair under default element {}";
inline constexpr const char kNestedWithoutClass[] = "class must be specified on non-top default element {}";
inline constexpr const char kTopLevelInconsistent[] = "the class on top-level default is inconsistency";
inline constexpr const char kDuplicatedClass[] = "duplicated default class {}";
inline constexpr const char kInvalidClass[] = "invalid class {}";

// Every class of a document, each holding what it inherits; keyed by name.
class DefaultMap {
public:
    // Consumes the top-level <default> records: checks the pair records,
    // resolves nested classes (each inherits from its own top-level section),
    // folds the top-level sections into the top class ("main" unless named).
    static velor_utils::Result<DefaultMap, error::ParseError> create(std::vector<DefaultClass> top_level);

    // The named class ("invalid class {}" when there is none), or the top
    // class without a name (none when the document has no <default>).
    velor_utils::Result<const DefaultClass*, error::ParseError> get_or_default(
        const std::optional<std::string>& name) const;

    const std::optional<std::string>& top_class() const { return top_class_; }
    size_t size() const { return classes_.size(); }

private:
    velor_utils::Result<void, error::ParseError> insert(DefaultClass value, bool is_top);

    std::optional<std::string> top_class_;
    std::unordered_map<std::string, DefaultClass> classes_;
};

// Fills the unset fields of every element that takes defaults, in the order
// of the sections; the first element naming no class fails.
velor_utils::Result<void, error::ParseError> apply_default(Mujoco& model, const DefaultMap& defaults);

}  // namespace vazo_vivaru::model::default_
