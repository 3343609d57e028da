// The element type a record's member holds: the member type itself, or what an
// optional or a vector of it holds (an optional vector gives its item).
#pragma once

#include <optional>
#include <vector>

namespace vazo_vivaru::test {

template <class T>
struct Inner {
    using type = T;
};
template <class T>
struct Inner<std::optional<T>> {
    using type = T;
};
template <class T>
struct Inner<std::vector<T>> {
    using type = T;
};
template <class T>
using ItemOf = typename Inner<typename Inner<T>::type>::type;

}  // namespace vazo_vivaru::test
