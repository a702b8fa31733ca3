/*
 * Checks the TypeScript text rendered from the sample records and enums, and the attributes behind
 * it. Each test fills its own TypeRegistry and compares whole strings, so field order, spacing and
 * trailing commas all count. Export settings are passed to each rendering call, which lets one
 * declaration be rendered under two settings.
 */
#include <gtest/gtest.h>

#include "declare/typescript.hpp"
#include "sample_records.hpp"

namespace {

using declare::ExportSettings;
using declare::TypeDeclaration;
using declare::TypeId;
using declare::TypeRegistry;

template <class T>
TypeDeclaration declaration_of(TypeRegistry& r) {
  // Registration has to come first: it puts T, and the types its fields refer to, into r, where
  // the TypeDeclaration looks T up by its TypeId.
  r.reference_of<T>();
  return TypeDeclaration(r, TypeId(typeid(T)));
}

// The type of a catch-all map as it appears after "&": the value type is written out in place
// once, while the JsonValue references inside it stay names.
constexpr std::string_view kCatchAll =
    "({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null })";

TEST(DeclarationTest, RecordsRenderFromTheirTables) {
  TypeRegistry r;
  const ExportSettings s;
  EXPECT_EQ(declaration_of<sample::Extra>(r).concrete_declaration(s),
            "type Extra = { alive: boolean, history: Array<DelayHistory>, };");
  EXPECT_EQ(declaration_of<sample::DelayHistory>(r).concrete_declaration(s),
            "type DelayHistory = { time: string, delay: number, };");
  const TypeDeclaration proxies = declaration_of<sample::Proxies>(r);
  EXPECT_EQ(proxies.concrete_declaration(s), "type Proxies = { proxies: { [key in string]: Proxy }, };");
  EXPECT_EQ(proxies.doc_comment(), "/**\n * proxies\n */\n");
  EXPECT_EQ(proxies.output_file(), "Proxies.ts");
  // The catch-all member has no property of its own in the output; being flattened, its map is
  // joined to the named fields with "&".
  EXPECT_EQ(declaration_of<sample::Proxy>(r).concrete_declaration(s),
            "type Proxy = { all?: Array<string>, hidden?: boolean, now?: string, alive: boolean, "
            "history: Array<DelayHistory>, extra: { [key in string]: Extra }, name: string, type: ProxyType, "
            "dialerProxy: string, routingMark: number, } & " +
                std::string(kCatchAll) + ";");
}

TEST(DeclarationTest, EnumsRenderTheirMembers) {
  TypeRegistry r;
  const ExportSettings s;
  const TypeDeclaration mode = declaration_of<sample::ClashMode>(r);
  EXPECT_EQ(mode.concrete_declaration(s), R"(type ClashMode = "rule" | "global" | "direct";)");
  // The flattened form adds parentheses, which keep the union a single operand when it is joined
  // to another type with "&".
  EXPECT_EQ(mode.flattened_body(s), R"(("rule" | "global" | "direct"))");
  EXPECT_EQ(mode.doc_comment(), "/**\n * clash mode enum\n */\n");
  // The last branch comes from shape(true), which adds an "Unknown" variant holding the text of a
  // member outside the table.
  EXPECT_EQ(declaration_of<sample::TunStack>(r).concrete_declaration(s),
            R"(type TunStack = "Mixed" | "gVisor" | "System" | { "Unknown": string };)");
  EXPECT_EQ(declaration_of<sample::LogLevel>(r).concrete_declaration(s),
            R"(type LogLevel = "DEBUG" | "INFO" | "WARNING" | "ERROR" | "SILENT";)");
}

TEST(DeclarationTest, SettingsDeclareNullableAndOmittedFields) {
  TypeRegistry r;
  ExportSettings s;
  const TypeDeclaration settings = declaration_of<sample::Settings>(r);
  EXPECT_EQ(settings.doc_comment(), "/**\n * ### `kestrin.yaml` schema\n */\n");
  // A "?" marks fields left out when unset or empty; optional fields that are always written show
  // "| null" instead.
  EXPECT_EQ(settings.body(s),
            "{ app_log_level: string | null, app_log_max_size: bigint | null, app_log_max_count: number | null, "
            "enable_tun_mode: boolean | null, menu_order?: Array<string>, "
            "profile_dns_settings?: { [key in string]: ProfileDnsSettings }, theme_setting: IKestrinTheme | null, "
            "home_cards: JsonValue | null, default_latency_timeout: number | null, proxy_layout_column: number | null, "
            "test_list: Array<IKestrinTestItem> | null, auto_log_clean: number | null, "
            "kestrin_mixed_port: number | null, kestrin_port: number | null, }");
  // The lookup uses the name given in the record options, which differs from the C++ type name
  // Settings.
  const declare::NamedType* entry = r.find_by_name("IKestrin");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->module_path, "app_lib::config::kestrin");
  EXPECT_TRUE(declare::has_flag(entry->attributes, declare::attr::kDefault));
  const auto& fields = std::get<declare::StructShape>(entry->shape->node).fields;
  EXPECT_EQ(fields[0].doc, std::optional<std::string>(" silent | error | warn | info | debug | trace"));
  EXPECT_TRUE(declare::has_flag(fields[0].attributes, declare::attr::kNullable));
  // No declaration_of is needed here: registering Settings already brought in the types its fields
  // use, and the name lookups below rely on that too.
  EXPECT_EQ(TypeDeclaration(r, TypeId(typeid(sample::ProfileDnsSettings))).body(s),
            "{ enabled: boolean, confirmation?: string, }");
  EXPECT_NE(r.find_by_name("IKestrinTheme"), nullptr);
  EXPECT_NE(r.find_by_name("IKestrinTestItem"), nullptr);
  EXPECT_NE(r.find_by_name("JsonValue"), nullptr);
}

