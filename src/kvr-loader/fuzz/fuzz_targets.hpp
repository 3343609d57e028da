#pragma once
// The readers' fuzz entries: any bytes as a JSON or MessagePack scene
// document. A read may fail; it must not crash, leak or allocate beyond the
// input's size.

#include <cstddef>
#include <cstdint>

namespace kvr_loader::fuzz {

void json_document(const std::uint8_t* data, std::size_t size);
void msgpack_document(const std::uint8_t* data, std::size_t size);

}  // namespace kvr_loader::fuzz
