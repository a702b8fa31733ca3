#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

namespace declare {

// The identity of a declared type: fixed per C++ type, independent of its
// name, so two types that share a name stay two entries.
using TypeId = std::type_index;

// A value that owns one T on the heap and copies deeply; lets shapes nest.
template <class T>
class Box {
 public:
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }

 private:
  std::unique_ptr<T> ptr_;
};

enum class Primitive { Bool, I8, I16, I32, I64, I128, Isize, U8, U16, U32, U64, U128, Usize, F32, F64, Char, String };

// Serializer attributes recorded on a declaration, variant or field, as
// key/value pairs (flags carry the value "true").
struct Attribute {
  std::string key;
  std::string value;
  friend bool operator==(const Attribute&, const Attribute&) = default;
};
using Attributes = std::vector<Attribute>;

// Attribute keys that occur in this program's declarations.
namespace attr {
inline constexpr std::string_view kDefault = "default";                          // record: missing fields take defaults
inline constexpr std::string_view kRenameAllSerialize = "rename_all_serialize";  // record, enum, variant
inline constexpr std::string_view kRenameAllDeserialize = "rename_all_deserialize";  // record, enum, variant
inline constexpr std::string_view kTag = "tag";                                      // enum
inline constexpr std::string_view kContent = "content";                              // enum
inline constexpr std::string_view kUntagged = "untagged";                            // enum
inline constexpr std::string_view kTransparent = "transparent";                      // record
inline constexpr std::string_view kRenameSerialize = "rename_serialize";             // field, variant
inline constexpr std::string_view kRenameDeserialize = "rename_deserialize";         // field, variant
inline constexpr std::string_view kNullable = "nullable";                            // field
inline constexpr std::string_view kOmitWhenAbsent = "omit_when_absent";              // field
inline constexpr std::string_view kSkipSerializing = "skip_serializing";             // field
inline constexpr std::string_view kSkipDeserializing = "skip_deserializing";         // field
inline constexpr std::string_view kFlatten = "flatten";                              // field
inline constexpr std::string_view kShapeOverride = "shape_override";                 // field
}  // namespace attr

const std::string* find_attribute(const Attributes& attributes, std::string_view key);
bool has_flag(const Attributes& attributes, std::string_view key);
void set_attribute(Attributes& attributes, std::string_view key, std::string value = "true");

struct DataType;

// One field: its name in the program (before any renaming), its shape, doc
// and attributes. Unnamed fields have an empty key.
struct FieldDeclaration {
  std::string key;
  Box<DataType> shape;
  std::optional<std::string> doc;
  Attributes attributes;
};

struct StructShape {
  enum class Form { Unit, Unnamed, Named };
  Form form = Form::Unit;
  std::vector<FieldDeclaration> fields;
};

struct VariantDeclaration {
  std::string name;
  StructShape fields;
  Attributes attributes;
  std::optional<std::string> doc;
};

struct EnumShape {
  std::vector<VariantDeclaration> variants;
};

struct NullableShape {
  Box<DataType> inner;
};
struct ListShape {
  Box<DataType> element;
};
struct MapShape {
  Box<DataType> key;
  Box<DataType> value;
};
struct TupleShape {
  std::vector<DataType> elements;  // empty: no value
};
struct ReferenceShape {
  TypeId id;
  std::vector<DataType> generics;
};
struct GenericShape {
  std::string name;
};

// The declared form of a value.
struct DataType {
  std::variant<Primitive, NullableShape, ListShape, MapShape, StructShape, EnumShape, TupleShape, ReferenceShape,
               GenericShape>
      node;
};

DataType primitive(Primitive p);
DataType nullable(DataType inner);
DataType list(DataType element);
DataType map(DataType key, DataType value);
DataType tuple(std::vector<DataType> elements);
DataType unit();  // the empty tuple
DataType generic(std::string name);
FieldDeclaration field(std::string key, DataType shape, Attributes attributes = {});
DataType named_struct(std::vector<FieldDeclaration> fields);

}  // namespace declare
