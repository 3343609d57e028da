/*
 * Reads image loader settings from JSON and writes them back in the same shape. Reading is strict:
 * each record goes through a Fields object that notes which keys were read and keeps the first
 * error, parsing carries on after a failure, and done() ends the record by refusing unread keys.
 * Nested values such as the sampler, format and skybox grid have their own readers, whose error
 * text is passed up to the enclosing record. Enumerations are stored as names, with the tables
 * below linking a name to its value.
 */
#include "velor_app/image/image_settings.hpp"

#include <array>
#include <fmt/format.h>

namespace velor_app::image {
namespace {

using asset::settings::FieldReader;
using asset::settings::Json;
using velor_utils::Result;

// Names of enumerations in settings documents, in enumeration order.
constexpr std::array<std::string_view, 3> kAddressModes = {"ClampToEdge", "Repeat", "MirrorRepeat"};
// Position carries the meaning in these name tables: reading casts the index to the enumeration
// and writing indexes by the value, so "Linear" at index 1 must stay value 1.
constexpr std::array<std::string_view, 2> kFilters = {"Nearest", "Linear"};
constexpr std::array<std::string_view, 2> kAssetUsages = {"MainAndRender", "RenderOnly"};
constexpr std::array<std::string_view, 8> kRoles = {"Right", "Left", "Up", "Down", "Front", "Back", "Ignore", "Unsupported"};
// Searched but not indexed by value, so the order is free; a format left out here cannot be chosen
// by name in a settings document.
constexpr std::array<velor_image::ImageFileFormat, 11> kFileFormats = {
    velor_image::ImageFileFormat::Png,  velor_image::ImageFileFormat::Jpeg, velor_image::ImageFileFormat::Hdr,
    velor_image::ImageFileFormat::OpenExr, velor_image::ImageFileFormat::Ktx2, velor_image::ImageFileFormat::Bmp,
    velor_image::ImageFileFormat::Tga,  velor_image::ImageFileFormat::Gif,  velor_image::ImageFileFormat::WebP,
    velor_image::ImageFileFormat::Tiff, velor_image::ImageFileFormat::Dds};

template <class E, size_t N>
Result<E, std::string> named(const Json& value, const std::array<std::string_view, N>& names, std::string_view what) {
    // The match is case-sensitive. "Repeat" among the address modes is found at i = 1 and becomes
    // the enumerator with value 1; a non-string or an unknown name yields an error quoting the
    // JSON.
    if (value.is_string()) {
        for (size_t i = 0; i < N; ++i) {
            if (value.get<std::string>() == names[i]) return static_cast<E>(i);
        }
    }
    return velor_utils::error(fmt::format("unknown {} {}", what, value.dump()));
}

// Reads the fields of one record; the first missing or malformed field sets the error.
struct Fields {
    FieldReader reader;
    std::string error;
    // Also marks the name as read, which done() relies on to tell known keys from unknown ones.
    const Json* need(std::string_view name) { return reader.required(name, error); }
    template <class T>
    bool get(std::string_view name, T& out) {
        const Json* value = need(name);
        if (value == nullptr) return false;
        try {
            // A failed conversion throws before the assignment, so out keeps its default when the
            // type is wrong.
            out = value->get<T>();
            return true;
        } catch (const Json::exception&) {
            if (error.empty()) error = fmt::format("field `{}` has the wrong type", name);
            return false;
        }
    }
    void take(const std::string& failure) {
        if (error.empty()) error = failure;
    }
    Result<void, std::string> done() {
        // A recorded error comes before the unknown-key check. A record that is no object at all
        // is thus reported as missing its first required field.
        if (!error.empty()) return velor_utils::error(error);
        return reader.finish();
    }
};

Result<velor_image::Sampler, std::string> sampler_from_json(const Json& json) {
    if (json == "Default") return velor_image::Sampler{};
    if (!json.is_object() || !json.contains("Descriptor")) {
        return velor_utils::error(fmt::format("unknown sampler {}", json.dump()));
    }
    // The contains() test above must come first: operator[] on a const JSON object requires the
    // key to exist.
    Fields f{FieldReader(json["Descriptor"], "the sampler descriptor"), {}};
    velor_image::Sampler s;
    // Without this, sampler_to_json would write "Default" and drop the fields read below.
    s.is_default = false;
    const char* address_keys[3] = {"address_mode_u", "address_mode_v", "address_mode_w"};
    velor_image::AddressMode* addresses[3] = {&s.address_u, &s.address_v, &s.address_w};
    for (int i = 0; i < 3; ++i) {
        if (const Json* v = f.need(address_keys[i])) {
            auto mode = named<velor_image::AddressMode>(*v, kAddressModes, "address mode");
            // Both arms are void so that the conditional can serve as a statement; a bad name is
            // recorded and the loop goes on to the next key.
            mode ? void(*addresses[i] = *mode) : f.take(mode.error());
        }
    }
    const char* filter_keys[3] = {"mag_filter", "min_filter", "mipmap_filter"};
    velor_image::FilterMode* filters[3] = {&s.mag, &s.min, &s.mip};
    for (int i = 0; i < 3; ++i) {
        if (const Json* v = f.need(filter_keys[i])) {
            auto filter = named<velor_image::FilterMode>(*v, kFilters, "filter");
            filter ? void(*filters[i] = *filter) : f.take(filter.error());
        }
    }
    // The results can be ignored, since a failure is held in f and surfaces at done().
    f.get("lod_min_clamp", s.lod_min);
    f.get("lod_max_clamp", s.lod_max);
    f.get("anisotropy_clamp", s.anisotropy);
    if (auto ok = f.done(); !ok) return velor_utils::error(ok.error());
    return s;
}

Json sampler_to_json(const velor_image::Sampler& s) {
    if (s.is_default) return "Default";
    Json d = Json::object();
    d["address_mode_u"] = kAddressModes[static_cast<size_t>(s.address_u)];
    d["address_mode_v"] = kAddressModes[static_cast<size_t>(s.address_v)];
    d["address_mode_w"] = kAddressModes[static_cast<size_t>(s.address_w)];
    d["mag_filter"] = kFilters[static_cast<size_t>(s.mag)];
    d["min_filter"] = kFilters[static_cast<size_t>(s.min)];
    d["mipmap_filter"] = kFilters[static_cast<size_t>(s.mip)];
    d["lod_min_clamp"] = s.lod_min;
    d["lod_max_clamp"] = s.lod_max;
    d["anisotropy_clamp"] = s.anisotropy;
    // A brace list holding one pair that starts with a string becomes an object, here
    // {"Descriptor": {...}}.
    return Json{{"Descriptor", d}};
}

Result<FormatSetting, std::string> format_from_json(const Json& json) {
    if (json == "Guess") return FormatSetting{};
    if (json == "FromExtension") return FormatSetting{FormatSetting::Kind::FromExtension};
    // Exactly one key is allowed, as in {"Format": "..."}; a name that matches nothing in
    // kFileFormats falls through to the error below.
    if (json.is_object() && json.size() == 1 && json.contains("Format") && json["Format"].is_string()) {
        for (velor_image::ImageFileFormat format : kFileFormats) {
            if (json["Format"].get<std::string>() == velor_image::format_name(format)) {
                return FormatSetting{FormatSetting::Kind::Format, format};
            }
        }
    }
    return velor_utils::error(fmt::format("unknown format setting {}", json.dump()));
}

Json format_to_json(const FormatSetting& f) {
    switch (f.kind) {
        case FormatSetting::Kind::Guess: return "Guess";
        case FormatSetting::Kind::FromExtension: return "FromExtension";
        case FormatSetting::Kind::Format: return Json{{"Format", velor_image::format_name(f.format)}};
    }
    // Gives JSON null for a kind outside the cases above, which format_from_json refuses.
    return nullptr;
}

Result<velor_image::SkyboxGrid, std::string> grid_from_json(const Json& json) {
    Fields f{FieldReader(json, "SkyboxGrid"), {}};
    velor_image::SkyboxGrid grid;
    f.get("rows", grid.rows);
    f.get("cols", grid.cols);
    if (const Json* layout = f.need("layout")) {
        if (!layout->is_array()) f.take("field `layout` is not a sequence");
        else {
            for (const Json& role : *layout) {
                auto r = named<velor_image::SkyboxLayout>(role, kRoles, "skybox role");
                // A bad role is left out of the layout, but the recorded error makes done() fail,
                // so no shortened grid is returned.
                r ? grid.layout.push_back(*r) : f.take(r.error());
            }
        }
    }
    if (auto ok = f.done(); !ok) return velor_utils::error(ok.error());
    return grid;
}

}  // namespace

Result<ImageLoaderSettings, std::string> ImageLoaderSettings::from_json(const Json& json) {
    Fields f{FieldReader(json, "ImageLoaderSettings"), {}};
    ImageLoaderSettings s;
    if (const Json* v = f.need("format")) {
        auto format = format_from_json(*v);
        format ? void(s.format = *format) : f.take(format.error());
    }
    // The key must be present even when there is no value: null is how "not set" is written, and
    // to_json() writes it that way.
    if (const Json* v = f.need("texture_format"); v && !v->is_null()) {
        bool found = false;
        for (size_t i = 0; i < velor_image::kFormatInfo.size(); ++i) {
            // The index becomes the enumerator, so kFormatInfo must list the formats in
            // enumeration order.
            if (v->is_string() && v->get<std::string>() == velor_image::kFormatInfo[i].name) {
                s.texture_format = static_cast<velor_image::TextureFormat>(i);
                found = true;
            }
        }
        if (!found) f.take(fmt::format("unknown texture format {}", v->dump()));
    }
    f.get("is_srgb", s.is_srgb);
    if (const Json* v = f.need("sampler")) {
        auto sampler = sampler_from_json(*v);
        sampler ? void(s.sampler = *sampler) : f.take(sampler.error());
    }
    if (const Json* v = f.need("asset_usage")) {
        auto usage = named<velor_image::AssetUsage>(*v, kAssetUsages, "asset usage");
        usage ? void(s.asset_usage = *usage) : f.take(usage.error());
    }
    if (const Json* v = f.need("array_layout"); v && !v->is_null()) {
        // {"RowCount": 4} sets four rows; -4 and 4.5 are not unsigned numbers and are refused.
        if (v->is_object() && v->contains("RowCount") && (*v)["RowCount"].is_number_unsigned()) {
            s.array_layout_rows = (*v)["RowCount"].get<uint32_t>();
        } else {
            f.take(fmt::format("unknown array layout {}", v->dump()));
        }
    }
    if (auto ok = f.done(); !ok) return velor_utils::error(ok.error());
    return s;
}

Json ImageLoaderSettings::to_json() const {
    Json j = Json::object();
    j["format"] = format_to_json(format);
    j["texture_format"] = texture_format ? Json(velor_image::info(*texture_format).name) : Json(nullptr);
    j["is_srgb"] = is_srgb;
    j["sampler"] = sampler_to_json(sampler);
    j["asset_usage"] = kAssetUsages[static_cast<size_t>(asset_usage)];
    j["array_layout"] = array_layout_rows ? Json{{"RowCount", *array_layout_rows}} : Json(nullptr);
    return j;
}

Result<WrappedImageLoaderSettings, std::string> WrappedImageLoaderSettings::from_json(const Json& json) {
    Fields f{FieldReader(json, "WrappedImageLoaderSettings"), {}};
    WrappedImageLoaderSettings s;
    if (const Json* v = f.need("image_settings")) {
        auto inner = ImageLoaderSettings::from_json(*v);
        inner ? void(s.image_settings = *inner) : f.take(inner.error());
    }
    f.get("gen_mipmaps", s.gen_mipmaps);
    f.get("enable_compression", s.enable_compression);
    // The one field of this record that may be absent. Reading it through optional() still marks
    // it, so done() accepts it when it is there.
    if (const Json* v = f.reader.optional("extract_skybox"); v && !v->is_null()) {
        auto grid = grid_from_json(*v);
        grid ? void(s.extract_skybox = *grid) : f.take(grid.error());
    }
    if (auto ok = f.done(); !ok) return velor_utils::error(ok.error());
    return s;
}

Json WrappedImageLoaderSettings::to_json() const {
    Json j = Json::object();
    j["image_settings"] = image_settings.to_json();
    j["gen_mipmaps"] = gen_mipmaps;
    j["enable_compression"] = enable_compression;
    if (extract_skybox) {
        // Starts as an array so that an empty layout is written as [] and not as null, which
        // grid_from_json would refuse.
        Json layout = Json::array();
        for (auto role : extract_skybox->layout) layout.push_back(kRoles[static_cast<size_t>(role)]);
        j["extract_skybox"] = Json{{"rows", extract_skybox->rows}, {"cols", extract_skybox->cols}, {"layout", layout}};
    } else {
        j["extract_skybox"] = nullptr;
    }
    return j;
}

}  // namespace velor_app::image