TEST(DeclarationTest, ExportSettingsChangeLargeIntegersAndMapValues) {
  TypeRegistry r;
  ExportSettings s;
  const TypeDeclaration tun = declaration_of<sample::TunConfig>(r);
  EXPECT_EQ(tun.body(s),
            "{ enable: boolean, stack: TunStack, mtu?: number, udpTimeout?: bigint, fileDescriptor: number, "
            "authentication: Array<string> | null, logLevel: LogLevel, mode: ClashMode, } & " +
                std::string(kCatchAll));
  // With these two settings udpTimeout turns from bigint to number, mtu stays number, and every
  // map key, nested ones included, gains a "?".
  s.large_integer_type = "number";
  s.optional_map_values = true;
  EXPECT_EQ(
      tun.body(s),
      "{ enable: boolean, stack: TunStack, mtu?: number, udpTimeout?: number, fileDescriptor: number, "
      "authentication: Array<string> | null, logLevel: LogLevel, mode: ClashMode, } & "
      "({ [key in string]?: number | string | boolean | Array<JsonValue> | { [key in string]?: JsonValue } | null })");
  const declare::NamedType* entry = r.find(TypeId(typeid(sample::TunConfig)));
  const auto& fields = std::get<declare::StructShape>(entry->shape->node).fields;
  // The entry is named by the read key; the udpTimeout seen in the rendered text comes from the
  // serialize rename.
  EXPECT_EQ(fields[3].key, "udp-timeout");
  EXPECT_EQ(*declare::find_attribute(fields[3].attributes, declare::attr::kRenameSerialize), "udpTimeout");
  EXPECT_TRUE(declare::has_flag(fields[4].attributes, declare::attr::kShapeOverride));
  // shape() appends the catch-all after the named fields, so it is the last entry.
  EXPECT_TRUE(declare::has_flag(fields.back().attributes, declare::attr::kFlatten));
}

}  // namespace
