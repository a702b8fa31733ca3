/*
 * Checks that the registry keeps one entry per described C++ type, copes with types that refer to
 * themselves, and merges platform fields into the settings record. Empty structs act as the types,
 * and their Describe specializations supply name, module path and shape. The specializations sit
 * between the two unnamed namespaces because C++ wants them declared before the tests first use
 * them. Each test fills its own registry; the leaf_builds counter is the one piece of state
 * outside them.
 */
#include <gtest/gtest.h>

#include "declare/registry.hpp"
#include "declare/typescript.hpp"
#include "error/testing/result_assertions.hpp"

namespace {

// A record that refers to itself, and one referenced from several places.
struct Node {};
struct Leaf {};
struct Holder {};
struct Settings {};
struct PlatformFields {};
struct Odd {};

// Bumped by Describe<Leaf>::build, so it counts builds across registries and tests.
int leaf_builds = 0;

}  // namespace

namespace declare {

template <>
struct Describe<Leaf> {
  static NamedType header() { return NamedType{.name = "Leaf", .module_path = "app_lib::test"}; }
  static DataType build(TypeRegistry&) {
    ++leaf_builds;
    return named_struct({field("id", primitive(Primitive::String))});
  }
};

template <>
struct Describe<Node> {
  static NamedType header() { return NamedType{.name = "Node", .module_path = "app_lib::test"}; }
  static DataType build(TypeRegistry& r) {
    // Both members are references, so building Node also brings Leaf into the same registry.
    return named_struct({field("children", list(r.reference_of<Node>())), field("leaf", r.reference_of<Leaf>())});
  }
};

template <>
struct Describe<Holder> {
  static NamedType header() { return NamedType{.name = "Holder", .module_path = "app_lib::test"}; }
  static DataType build(TypeRegistry& r) {
    return named_struct({field("a", r.reference_of<Leaf>()), field("b", nullable(r.reference_of<Leaf>()))});
  }
};

template <>
struct Describe<Settings> {
  // The exported name is IKestrin, so lookups by name use that and not the C++ name.
  static NamedType header() { return NamedType{.name = "IKestrin", .module_path = "app_lib::config::kestrin"}; }
  static DataType build(TypeRegistry&) {
    Attributes nullable_field;
    set_attribute(nullable_field, attr::kNullable);
    return named_struct({field("language", nullable(primitive(Primitive::String)), nullable_field),
                         field("tray_icon", primitive(Primitive::Bool)),
                         field("kestrin_port", nullable(primitive(Primitive::U16)), nullable_field)});
  }
};

template <>
struct Describe<PlatformFields> {
  static NamedType header() { return NamedType{.name = "PlatformKestrinFields", .module_path = "app_lib::ipc"}; }
  static DataType build(TypeRegistry&) {
    return named_struct({field("tray_icon", nullable(primitive(Primitive::String))),
                         field("kestrin_redir_port", nullable(primitive(Primitive::U16)))});
  }
};

template <>
struct Describe<Odd> {
  // Same exported name as PlatformFields, but another C++ type and module path, and a shape
  // without named fields.
  static NamedType header() { return NamedType{.name = "PlatformKestrinFields", .module_path = "app_lib::other"}; }
  static DataType build(TypeRegistry&) { return primitive(Primitive::Bool); }
};

}  // namespace declare

namespace {

using declare::TypeRegistry;

TEST(TypeRegistryTest, OneEntryPerTypeBuiltOnce) {
  TypeRegistry r;
  // Other tests build Leaf too, so the count must start from zero here.
  leaf_builds = 0;
  r.reference_of<Holder>();
  r.reference_of<Leaf>();
  r.reference_of<Node>();
  // Leaf is asked for four times: twice by Holder, once directly and once by Node.
  EXPECT_EQ(leaf_builds, 1);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r.find(declare::TypeId(typeid(Holder)))->name, "Holder");
  EXPECT_EQ(r.find(declare::TypeId(typeid(Leaf)))->name, "Leaf");
}

TEST(TypeRegistryTest, SelfReferenceEndsAtTheIncompleteEntry) {
  TypeRegistry r;
  r.register_type<Node>();
  // Leaf enters the registry only through Node's field, so it is not among the explicit types.
  ASSERT_EQ(r.explicit_types().size(), 1u);
  const declare::NamedType* node = r.find_by_name("Node");
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->complete());
  declare::ExportSettings s;
  EXPECT_EQ(declare::TypeDeclaration(r, declare::TypeId(typeid(Node))).concrete_declaration(s),
            "type Node = { children: Array<Node>, leaf: Leaf, };");
}

TEST(TypeRegistryTest, JsonValueRefersToItself) {
  TypeRegistry r;
  declare::json_value(r);
  const declare::NamedType* v = r.find_by_name("JsonValue");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->module_path, "app_lib::ipc");
  EXPECT_EQ(std::get<declare::EnumShape>(v->shape->node).variants.size(), 6u);
  // Referring to itself adds no second entry.
  EXPECT_EQ(r.size(), 1u);
}

TEST(TypeRegistryTest, PlatformFieldsReplaceAndFollowTheSettingsFields) {
  TypeRegistry r;
  r.register_type<Settings>();
  r.register_type<PlatformFields>();
  auto fields = declare::named_fields_of(r, "PlatformKestrinFields");
  QN_ASSERT_OK(fields);
  declare::merge_platform_fields(r, *fields);
  // The three settings fields lose tray_icon, then the two platform fields follow: 3 - 1 + 2 = 4.
  const auto& merged = std::get<declare::StructShape>(r.find_by_name("IKestrin")->shape->node).fields;
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0].key, "language");
  EXPECT_EQ(merged[1].key, "kestrin_port");
  EXPECT_EQ(merged[2].key, "tray_icon");
  EXPECT_EQ(merged[3].key, "kestrin_redir_port");
  declare::ExportSettings s;
  // The settings declared tray_icon as a bool; the platform's shape has replaced it.
  EXPECT_EQ(declare::type_text(r, *merged[2].shape, s), "string | null");
  EXPECT_NE(r.find_by_name("PlatformKestrinFields"), nullptr);
}

TEST(TypeRegistryTest, PlatformFieldsOfAnotherShapeAreAnInternalError) {
  TypeRegistry r;
  r.register_type<Odd>();
  r.register_type<PlatformFields>();
  // Both types answer to this name; the failure shows that Odd, registered first, was the one
  // found.
  auto fields = declare::named_fields_of(r, "PlatformKestrinFields");
  ASSERT_FALSE(fields.ok());
  EXPECT_EQ(fields.error().message(), "internal error: entered unreachable code");
}

}  // namespace
