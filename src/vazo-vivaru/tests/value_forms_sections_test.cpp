// The section elements' records (compiler, option, statistic, keyframes, custom, extensions): every value form of every attribute.

#include <gtest/gtest.h>

#include "value_forms.hpp"

namespace vazo_vivaru {
namespace {

TEST(ValueFormsTest, SectionElements) {
    using namespace model;
    check_record<Compiler>({"", "compiler", "", ""});
    check_record<MjcfOption>({"", "option", "", ""});
    check_record<Flag>({"<option>", "flag", "", "</option>"});
    check_record<SceneStatistic>({"", "statistic", "", ""});
    check_record<keyframe::Key>({"<keyframe>", "key", "", "</keyframe>"});
    check_record<Numeric>({"<custom>", "numeric", "", "</custom>"});
    check_record<Text>({"<custom>", "text", "", "</custom>"});
    check_record<PluginDeclear>({"<extension>", "plugin", "", "</extension>"});
    // The parent's attribute is written by hand, because document() fills in required attributes
    // for the element under test and not for those around it.
    check_record<PluginInstance>({"<extension><plugin plugin=\"p\">", "instance", "", "</plugin></extension>"});
    check_record<PluginConfig>(
        {"<extension><plugin plugin=\"p\"><instance name=\"i\">", "config", "", "</instance></plugin></extension>"});
}

}  // namespace
}  // namespace vazo_vivaru
