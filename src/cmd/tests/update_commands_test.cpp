// install_update and cancel_update_download through the command layer.
#include <gtest/gtest.h>

#include "cmd/tests/command_fixture.hpp"
#include "core/updater/updater_config.hpp"
#include "feat/core_upgrade/testing/release_site.hpp"

namespace cmd_testing {
namespace {

using ipc_testing::Delivery;

class UpdateCommandsTest : public CommandTest {
 protected:
  void TearDown() override {
    updater::configure(updater::default_updater_config());
    CommandTest::TearDown();
  }
  Delivery install() { return invoke("install_update", R"({"version":"2.7.0","onEvent":"__CHANNEL__:3"})"); }
};

TEST_F(UpdateCommandsTest, TheBuiltInConfigurationHasNoEndpoints) {
  updater::configure(updater::default_updater_config());
  EXPECT_EQ(install(),
            (Delivery{Delivery::Kind::Reject, 0, R"({"detail":"Updater does not have any endpoints set."})"}));
}

TEST_F(UpdateCommandsTest, NoContentMeansTheUpdateChanged) {
  core_upgrade_testing::ReleaseSite site(root / "platform");
  site.answer("/update", network::testing::respond("", 204));
  updater::UpdaterConfig config = updater::default_updater_config();
  config.settings.endpoints = {site.url("/update")};
  updater::configure(config);
  EXPECT_EQ(install(), (Delivery{Delivery::Kind::Resolve, 0, "\"update_changed\""}));
}

TEST_F(UpdateCommandsTest, AnIdleCancelAnswersNull) {
  EXPECT_EQ(invoke("cancel_update_download"), (Delivery{Delivery::Kind::Resolve, 0, "null"}));
}

}  // namespace
}  // namespace cmd_testing
