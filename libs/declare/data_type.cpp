/*
 * Builds the shape values that describe declared types and reads or writes the attribute lists
 * attached to them. The builder functions take their arguments by value and move them into the
 * matching variant alternative.
 */
#include "declare/data_type.hpp"

#include <algorithm>

namespace declare {

// The pointer refers into the list itself, so adding or removing attributes may invalidate it.
// With duplicate keys the first one wins.
const std::string* find_attribute(const Attributes& attributes, std::string_view key) {
  auto it = std::find_if(attributes.begin(), attributes.end(), [&](const Attribute& a) { return a.key == key; });
  return it == attributes.end() ? nullptr : &it->value;
}

bool has_flag(const Attributes& attributes, std::string_view key) {
  const std::string* v = find_attribute(attributes, key);
  // Being present is not enough: a key stored with any value but "true" counts as unset.
  return v != nullptr && *v == "true";
}

void set_attribute(Attributes& attributes, std::string_view key, std::string value) {
  for (Attribute& a : attributes) {
    if (a.key == key) {
      // Replacing in place keeps the attribute's position and avoids a second entry for the key.
      a.value = std::move(value);
      return;
    }
  }
  attributes.push_back(Attribute{std::string(key), std::move(value)});
}

DataType primitive(Primitive p) { return DataType{p}; }
DataType nullable(DataType inner) { return DataType{NullableShape{std::move(inner)}}; }
DataType list(DataType element) { return DataType{ListShape{std::move(element)}}; }
DataType map(DataType key, DataType value) { return DataType{MapShape{std::move(key), std::move(value)}}; }
DataType tuple(std::vector<DataType> elements) { return DataType{TupleShape{std::move(elements)}}; }
DataType unit() { return tuple({}); }
DataType generic(std::string name) { return DataType{GenericShape{std::move(name)}}; }

FieldDeclaration field(std::string key, DataType shape, Attributes attributes) {
  return FieldDeclaration{std::move(key), std::move(shape), std::nullopt, std::move(attributes)};
}

DataType named_struct(std::vector<FieldDeclaration> fields) {
  return DataType{StructShape{StructShape::Form::Named, std::move(fields)}};
}

}  // namespace declare
