// A record's array form cut short, in the JSON and the MessagePack reader
// alike: the fields left out keep their defaults, and the first one that has
// no default is the length reported, so a defaulted field before it counts.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/document_writer.hpp"
#include "korvane_scene_descriptor/schema/debug.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "kvr_loader/include.hpp"
#include "kvr_loader/json/json_reader.hpp"
#include "kvr_loader/msgpack/msgpack_reader.hpp"

namespace kvr_loader {
namespace {

namespace ksd = korvane_scene_descriptor;
namespace schema = ksd::schema;

// The first `given` fields of the default record, as an array in each format.
template <class T>
std::string json_prefix(std::size_t given) {
    // Value-initialisation gives each field its default, so an array cut at any length that still
    // reads should give back a record equal to T{}.
    const T value{};
    std::string out = "[";
    std::size_t index = 0;
    schema::for_each_field<T>([&](const auto& field) {
        // Internal fields are skipped without being counted, so `given` counts only fields that
        // are written. The return ends the visit of one field, not the walk: later fields are
        // still visited and fall out on the same test.
        if (index >= given || field.presence == schema::Presence::Internal) return;
        // The index is compared before it is incremented, so the first element gets no comma: with
        // two fields given, the text is "[a, b]".
        if (index++ > 0) out += ", ";
        testing::write_json(out, value.*(field.member));
    });
    // With `given` at 0 nothing is written between the brackets and the result is "[]", two bytes
    // long.
    return out + "]";
}

template <class T>
std::vector<std::uint8_t> msgpack_prefix(std::size_t given) {
    const T value{};
    testing::MsgpackWriter out;
    // A MessagePack array states its element count ahead of the elements, so the count is written
    // before the walk begins. Zero still writes a header, that of an empty array.
    out.array(given);
    std::size_t index = 0;
    schema::for_each_field<T>([&](const auto& field) {
        if (index++ >= given || field.presence == schema::Presence::Internal) return;
        testing::write_msgpack(out, value.*(field.member), field.hint);
    });
    return out.bytes;
}

// One case of the suite. Both outcomes are held as text, whether the read succeeded or failed, so
// a single string comparison covers either result.
struct ShortArray {
    std::string name;
    std::string json_outcome;
    std::string msgpack_outcome;
    std::string expected;  // the reader's text, or the debug text of the record read
    // Byte length of the JSON text, needed only when an error is expected, to work out the column
    // it should report.
    std::size_t json_length;
};

// A JSON length error stands at the array's closing bracket, its last byte.
template <class T>
ShortArray cut(std::string name, std::size_t given, std::string error = {}) {
    // The text is kept in a variable because its size is needed again below, as the column of a
    // JSON error.
    const std::string text = json_prefix<T>(given);
    const auto from_json = json::from_str<T>(text);
    const auto from_msgpack = msgpack::from_slice<T>(msgpack_prefix<T>(given));
    // The length is appended to the name, giving for example "Include3", since GoogleTest needs a
    // distinct name for each case of a suite. An empty `error` means the read should succeed and
    // yield the defaults.
    return {std::move(name) + std::to_string(given), from_json ? schema::debug(*from_json) : from_json.error(),
            from_msgpack ? schema::debug(*from_msgpack) : from_msgpack.error(),
            error.empty() ? schema::debug(T{}) : std::move(error), text.size()};
}

class ShortRecordArrays : public ::testing::TestWithParam<ShortArray> {};

TEST_P(ShortRecordArrays, KeepDefaultsOrNameTheFirstFieldWithout) {
    const ShortArray& c = GetParam();
    EXPECT_EQ(c.msgpack_outcome, c.expected);
    // The expected text itself tells the two kinds of case apart: only the text built by `length`
    // starts this way, while a successful read expects debug text.
    if (c.expected.starts_with("invalid length ")) {
        EXPECT_EQ(c.json_outcome, c.expected + " at line 1 column " + std::to_string(c.json_length));
    } else {
        EXPECT_EQ(c.json_outcome, c.expected);
    }
}

// `position` is the zero-based index of the first missing field without a default, which may lie
// past the cut: Include cut to 1 reports 3, as fields 1 and 2 have defaults. `fields` is the
// record's full count, and `record` carries its kind too, such as "struct variant
// MeshSource::Path".
std::string length(std::size_t position, std::string_view record, std::size_t fields) {
    return "invalid length " + std::to_string(position) + ", expected " + std::string(record) + " with " +
           std::to_string(fields) + " elements";
}

using include::Include;
using ksd::visuals::DynamicTextureDesc;
using ksd::visuals::Texture;

// Every record whose array form has defaults. Those of defaults only read
// from an empty array; the others at the lengths around their defaults.
INSTANTIATE_TEST_SUITE_P(
    Readers, ShortRecordArrays,
    ::testing::Values(
        cut<Include>("Include", 0, length(0, "struct Include", 8)),
        cut<Include>("Include", 1, length(3, "struct Include", 8)),
        cut<Include>("Include", 2, length(3, "struct Include", 8)),
        cut<Include>("Include", 3, length(3, "struct Include", 8)), cut<Include>("Include", 4),
        cut<Include>("Include", 7), cut<Texture>("Texture", 4, length(4, "struct Texture", 8)),
        cut<Texture>("Texture", 5, length(6, "struct Texture", 8)),
        cut<Texture>("Texture", 6, length(6, "struct Texture", 8)),
        cut<Texture>("Texture", 7, length(7, "struct Texture", 8)), cut<Texture>("Texture", 8),
        cut<DynamicTextureDesc>("DynamicTextureDesc", 0, length(0, "struct DynamicTextureDesc", 4)),
        cut<DynamicTextureDesc>("DynamicTextureDesc", 1, length(1, "struct DynamicTextureDesc", 4)),
        cut<DynamicTextureDesc>("DynamicTextureDesc", 2), cut<DynamicTextureDesc>("DynamicTextureDesc", 3),
        cut<ksd::keyframe::Keyframe>("Keyframe", 1, length(1, "struct Keyframe", 5)),
        cut<ksd::keyframe::Keyframe>("Keyframe", 2),
        cut<ksd::sensor::LidarSensor>("LidarSensor", 2, length(2, "struct LidarSensor", 7)),
        cut<ksd::sensor::LidarSensor>("LidarSensor", 3),
        cut<ksd::mesh::MeshAsset>("MeshAsset", 0, length(0, "struct MeshAsset", 3)),
        cut<ksd::mesh::MeshAsset>("MeshAsset", 1),
        cut<ksd::mesh::mesh_source::Path>("MeshSourcePath", 0, length(0, "struct variant MeshSource::Path", 2)),
        cut<ksd::mesh::mesh_source::Path>("MeshSourcePath", 1),
        cut<ksd::actuator::PositionParam>("PositionParam", 3, length(3, "struct PositionParam", 5)),
        cut<ksd::actuator::PositionParam>("PositionParam", 4),
        cut<ksd::physics::SimulateOption>("SimulateOption", 17, length(17, "struct SimulateOption", 22)),
        cut<ksd::physics::SimulateOption>("SimulateOption", 18), cut<ksd::World>("World", 0),
        cut<ksd::assets::AssetSpecs>("AssetSpecs", 0), cut<ksd::multibody::hierarchy::Hierarchy>("Hierarchy", 0),
        cut<ksd::multibody::body::Body>("Body", 0), cut<ksd::multibody::link::Link>("Link", 0),
        cut<ksd::multibody::joint::Joint>("Joint", 0), cut<ksd::multibody::geom::Geometry>("Geometry", 0),
        cut<ksd::collision::ContactPair>("ContactPair", 0), cut<ksd::collision::ContactPairSet>("ContactPairSet", 0),
        cut<ksd::others::CompileOptions>("CompileOptions", 0),
        cut<ksd::gaussian_splat::GaussianCloudSource>("GaussianCloudSource", 0),
        cut<ksd::gaussian_splat::GaussianCloudSpec>("GaussianCloudSpec", 0),
        cut<ksd::gaussian_splat::GaussianSplat>("GaussianSplat", 0), cut<ksd::visuals::Material>("Material", 0),
        cut<ksd::visuals::Light>("Light", 0), cut<ksd::visuals::DirectionalLightDesc>("DirectionalLightDesc", 0),
        cut<ksd::visuals::SpotLightDesc>("SpotLightDesc", 0), cut<ksd::visuals::PointLightDesc>("PointLightDesc", 0),
        cut<ksd::visuals::RectLightDesc>("RectLightDesc", 0), cut<ksd::visuals::Visual>("Visual", 0),
        cut<ksd::visuals::AmbientLight>("AmbientLight", 0), cut<ksd::visuals::HeadLight>("HeadLight", 0),
        cut<ksd::visuals::SensorVisual>("SensorVisual", 0),
        cut<ksd::visuals::LidarPointCloudVisual>("LidarPointCloudVisual", 0)),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kvr_loader
