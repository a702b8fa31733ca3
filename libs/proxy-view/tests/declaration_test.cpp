/*
 * Checks the front-end declarations derived from the view's field tables, both as finished
 * TypeScript text and as the shapes and attributes behind it. Each test fills a registry of its
 * own, and registering a type also brings in the types its fields mention. The first test renders
 * the whole registry through exported() and compares it with fixed text. The other two look into
 * stored struct shapes by field index, so reordering a record's fields changes what they see.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "declare/typescript.hpp"
#include "proxy-view/record.hpp"

namespace proxy_view {
namespace {

// Every named declaration in the registry, in order, with its text.
std::vector<std::pair<std::string, std::string>> exported(const declare::TypeRegistry& registry) {
  std::vector<std::pair<std::string, std::string>> out;
  // The registry's own order is kept because the caller compares sequences: the same types in
  // another order fail the test.
  for (const declare::TypeId& id : registry.order()) {
    const declare::NamedType& type = *registry.find(id);
    // The ASSERT_ macros need a function returning void, so these checks record a failure and let
    // the loop go on; the type's name in the message tells which entry was wrong.
    EXPECT_EQ(type.module_path, "tarnwell_proxy_view") << type.name;
    EXPECT_TRUE(type.doc.empty()) << type.name;
    EXPECT_FALSE(type.deprecation.has_value()) << type.name;
    out.emplace_back(type.name, declare::TypeDeclaration(registry, id).declaration(declare::ExportSettings{}));
  }
  return out;
}

// Types stand in the order they are first met, depth first: the root's global field brings
// ProxyGroupView, whose DelayHistory, ProxyCapabilities and ProxyMemberRef follow before the
// root's later records field brings ProxyNodeView.
TEST(ProxyViewDeclarationTest, TheViewBringsEachOfItsThirteenTypesOnce) {
  declare::TypeRegistry registry;
  registry.register_type<ProxyViewV1>();
  // The root already reaches this type and the two below, so registering them again must add no
  // second entry.
  registry.register_type<ProxyGroupView>();
  registry.register_type<DelayHistory>();
  registry.register_type<ProxyMemberUnresolvedReason>();
  // An omitted optional reads "now?: string", a nullable one "global: ProxyGroupView | null". The
  // flattened capabilities have no key of their own: their five booleans close the object type,
  // after members, although the JSON writes them before it.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ProxyViewV1",
       R"(type ProxyViewV1 = { schemaVersion: number, orderSource: ProxyViewOrderSource, providerState: ProxyViewProviderState, global: ProxyGroupView | null, direct: string | null, groups: Array<ProxyGroupView>, records: { [key in string]: ProxyNodeView }, standalone: Array<string>, providers: Array<ProxyProviderView>, };)"},
      {"ProxyViewOrderSource", R"(type ProxyViewOrderSource = "runtime" | "fallback";)"},
      {"ProxyViewProviderState", R"(type ProxyViewProviderState = "ready" | "unavailable";)"},
      {"ProxyGroupView",
       R"(type ProxyGroupView = { name: string, type: string, now?: string, fixed?: string, hidden?: boolean, icon?: string, testUrl?: string, history: Array<DelayHistory>, members: Array<ProxyMemberRef>, udp: boolean, xudp: boolean, tfo: boolean, mptcp: boolean, smux: boolean, };)"},
      {"DelayHistory", R"(type DelayHistory = { time: string, delay: number, };)"},
      {"ProxyCapabilities",
       R"(type ProxyCapabilities = { udp: boolean, xudp: boolean, tfo: boolean, mptcp: boolean, smux: boolean, };)"},
      {"ProxyMemberRef",
       R"(type ProxyMemberRef = { "kind": "group", name: string, } | { "kind": "node", name: string, recordId: string, } | { "kind": "unresolved", name: string, reason: ProxyMemberUnresolvedReason, };)"},
      {"ProxyMemberUnresolvedReason",
       R"(type ProxyMemberUnresolvedReason = "missing" | "ambiguous" | "provider-unavailable";)"},
      {"ProxyNodeView",
       R"(type ProxyNodeView = { recordId: string, name: string, type: string, history: Array<DelayHistory>, id?: string, hidden?: boolean, icon?: string, testUrl?: string, source: ProxyNodeSource, udp: boolean, xudp: boolean, tfo: boolean, mptcp: boolean, smux: boolean, };)"},
      {"ProxyNodeSource",
       R"(type ProxyNodeSource = { "kind": "core", proxyName: string, } | { "kind": "provider", providerName: string, proxyName: string, };)"},
      {"ProxyProviderView",
       R"(type ProxyProviderView = { name: string, vehicleType: ProxyProviderVehicleType, updatedAt?: string, subscriptionInfo?: ProxySubscriptionInfo, proxyRecordIds: Array<string>, };)"},
      {"ProxyProviderVehicleType", R"(type ProxyProviderVehicleType = "HTTP" | "File" | "Inline";)"},
      {"ProxySubscriptionInfo",
       R"(type ProxySubscriptionInfo = { upload: bigint, download: bigint, total: bigint, expire: bigint, };)"},
  };
  EXPECT_EQ(exported(registry), expected);
}

TEST(ProxyViewDeclarationTest, ContainerFieldsOfTheRoot) {
  declare::TypeRegistry registry;
  registry.register_type<ProxyViewV1>();
  const declare::NamedType* root = registry.find_by_name("ProxyViewV1");
  ASSERT_NE(root, nullptr);
  const auto& fields = std::get<declare::StructShape>(root->shape->node).fields;
  // The indexes below are positions in the root's field list: 3 is global, 6 is records, 7 is
  // standalone. This check has to stop the test, since a shorter list would be indexed past its
  // end.
  ASSERT_EQ(fields.size(), 9u);
  // get_if gives null once records is no longer a map, and the assertion then ends the test before
  // key and value are read.
  const auto* records = std::get_if<declare::MapShape>(&fields[6].shape->node);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(fields[6].key, "records");
  EXPECT_EQ(declare::type_text(registry, *records->key, {}), "string");
  EXPECT_EQ(declare::type_text(registry, *records->value, {}), "ProxyNodeView");
  // Nullable without omit-when-absent is the pair behind "| null": the key is written even while
  // the field holds no value.
  EXPECT_TRUE(declare::has_flag(fields[3].attributes, declare::attr::kNullable));
  EXPECT_FALSE(declare::has_flag(fields[3].attributes, declare::attr::kOmitWhenAbsent));
  EXPECT_EQ(declare::type_text(registry, *fields[7].shape, {}), "Array<string>");
}

TEST(ProxyViewDeclarationTest, FieldMarksOfANode) {
  declare::TypeRegistry registry;
  registry.register_type<ProxyNodeView>();
  const declare::NamedType* node = registry.find_by_name("ProxyNodeView");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(*declare::find_attribute(node->attributes, declare::attr::kRenameAllSerialize), "camelCase");
  const auto& fields = std::get<declare::StructShape>(node->shape->node).fields;
  // The key stored here is the field's name in the program. The camelCase rule would turn
  // proxy_type into proxyType, so the JSON key "type" needs an explicit rename.
  EXPECT_EQ(fields[2].key, "proxy_type");
  EXPECT_EQ(*declare::find_attribute(fields[2].attributes, declare::attr::kRenameSerialize), "type");
  // The rule already turns test_url into testUrl, its JSON key, so no rename is stored.
  EXPECT_EQ(declare::find_attribute(fields[7].attributes, declare::attr::kRenameSerialize), nullptr);
  EXPECT_TRUE(declare::has_flag(fields[7].attributes, declare::attr::kOmitWhenAbsent));
  EXPECT_TRUE(declare::has_flag(fields[7].attributes, declare::attr::kNullable));
  // Field 8 holds the capabilities, whose own keys are written in its place.
  EXPECT_TRUE(declare::has_flag(fields[8].attributes, declare::attr::kFlatten));
}

}  // namespace
}  // namespace proxy_view
