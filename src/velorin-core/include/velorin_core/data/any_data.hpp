#pragma once
// AnyData: the family of per-world data components (a world's InstanceState
// holds one of each type it needs).

#include "velorin_core/anyset/component.hpp"

namespace velorin_core::data {

class AnyData : public anyset::Dynamic<AnyData> {};

// Base of a concrete per-world data component T.
template <class T>
using DataImpl = anyset::Component<T, AnyData>;

}  // namespace velorin_core::data
