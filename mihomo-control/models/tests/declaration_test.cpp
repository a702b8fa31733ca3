#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "declare/typescript.hpp"
#include "error/testing/result_assertions.hpp"
#include "mihomo-control/models/declared_types.hpp"
#include "mihomo-control/models/tests/declaration_texts.hpp"

namespace mihomo {
namespace {

using declare::ExportSettings;
using declare::TypeDeclaration;
using testing::kExpectedDeclarations;

const TypeDeclaration* find_type(const DeclaredTypes& declared, std::string_view name) {
  for (const auto& type : declared.types()) {
    if (type.identifier() == name) return &type;
  }
  return nullptr;
}

TEST(DeclarationTest, EveryTypeRendersItsDeclaration) {
  const DeclaredTypes declared;
  const auto& types = declared.types();
  ASSERT_EQ(types.size(), kExpectedDeclarations.size());
  const ExportSettings defaults;
  for (std::size_t i = 0; i < types.size(); ++i) {
    const auto& expected = kExpectedDeclarations[i];
    const TypeDeclaration& type = types[i];
    EXPECT_EQ(type.identifier(), expected.name);
    EXPECT_EQ(type.reference_name(), expected.name);
    EXPECT_EQ(type.output_file(), expected.file);
    EXPECT_EQ(type.doc_comment(), expected.doc) << expected.name;
    EXPECT_EQ(type.declaration(defaults), expected.declaration) << expected.name;
    EXPECT_EQ(type.concrete_declaration(defaults), expected.declaration) << expected.name;
  }
}

TEST(DeclarationTest, EnumerationsFlattenInParentheses) {
  const DeclaredTypes declared;
  const ExportSettings defaults;
  EXPECT_EQ(find_type(declared, "ClashMode")->flattened_body(defaults), R"(("rule" | "global" | "direct"))");
  EXPECT_EQ(find_type(declared, "FindProcessMode")->flattened_body(defaults), R"(("Strict" | "Always" | "Off"))");
  EXPECT_EQ(find_type(declared, "Extra")->flattened_body(defaults), find_type(declared, "Extra")->body(defaults));
}

TEST(DeclarationTest, RecordsReferToTheTypesTheyUse) {
  const DeclaredTypes declared;
  auto dependencies_of = [&](std::string_view name) {
    for (std::size_t i = 0; i < declared.types().size(); ++i) {
      if (declared.types()[i].identifier() == name) return declared.dependencies(i);
    }
    return std::vector<std::string>{"<missing>"};
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(dependencies_of("Proxy"), (Names{"DelayHistory", "Extra", "ProxyType", "JsonValue"}));
  EXPECT_EQ(dependencies_of("ProxyProvider"),
            (Names{"ProviderType", "VehicleType", "Proxy", "SubScriptionInfo", "JsonValue"}));
  EXPECT_EQ(dependencies_of("BaseConfig"),
            (Names{"TunConfig", "TuicServer", "ClashMode", "LogLevel", "GeoXUrl", "FindProcessMode", "JsonValue"}));
  EXPECT_EQ(dependencies_of("TuicServer"), (Names{"MuxOption", "JsonValue"}));
  EXPECT_EQ(dependencies_of("Memory"), Names{});
  EXPECT_EQ(dependencies_of("RuleType"), Names{});
}

// Counts the places where `a` and `b`, split at ", ", differ.
int changed_fields(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    return parts;
  };
  const auto x = split(a);
  const auto y = split(b);
  int changed = 0;
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) changed += x[i] != y[i];
  return changed;
}

TEST(DeclarationTest, LargeIntegerTypeChangesOnlyTheSixtyFourBitFields) {
  ExportSettings numbers;
  numbers.large_integer_type = "number";
  const ExportSettings defaults;
  int changed = 0;
  std::vector<std::string> changed_types;
  const DeclaredTypes declared;
  for (const auto& type : declared.types()) {
    const int n = changed_fields(type.declaration(defaults), type.declaration(numbers));
    if (n > 0) changed_types.push_back(type.identifier());
    changed += n;
  }
  EXPECT_EQ(changed, 16);
  EXPECT_EQ(changed_types, (std::vector<std::string>{"SubScriptionInfo", "Connections", "Connection", "Traffic",
                                                     "Memory", "TunConfig"}));
  EXPECT_NE(find_type(declared, "TunConfig")->declaration(numbers).find("udpTimeout?: number,"), std::string::npos);
}

TEST(DeclarationTest, OptionalMapValuesMarkEveryMapClause) {
  ExportSettings marked;
  marked.optional_map_values = true;
  const std::string catch_all =
      "({ [key in string]?: number | string | boolean | Array<JsonValue> | { [key in string]?: "
      "JsonValue } | null })";
  const DeclaredTypes declared;
  for (const auto& type : declared.types()) {
    const std::string text = type.declaration(marked);
    if (type.identifier() == "Proxies") {
      EXPECT_EQ(text, "type Proxies = { proxies: { [key in string]?: Proxy }, };");
    }
    if (type.identifier() == "TuicServer") {
      EXPECT_NE(text.find("users?: { [key in string]?: string },"), std::string::npos);
    }
    if (type.identifier() == "Proxy") {
      EXPECT_NE(text.find("extra: { [key in string]?: Extra },"), std::string::npos);
    }
    if (type.identifier() == "MihomoVersion") {
      EXPECT_EQ(text, "type MihomoVersion = { meta: boolean, version: string, } & " + catch_all + ";");
    }
    EXPECT_EQ(text.find("[key in string]: "), std::string::npos) << text;
  }
  EXPECT_EQ(declared.json_value_declaration(marked),
            "type JsonValue = number | string | boolean | Array<JsonValue> | "
            "{ [key in string]?: JsonValue } | null;");
  EXPECT_EQ(declared.json_value_declaration(ExportSettings{}),
            "type JsonValue = number | string | boolean | Array<JsonValue> | "
            "{ [key in string]: JsonValue } | null;");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DeclarationTest, ExportWritesOneFilePerType) {
  const auto folder = std::filesystem::path(::testing::TempDir()) / "mihomo-bindings";
  std::filesystem::remove_all(folder);
  ExportSettings settings;
  settings.export_folder = folder.string();
  QN_ASSERT_OK(export_declarations(settings));

  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    files += entry.is_regular_file();
  }
  EXPECT_EQ(files, kExpectedDeclarations.size() + 1);
  EXPECT_EQ(read_file(folder / "ProxyDelay.ts"),
            "// Generated from the core API records of mihomo-control; do not edit.\n\n"
            "/**\n * proxy delay result\n *\n * displays a message if it times out, otherwise it "
            "only displays the delay\n */\n"
            "export type ProxyDelay = { delay: number, };\n");
  const std::string groups = read_file(folder / "Groups.ts");
  EXPECT_NE(groups.find("import type { Proxy } from \"./Proxy\";\n\n/**\n * group proxies\n"), std::string::npos)
      << groups;
  EXPECT_NE(read_file(folder / "Log.ts").find("import type { JsonValue } from \"./json/JsonValue\";"),
            std::string::npos);
  EXPECT_NE(read_file(folder / "json" / "JsonValue.ts").find("export type JsonValue = "), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace mihomo
