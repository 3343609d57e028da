#pragma once
// read(): one value at a document reader's position, the kind of value told
// from its type in one order for both readers. Each reader's namespace holds,
// for its reader type, the reader of each kind (read_mesh_array, read_number,
// read_linear_transform, read_vector, read_optional, read_list, read_map,
// read_fixed_array, read_enum, read_record), found by the reader's type, and
// names read() (using detail::read) for its kind readers to call back.
// read_document(): a whole document holding one value.

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/affine_trans.hpp"
#include "kvr_loader/detail/value_traits.hpp"
#include "kvr_loader/read_error.hpp"
#include "velor_utils/result.hpp"

namespace kvr_loader::detail {

template <class Reader, class T>
void read(Reader& reader, T& out, schema::ValueHint hint = schema::ValueHint::None, std::string_view element = {}) {
    if (hint == schema::ValueHint::MeshArray) {
        if constexpr (is_mesh_list_v<T>) {
            read_mesh_array(reader, out, element);
            return;
        }
    }
    if constexpr (std::is_same_v<T, bool>) {
        out = reader.read_bool();
    } else if constexpr (is_number_v<T>) {
        read_number(reader, out, hint);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = reader.read_string(string_expectation<T>(hint));
    } else if constexpr (std::is_same_v<T, korvane_scene_descriptor::tools::affine_trans::LinearTransform>) {
        read_linear_transform(reader, out);
    } else if constexpr (VectorTraits<T>::is_vector) {
        read_vector(reader, out);
    } else if constexpr (is_optional_v<T>) {
        read_optional(reader, out, hint, element);
    } else if constexpr (is_vector_v<T> || is_set_v<T>) {
        read_list(reader, out, hint);
    } else if constexpr (is_map_v<T>) {
        read_map(reader, out);
    } else if constexpr (is_array_v<T>) {
        read_fixed_array(reader, out, "an array of length " + std::to_string(std::tuple_size_v<T>));
    } else if constexpr (schema::DescribedUnitEnum<T> || schema::DescribedVariantEnum<T>) {
        read_enum(reader, out);
    } else if constexpr (schema::DescribedRecord<T>) {
        if constexpr (schema::schema_of<T>.form == schema::RecordForm::TupleStruct) {
            // A tuple struct is its fields one after the other, with no frame of its own.
            schema::for_each_field<T>([&](const auto& field) { read(reader, out.*(field.member)); });
        } else {
            read_record(reader, out);
        }
    } else {
        static_assert(sizeof(T) == 0, "no document reader for this type");
    }
}

// The reader's finish() checks what follows the value; a failure becomes the
// reader's failure_text.
template <class T, class Reader>
velor_utils::Result<T, std::string> read_document(Reader& reader) {
    try {
        T value{};
        read(reader, value);
        reader.finish();
        return value;
    } catch (ReadError& error) {
        return velor_utils::error(reader.failure_text(std::move(error)));
    }
}

}  // namespace kvr_loader::detail
