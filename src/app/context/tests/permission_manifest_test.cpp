/*
 * Checks the permission records generated for the mihomo plugin and the identifiers they are
 * stored under. Each command yields an allow and a deny record, and the default set lists the
 * allow identifiers. The counts of 39 and 78 therefore move together when a command is added or
 * removed.
 */
#include "app/context/permission_manifest.hpp"

#include <set>

#include <gtest/gtest.h>

namespace app_context {
namespace {

// Underscores become hyphens behind the prefix, so "get_version" gives "allow-get-version".
TEST(PermissionManifestTest, IdentifiersKeepWordOrderAndOnlyGainThePrefix) {
  struct Case {
    std::string_view command, allow, deny;
  } cases[] = {
      {"healthcheck_node_in_provider", "allow-healthcheck-node-in-provider", "deny-healthcheck-node-in-provider"},
      {"restart", "allow-restart", "deny-restart"},
      {"get_version", "allow-get-version", "deny-get-version"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(allow_identifier(test.command), test.allow);
    EXPECT_EQ(deny_identifier(test.command), test.deny);
  }
}

TEST(PermissionManifestTest, MihomoManifestHoldsADefaultSetAndSeventyEightRecords) {
  // Kept in a local because the reference to the manifest below points into it.
  ManifestMap manifests = own_plugin_manifests();
  ASSERT_EQ(manifests.size(), 1u);
  ASSERT_EQ(manifests.begin()->first, "mihomo");
  const PermissionManifest& manifest = manifests.begin()->second;

  EXPECT_EQ(manifest.default_set.identifier, "default");
  EXPECT_EQ(manifest.default_set.description, "");
  ASSERT_EQ(manifest.default_set.permissions.size(), 39u);
  EXPECT_EQ(manifest.default_set.permissions.front(), "allow-update-controller");
  // The set isn't sorted: it starts with "allow-update-controller", whereas the record map below
  // starts with "allow-clear-all-ws-connections".
  EXPECT_EQ(manifest.default_set.permissions[2], "allow-get-version");
  EXPECT_EQ(manifest.default_set.permissions.back(), "allow-clear-all-ws-connections");
  // Duplicates collapse in a std::set, so a size that is still 39 proves that no identifier is
  // listed twice.
  std::set<std::string> unique(manifest.default_set.permissions.begin(), manifest.default_set.permissions.end());
  EXPECT_EQ(unique.size(), 39u);
  for (const std::string& id : unique) EXPECT_TRUE(id.starts_with("allow-")) << id;

  // 39 commands times two records, one allowing and one denying.
  ASSERT_EQ(manifest.permissions.size(), 78u);
  EXPECT_EQ(manifest.permissions.begin()->first, "allow-clear-all-ws-connections");
  EXPECT_EQ(manifest.permissions.rbegin()->first, "deny-ws-traffic");
  EXPECT_TRUE(manifest.permission_sets.empty());
}

// Each record fills one of its two lists and leaves the other empty. The lists hold the command
// with underscores, while the map key has hyphens.
TEST(PermissionManifestTest, EachRecordAllowsOrDeniesItsOneCommand) {
  PermissionManifest manifest = mihomo_manifest();
  const Permission& allow = manifest.permissions.at("allow-delay-proxy-by-name");
  EXPECT_EQ(allow.identifier, "allow-delay-proxy-by-name");
  EXPECT_EQ(allow.commands_allow, std::vector<std::string>{"delay_proxy_by_name"});
  EXPECT_TRUE(allow.commands_deny.empty());
  const Permission& deny = manifest.permissions.at("deny-delay-proxy-by-name");
  EXPECT_TRUE(deny.commands_allow.empty());
  EXPECT_EQ(deny.commands_deny, std::vector<std::string>{"delay_proxy_by_name"});
  // Names that are not commands of this plugin must have no record.
  EXPECT_FALSE(manifest.permissions.contains("allow-get-system-info"));
  EXPECT_FALSE(manifest.permissions.contains("allow-nope"));
}

}  // namespace
}  // namespace app_context
