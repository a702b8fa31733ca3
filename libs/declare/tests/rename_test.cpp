/*
 * Pins the naming rules that turn snake_case argument and field names and PascalCase variant names
 * into the keys the front end sees.
 */
#include <gtest/gtest.h>

#include "declare/rename.hpp"

namespace {

TEST(RenameTest, ArgumentKeysAreLowerCamelCase) {
  EXPECT_EQ(declare::lower_camel_case("file_data"), "fileData");
  EXPECT_EQ(declare::lower_camel_case("icon_info"), "iconInfo");
  EXPECT_EQ(declare::lower_camel_case("proxy_chain_exit_node"), "proxyChainExitNode");
  EXPECT_EQ(declare::lower_camel_case("patch_profiles_config"), "patchProfilesConfig");
  // Without an underscore there is no letter to raise.
  EXPECT_EQ(declare::lower_camel_case("url"), "url");
}

TEST(RenameTest, FieldAndVariantRules) {
  EXPECT_EQ(declare::rename_field("camelCase", "mixed_port"), "mixedPort");
  EXPECT_EQ(declare::rename_field("kebab-case", "mixed_port"), "mixed-port");
  // Fields already arrive in snake_case, so this rule changes nothing.
  EXPECT_EQ(declare::rename_field("snake_case", "mixed_port"), "mixed_port");
  EXPECT_EQ(declare::rename_variant("snake_case", "ServiceUnavailable"), "service_unavailable");
  EXPECT_EQ(declare::rename_variant("camelCase", "ServiceUnavailable"), "serviceUnavailable");
  EXPECT_EQ(declare::rename_variant("kebab-case", "FakeIp"), "fake-ip");
}

}  // namespace
