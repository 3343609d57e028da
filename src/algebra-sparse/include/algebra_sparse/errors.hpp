#pragma once
// Messages shared by the library's headers.

namespace algebra_sparse {

// Raised by every out-of-range element or row access of this library.
inline constexpr const char* kMatrixIndexOutOfBounds = "Matrix index out of bounds.";

}  // namespace algebra_sparse
