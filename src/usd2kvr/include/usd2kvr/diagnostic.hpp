#pragma once
// What a conversion could not represent, counted once per (source, prim,
// feature) and logged at the end in one warning and one debug summary.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "korvane_usd_scene/schema/context.hpp"

namespace usd2kvr::diagnostic {

inline constexpr std::string_view kLogTarget = "usd2kvr_rs::diagnostic";
inline constexpr const char kSummary[] = "unsupported USD features ignored: total={}\n{}";
inline constexpr const char kDetails[] = "unsupported USD feature details:\n{}";

class ConverterDiagnostics {
public:
    void record_schema_context(const std::string& source, const korvane_usd_scene::schema::UsdSchemaReadContext& context);
    void record_unsupported_path(const std::string& source, const std::string& prim, const std::string& feature,
                                 std::optional<std::string> reason);
    void record_unsupported_path_unchecked(const std::string& source, const std::string& prim,
                                           const std::string& feature, const std::optional<std::string>& reason);
    void emit_logs() const;

    const std::map<std::string, std::size_t>& feature_counts() const { return feature_counts_; }
    const std::map<std::string, std::size_t>& detail_counts() const { return detail_counts_; }
    // The two messages emit_logs writes, empty when there is nothing to say.
    std::string summary_text() const;
    std::string details_text() const;

private:
    std::map<std::string, std::size_t> feature_counts_;
    std::map<std::string, std::size_t> detail_counts_;
    std::set<std::tuple<std::string, std::string, std::string, std::string>> seen_schema_attributes_;
    std::set<std::tuple<std::string, std::string, std::string>> seen_unsupported_paths_;
};

}  // namespace usd2kvr::diagnostic
