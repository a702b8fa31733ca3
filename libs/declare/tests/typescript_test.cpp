/*
 * Pins the exact TypeScript text rendered for registered types and commands, down to spaces and
 * trailing commas. The Describe specializations feed shapes and attributes into a registry;
 * TypeDeclaration, type_text and render_bindings then read it together with the export settings. A
 * type has to be registered before a TypeDeclaration is made for it, because the constructor
 * dereferences the registry lookup, so the tests first call reference_of or a helper such as
 * result_of.
 */
#include <gtest/gtest.h>

#include "declare/registry.hpp"
#include "declare/typescript.hpp"

namespace {

struct Outcome {};
struct Delay {};
struct Profile {};

}  // namespace

namespace declare {

// Adjacently tagged, with variants renamed to snake_case.
template <>
struct Describe<Outcome> {
  static NamedType header() {
    NamedType t{.name = "Outcome", .module_path = "app_lib::test"};
    // With both tag and content set, a variant holding data becomes two properties: the tag with
    // its name, the content with its value.
    set_attribute(t.attributes, attr::kTag, "status");
    set_attribute(t.attributes, attr::kContent, "reason");
    set_attribute(t.attributes, attr::kRenameAllSerialize, "snake_case");
    return t;
  }
  static DataType build(TypeRegistry&) {
    EnumShape e;
    // Empty fields make a unit variant, which is written with the tag alone.
    e.variants.push_back(VariantDeclaration{"Applied", {}, {}, {}});
    StructShape one{StructShape::Form::Unnamed, {}};
    // A single unnamed field is written as its bare type, string, and not as the tuple [string].
    one.fields.push_back(field("", primitive(Primitive::String)));
    e.variants.push_back(VariantDeclaration{"NotApplied", one, {}, {}});
    return DataType{e};
  }
};

template <>
struct Describe<Delay> {
  static NamedType header() {
    // Doc lines keep their leading blank because the renderer puts only " *" before them; the
    // empty line comes out as a bare " *".
    return NamedType{.name = "ProxyDelay",
                     .doc = {" proxy delay result", "",
                             " displays a message if it times out, otherwise it only displays the delay"}};
  }
  static DataType build(TypeRegistry&) {
    return named_struct({field("delay", primitive(Primitive::U32)), field("total", primitive(Primitive::U64))});
  }
};

template <>
struct Describe<Profile> {
  static NamedType header() { return NamedType{.name = "ProfilePatch", .module_path = "app_lib::cmd::profile"}; }
  static DataType build(TypeRegistry&) {
    Attributes renamed;
    set_attribute(renamed, attr::kRenameSerialize, "type");
    return named_struct({field("itype", nullable(primitive(Primitive::String)), renamed)});
  }
};

}  // namespace declare

