#include "vazo_vivaru/model/accessors.hpp"

namespace vazo_vivaru::model {

namespace {

template <size_t N>
std::array<float, N> leading(std::array<float, N> defaults, const std::vector<float>& given) {
    for (size_t i = 0; i < given.size() && i < N; ++i) defaults[i] = given[i];
    return defaults;
}

template <size_t N>
std::optional<std::array<float, N>> completed(const std::array<float, N>& defaults,
                                              const std::optional<std::vector<float>>& given) {
    if (!given) return std::nullopt;
    return leading(defaults, *given);
}

std::vector<float> completed_list(std::vector<float> defaults, const std::optional<std::vector<float>>& given) {
    if (!given) return defaults;
    if (given->size() >= defaults.size()) return *given;
    for (size_t i = 0; i < given->size(); ++i) defaults[i] = (*given)[i];
    return defaults;
}

}  // namespace

std::array<float, 3> geom_size(const Geom& geom) {
    return leading<3>({0, 0, 0}, geom.size.value_or(std::vector<float>{}));
}

std::array<float, 3> site_size(const Site& site) {
    return leading<3>({0.005f, 0.005f, 0.005f}, site.size.value_or(std::vector<float>{}));
}

std::optional<std::array<float, 2>> o_solref(const MjcfOption& option) {
    return completed<2>({0.02f, 1}, option.o_solref);
}

std::optional<std::array<float, 5>> o_solimp(const MjcfOption& option) {
    return completed<5>({0.9f, 0.95f, 0.001f, 0.5f, 2}, option.o_solimp);
}

std::optional<std::array<float, 3>> o_friction(const MjcfOption& option) {
    return completed<3>({1, 0.005f, 0.0001f}, option.o_friction);
}

std::vector<float> general_gear(const General& actuator) { return completed_list({1, 0, 0, 0, 0, 0}, actuator.gear); }

std::vector<float> general_dynprm(const General& actuator) {
    std::vector<float> defaults(11, 0.0f);
    defaults[0] = 1;
    return completed_list(std::move(defaults), actuator.dynprm);
}

}  // namespace vazo_vivaru::model
