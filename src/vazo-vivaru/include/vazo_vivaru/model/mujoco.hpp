/*
 * Gathers a whole document into one record with a list for each kind of section. A section that is
 * absent leaves its list empty, and one that is repeated adds another entry instead of being
 * folded into the first. The schema table links each child element to its list, and the model name
 * is the only attribute.
 */
#pragma once
// <mujoco>: the root of the element model, one list per section in document
// order; repeated sections are combined by their consumers.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/model/actuator.hpp"
#include "vazo_vivaru/model/asset.hpp"
#include "vazo_vivaru/model/body.hpp"
#include "vazo_vivaru/model/compiler.hpp"
#include "vazo_vivaru/model/contact.hpp"
#include "vazo_vivaru/model/custom.hpp"
#include "vazo_vivaru/model/default.hpp"
#include "vazo_vivaru/model/equality.hpp"
#include "vazo_vivaru/model/extension.hpp"
#include "vazo_vivaru/model/keyframe.hpp"
#include "vazo_vivaru/model/option.hpp"
#include "vazo_vivaru/model/others.hpp"
#include "vazo_vivaru/model/sensor.hpp"
#include "vazo_vivaru/model/tendon.hpp"
#include "vazo_vivaru/model/visual.hpp"

namespace vazo_vivaru::model {

// Order is kept within a list but not between lists: whether an option section came before or
// after a compiler section cannot be told from their positions here. With two option sections,
// options has two entries, so code that looks only at the first would miss settings.
struct Mujoco {
    std::optional<std::string> model;
    std::vector<Extension> extension;
    std::vector<Compiler> compiler;
    std::vector<Asset> asset;
    std::vector<DefaultClass> default_;
    std::vector<WorldBody> bodies;
    std::vector<MjcfOption> options;
    std::vector<Actuator> actuator;
    std::vector<Visual> visual;
    std::vector<EqualitySet> equality;
    std::vector<Contact> contact;
    std::vector<Tendon> tendon;
    std::vector<Custom> custom;
    std::vector<SensorSet> sensor;
    std::vector<SceneStatistic> statistic;
    std::vector<Keyframe> keyframe;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

// Keys without '@' name child elements. Some differ from their member: "worldbody" fills bodies,
// "option" fills options and "default" fills default_, as default is a reserved word.
VAZO_SCHEMA(Mujoco,
            std::make_tuple(field("@model", &R::model), field("extension", &R::extension),
                            field("compiler", &R::compiler), field("asset", &R::asset), field("default", &R::default_),
                            field("worldbody", &R::bodies), field("option", &R::options),
                            field("actuator", &R::actuator), field("visual", &R::visual),
                            field("equality", &R::equality), field("contact", &R::contact), field("tendon", &R::tendon),
                            field("custom", &R::custom), field("sensor", &R::sensor), field("statistic", &R::statistic),
                            field("keyframe", &R::keyframe)));

}  // namespace vazo_vivaru::de_wrap
