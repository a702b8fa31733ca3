// The front end's types of the profile records, drawn from the record tables.
#include <gtest/gtest.h>

#include <map>

#include "config/profiles/profile_records.hpp"
#include "declare/typescript.hpp"
#include "record/record.hpp"

namespace {

std::string declaration_of(const declare::TypeRegistry& r, const std::type_info& type) {
  return declare::TypeDeclaration(r, declare::TypeId(type)).concrete_declaration(declare::ExportSettings{});
}

// Field key -> doc of one named record.
std::map<std::string, std::string> field_docs(const declare::TypeRegistry& r, const std::type_info& type) {
  std::map<std::string, std::string> out;
  const declare::NamedType* named = r.find(declare::TypeId(type));
  const auto& shape = std::get<declare::StructShape>(named->shape->node);
  for (const declare::FieldDeclaration& f : shape.fields) {
    if (f.doc) out[f.key] = *f.doc;
  }
  return out;
}

TEST(ProfilesDeclarationTest, TheFrontEndTypesComeFromTheRecordTables) {
  declare::TypeRegistry r;
  r.reference_of<IProfiles>();
  EXPECT_EQ(declare::TypeDeclaration(r, declare::TypeId(typeid(IProfiles))).doc_comment(),
            "/**\n * Define the `profiles.yaml` schema\n */\n");
  EXPECT_EQ(declaration_of(r, typeid(IProfiles)),
            "type IProfiles = { current: string | null, items: Array<PrfItem> | null, };");
  EXPECT_EQ(declaration_of(r, typeid(PrfItem)),
            "type PrfItem = { uid: string | null, type: string | null, name: string | null, file: string | null, "
            "desc?: string, url?: string, selected?: Array<PrfSelected>, extra?: PrfExtra, updated: bigint | null, "
            "option?: PrfOption, home?: string, };");
  EXPECT_EQ(declaration_of(r, typeid(PrfSelected)), "type PrfSelected = { name: string | null, now: string | null, };");
  EXPECT_EQ(declaration_of(r, typeid(PrfExtra)),
            "type PrfExtra = { upload: bigint, download: bigint, total: bigint, expire: bigint, };");
  EXPECT_EQ(declaration_of(r, typeid(PrfOption)),
            "type PrfOption = { user_agent?: string, with_proxy?: boolean, self_proxy?: boolean, "
            "update_interval?: bigint, timeout_seconds?: bigint, danger_accept_invalid_certs?: boolean, "
            "allow_auto_update?: boolean, merge: string | null, script: string | null, rules: string | null, "
            "proxies: string | null, groups: string | null, };");

  EXPECT_EQ(field_docs(r, typeid(PrfItem)),
            (std::map<std::string, std::string>{{"type", " enum value: remote | local | script | merge"}}));
  EXPECT_EQ(field_docs(r, typeid(PrfOption)),
            (std::map<std::string, std::string>{
                {"timeout_seconds", " HTTP request timeout in seconds\n default is 60 seconds"},
                {"danger_accept_invalid_certs", " default is `false`"}}));
}

}  // namespace
