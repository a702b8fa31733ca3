/*
 * Pins the TypeScript text generated for the settings record, so a field that is renamed, moved or
 * made optional in the C++ record shows up here as a changed front-end type. The registry is
 * filled from IKestrin first, and the declarations are then printed from it.
 */
#include <gtest/gtest.h>

#include "config/kestrin/kestrin.hpp"
#include "declare/typescript.hpp"
#include "record/record.hpp"

namespace {

TEST(KestrinDeclarationTest, TheFrontEndTypesComeFromTheRecordTables) {
  declare::TypeRegistry r;
  r.reference_of<IKestrin>();
  const declare::ExportSettings s;
  const declare::TypeDeclaration settings(r, declare::TypeId(typeid(IKestrin)));
  EXPECT_EQ(settings.doc_comment(), "/**\n * ### `kestrin.yaml` schema\n */\n");
  const std::string text = settings.concrete_declaration(s);
  EXPECT_EQ(text.rfind("type IKestrin = { app_log_level: string | null, app_log_max_size: bigint | null, ", 0), 0u);
  // The leading space makes a part match a whole key and not the tail of a longer one.
  for (std::string_view part : {" home_cards: JsonValue | null,", " menu_order?: Array<string>,",
                                " profile_dns_settings?: { [key in string]: ProfileDnsSettings },",
                                " webdav_url?: string, webdav_username?: string, webdav_password?: string,",
                                " theme_setting: IKestrinTheme | null,", " test_list: Array<IKestrinTestItem> | null,",
                                " enable_external_controller: boolean | null, };"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  // Nothing registers this type by name: referencing IKestrin above is what brings in the types of
  // its fields.
  EXPECT_EQ(declare::TypeDeclaration(r, declare::TypeId(typeid(IKestrinTestItem))).concrete_declaration(s),
            "type IKestrinTestItem = { uid: string | null, name: string | null, icon: string | null, "
            "url: string | null, };");
}

}  // namespace
