#pragma once
// The standard containers a described type may hold, told apart at compile
// time: shared by the debug texts and the document readers.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace korvane_scene_descriptor::schema {

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector_v = false;
template <class T, class A>
inline constexpr bool is_vector_v<std::vector<T, A>> = true;
template <class T>
inline constexpr bool is_array_v = false;
template <class T, std::size_t N>
inline constexpr bool is_array_v<std::array<T, N>> = true;
template <class T>
inline constexpr bool is_map_v = false;
template <class K, class V, class C, class A>
inline constexpr bool is_map_v<std::map<K, V, C, A>> = true;
template <class T>
inline constexpr bool is_set_v = false;
template <class K, class C, class A>
inline constexpr bool is_set_v<std::set<K, C, A>> = true;

}  // namespace korvane_scene_descriptor::schema