namespace {

using declare::ExportSettings;
using declare::TypeDeclaration;
using declare::TypeId;
using declare::TypeRegistry;

TEST(TypeScriptTest, DocBlocksAndLargeIntegers) {
  TypeRegistry r;
  r.reference_of<Delay>();
  TypeDeclaration d(r, TypeId(typeid(Delay)));
  EXPECT_EQ(
      d.doc_comment(),
      "/**\n * proxy delay result\n *\n * displays a message if it times out, otherwise it only displays the delay\n */\n");
  EXPECT_EQ(d.output_file(), "ProxyDelay.ts");
  EXPECT_EQ(d.concrete_declaration(ExportSettings{}), "type ProxyDelay = { delay: number, total: bigint, };");
  ExportSettings numbers;
  // Only the 64-bit total follows this setting; the 32-bit delay is number either way.
  numbers.large_integer_type = "number";
  EXPECT_EQ(d.body(numbers), "{ delay: number, total: number, }");
}

TEST(TypeScriptTest, TaggedEnumsAndRenamedFields) {
  TypeRegistry r;
  r.reference_of<Outcome>();
  r.reference_of<Profile>();
  EXPECT_EQ(TypeDeclaration(r, TypeId(typeid(Outcome))).body(ExportSettings{}),
            R"({ "status": "applied" } | { "status": "not_applied", "reason": string })");
  // The parentheses keep the union together when the body is joined to others with &, which binds
  // tighter than |.
  EXPECT_EQ(TypeDeclaration(r, TypeId(typeid(Outcome))).flattened_body(ExportSettings{}),
            R"(({ "status": "applied" } | { "status": "not_applied", "reason": string }))");
  EXPECT_EQ(TypeDeclaration(r, TypeId(typeid(Profile))).body(ExportSettings{}), "{ type: string | null, }");
}

TEST(TypeScriptTest, JsonValueAndGenericForms) {
  TypeRegistry r;
  const declare::DataType v = declare::json_value(r);
  ExportSettings s;
  EXPECT_EQ(TypeDeclaration(r, declare::json_value_id()).concrete_declaration(s),
            "type JsonValue = number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null;");
  // The body is chosen by the JsonValue id and not from the registered variants; this setting
  // changes only its map clause.
  s.optional_map_values = true;
  EXPECT_EQ(TypeDeclaration(r, declare::json_value_id()).body(s),
            "number | string | boolean | Array<JsonValue> | { [key in string]?: JsonValue } | null");
  const declare::DataType res = declare::result_of(r, declare::unit(), declare::primitive(declare::Primitive::String));
  // A reference prints its arguments, while the declaration below prints the parameters T and E.
  EXPECT_EQ(declare::type_text(r, res, ExportSettings{}), "Result<null, string>");
  const TypeId result_id = std::get<declare::ReferenceShape>(res.node).id;
  EXPECT_EQ(TypeDeclaration(r, result_id).declaration(ExportSettings{}),
            R"(type Result<T, E> = { "Ok": T } | { "Err": E };)");
  // Both wrappers are transparent, so rendering follows the first generic argument twice and ends
  // at JsonValue.
  const declare::DataType shared = declare::shared_of(r, declare::boxed_of(r, v));
  EXPECT_EQ(declare::type_text(r, shared, ExportSettings{}), "JsonValue");
  EXPECT_EQ(declare::type_text(r, declare::yaml_mapping(r), ExportSettings{}), "YamlMapping");
  EXPECT_EQ(
      TypeDeclaration(r, std::get<declare::ReferenceShape>(declare::yaml_mapping(r).node).id).body(ExportSettings{}),
      "{ [key in string]: JsonValue }");
}

TEST(TypeScriptTest, BindingsInvokeWithCamelCaseArguments) {
  TypeRegistry r;
  std::vector<declare::CommandSignature> commands;
  commands.push_back({true,
                      "create_profile",
                      {{"item", r.reference_of<Profile>()},
                       {"file_data", declare::nullable(declare::primitive(declare::Primitive::String))}},
                      declare::result_of(r, declare::unit(), declare::primitive(declare::Primitive::String)),
                      " Creates a profile.",
                      std::nullopt});
  // No arguments means no argument object in the invoke call, and no declared result gives
  // Promise<null>.
  commands.push_back({false, "exit_app", {}, std::nullopt, std::nullopt, std::nullopt});
  const std::string out = declare::render_bindings(r, commands, ExportSettings{});
  EXPECT_NE(out.find("export type ProfilePatch = { type: string | null, };\n"), std::string::npos) << out;
  // The Result is unwrapped to its success type, here null, since a failure rejects the promise.
  // The doc block is indented to sit inside the commands object.
  EXPECT_NE(out.find("  /**\n   * Creates a profile.\n   */\n"
                     "  createProfile(item: ProfilePatch, fileData: string | null): Promise<null> {\n"
                     "    return invoke(\"create_profile\", { item, fileData });\n  },\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  exitApp(): Promise<null> {\n    return invoke(\"exit_app\");\n  },\n"), std::string::npos)
      << out;
}

}  // namespace
