#pragma once

#include "declare/registry.hpp"

namespace declare {

// A reference to the named type `String` (Primitive text): how command
// signatures and event payloads declare a text.
DataType text_reference(TypeRegistry& registry);

}  // namespace declare
