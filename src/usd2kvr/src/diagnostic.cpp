/*
 * Collects what a conversion could not carry over and turns it into a short summary and a detailed
 * list. Both recording methods drop repeats through a set of keys and then meet in one unchecked
 * step, which raises a count per feature and a count per feature and location together. The text
 * methods only read those two maps, and emit_logs sends the summary as a warning and the list as
 * debug output.
 */
#include "usd2kvr/diagnostic.hpp"

#include <fmt/format.h>

#include "velor_log/log.hpp"

namespace usd2kvr::diagnostic {

void ConverterDiagnostics::record_schema_context(const std::string& source,
                                                 const korvane_usd_scene::schema::UsdSchemaReadContext& context) {
    for (const auto& attr : context.unsupported_authored_attrs) {
        // The schema is part of the key though the stored text omits it, so one property reported
        // by two schemas of a prim counts twice and its detail line ends in " (x2)".
        if (seen_schema_attributes_.emplace(source, attr.prim_path, attr.schema, attr.property).second)
            record_unsupported_path_unchecked(source, attr.prim_path, attr.property, std::nullopt);
    }
}

void ConverterDiagnostics::record_unsupported_path(const std::string& source, const std::string& prim,
                                                   const std::string& feature, std::optional<std::string> reason) {
    // The reason is not part of the key: the first report of a source, prim and feature fixes the
    // reason shown, and later ones are dropped.
    if (seen_unsupported_paths_.emplace(source, prim, feature).second)
        record_unsupported_path_unchecked(source, prim, feature, reason);
}

void ConverterDiagnostics::record_unsupported_path_unchecked(const std::string& source, const std::string& prim,
                                                             const std::string& feature,
                                                             const std::optional<std::string>& reason) {
    const std::string location = fmt::format("{}#{}", source, prim);
    ++feature_counts_[feature];
    const std::string detail = reason ? fmt::format("{} in {}, {}", feature, location, *reason)
                                      : fmt::format("{} in {}", feature, location);
    ++detail_counts_[detail];
}

std::string ConverterDiagnostics::summary_text() const {
    if (feature_counts_.empty()) return {};
    std::string lines;
    std::size_t total = 0;
    for (const auto& [feature, count] : feature_counts_) {
        // The newline goes before each entry except the first, so the text never ends in a line
        // break.
        lines += fmt::format("{}  - unsupported {}={}", lines.empty() ? "" : "\n", feature, count);
        total += count;
    }
    return fmt::format(kSummary, total, lines);
}

std::string ConverterDiagnostics::details_text() const {
    if (detail_counts_.empty()) return {};
    std::string lines;
    for (const auto& [detail, count] : detail_counts_) {
        lines += fmt::format("{}  - unsupported {}{}", lines.empty() ? "" : "\n", detail,
                             count >= 2 ? fmt::format(" (x{})", count) : std::string());
    }
    return fmt::format(kDetails, lines);
}

void ConverterDiagnostics::emit_logs() const {
    // Both count maps grow together, so an empty feature map also means there are no details to
    // log.
    if (feature_counts_.empty()) return;
    velor_log::warn(kLogTarget, "{}", summary_text());
    velor_log::debug(kLogTarget, "{}", details_text());
}

}  // namespace usd2kvr::diagnostic
