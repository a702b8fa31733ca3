/*
 * Declares text as a named String type. The private StringTag supplies the registry key, so the
 * entry is separate from one keyed by a C++ string type.
 */
#include "declare/text_type.hpp"

namespace declare {
namespace {

struct StringTag {};

NamedType string_header() {
  NamedType type;
  type.name = "String";
  type.module_path = "alloc::string";
  return type;
}

DataType string_shape(TypeRegistry&) { return primitive(Primitive::String); }

}  // namespace

DataType text_reference(TypeRegistry& registry) {
  return registry.reference(TypeId(typeid(StringTag)), &string_header, &string_shape);
}

}  // namespace declare
