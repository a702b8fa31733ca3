// The core upgrade against a release site on loopback, with the stand-in
// core as the running sidecar.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/manager/lifecycle/tests/lifecycle_fixture.hpp"
#include "core/runstate/run_state.hpp"
#include "feat/core_upgrade/core_files.hpp"
#include "feat/core_upgrade/testing/release_site.hpp"
#include "feat/core_upgrade/upgrade.hpp"
#include "runtime/join_all.hpp"

namespace core_upgrade {
namespace {

using core_upgrade_testing::ReleaseSite;
using core_upgrade_testing::standin_core_script;

constexpr const char* kInstalled = "v1.19.0";
constexpr const char* kLatest = "v1.19.2";

class UpgradeTest : public manager_testing::LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    // No service is installed on these machines.
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
    run([]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([](IKestrin& record) { record.clash_core.reset(); });
      layer.apply();
    });
    managed = use_script_core(standin_core_script(kInstalled, STANDIN_CORE));
    site.emplace(root / "platform");
    make_manager();
    manager::CoreManager::global().set_lifecycle(manager);
    manager::CoreManager::global().set_mihomo(manager->mihomo());
    set_runtime(manager_testing::kRuntimeConfig);
    QN_ASSERT_OK(start());
  }
  void TearDown() override {
    LifecycleTest::TearDown();
    site.reset();
  }

  Result<bool> upgrade(bool force) {
    return run([force]() -> runtime::Task<Result<bool>> { co_return co_await upgrade_core(force); });
  }
  std::string managed_version() {
    auto version =
        run([this]() -> runtime::Task<Result<std::string>> { co_return co_await probe_core_version(managed); });
    return version.ok() ? *version : version.error().chain();
  }
  std::vector<std::string> core_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(managed.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  bool archive_fetched() const {
    for (const std::string& target : site->targets()) {
      if (target.ends_with(".zip")) return true;
    }
    return false;
  }

  std::filesystem::path managed;
  std::optional<ReleaseSite> site;
};

TEST_F(UpgradeTest, TheSameVersionFetchesNothingUnlessForced) {
  site->publish(kInstalled, standin_core_script(kInstalled, STANDIN_CORE));
  auto upgraded = upgrade(false);
  QN_ASSERT_OK(upgraded);
  EXPECT_FALSE(*upgraded);
  EXPECT_EQ(site->targets(), std::vector<std::string>{"/releases/latest/download/version.txt"});
  upgraded = upgrade(true);
  QN_ASSERT_OK(upgraded);
  EXPECT_TRUE(*upgraded);
  EXPECT_TRUE(archive_fetched());
}

TEST_F(UpgradeTest, AForcedUpgradeWithAnEmptyArchiveLeavesTheCore) {
  site->publish_archive(kInstalled, core_upgrade_testing::core_archive(std::nullopt));
  auto upgraded = upgrade(true);
  ASSERT_FALSE(upgraded.ok());
  EXPECT_EQ(upgraded.error().chain(), "failed to unpack the core package for v1.19.0: the core archive is empty");
  EXPECT_EQ(managed_version(), kInstalled);
  EXPECT_EQ(core_folder(), std::vector<std::string>{"kestrin-mihomo"});
}

TEST_F(UpgradeTest, ANewerCoreIsSwappedInAndRuns) {
  const std::vector<int> before = core_pids();
  site->publish(kLatest, standin_core_script(kLatest, STANDIN_CORE));
  auto upgraded = upgrade(false);
  QN_ASSERT_OK(upgraded);
  EXPECT_TRUE(*upgraded);
  EXPECT_EQ(managed_version(), kLatest);
  EXPECT_EQ(core_folder(), std::vector<std::string>{"kestrin-mihomo"}) << "no staged, moved-aside or rollback file";
  EXPECT_EQ(core_pids().size(), 1u);
  EXPECT_NE(core_pids(), before);
}

TEST_F(UpgradeTest, ConcurrentUpgradesRunOneAfterTheOther) {
  site->publish(kLatest, standin_core_script(kLatest, STANDIN_CORE));
  auto results = run([]() -> runtime::Task<std::vector<Result<Result<bool>>>> {
    std::vector<runtime::Task<Result<bool>>> upgrades;
    upgrades.push_back(upgrade_core(true));
    upgrades.push_back(upgrade_core(true));
    co_return co_await runtime::join_all(std::move(upgrades));
  });
  ASSERT_EQ(results.size(), 2u);
  for (const auto& result : results) {
    ASSERT_TRUE(result.ok() && result->ok()) << (result.ok() ? result->error().chain() : result.error().chain());
    EXPECT_TRUE(**result);
  }
  EXPECT_EQ(managed_version(), kLatest);
  EXPECT_EQ(core_folder(), std::vector<std::string>{"kestrin-mihomo"});
}

TEST_F(UpgradeTest, AStagedCoreOfAnotherVersionIsRefused) {
  site->publish(kLatest, standin_core_script("v9.9.9", STANDIN_CORE));
  auto upgraded = upgrade(false);
  ASSERT_FALSE(upgraded.ok());
  EXPECT_NE(upgraded.error().chain().find("the staged core reports v9.9.9, expected v1.19.2"), std::string::npos)
      << upgraded.error().chain();
  EXPECT_EQ(managed_version(), kInstalled);
  EXPECT_EQ(core_folder(), std::vector<std::string>{"kestrin-mihomo"});
}

TEST_F(UpgradeTest, AnArchiveNotMatchingItsDigestNeverRuns) {
  const std::filesystem::path marker = root / "staged-core-ran";
  site->publish(kLatest, standin_core_script(kLatest, STANDIN_CORE, marker), "wrong");
  auto upgraded = upgrade(false);
  ASSERT_FALSE(upgraded.ok());
  EXPECT_NE(upgraded.error().chain().find("the release publishes"), std::string::npos) << upgraded.error().chain();
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(managed_version(), kInstalled);
  EXPECT_EQ(core_folder(), std::vector<std::string>{"kestrin-mihomo"});
}

TEST_F(UpgradeTest, ARedirectToPlainHttpIsNotFollowed) {
  const std::string program = standin_core_script(kLatest, STANDIN_CORE);
  network::testing::SubscriptionServer plain;
  plain.route("/core.zip", network::testing::respond(core_upgrade_testing::core_archive(program)));
  site->publish(kLatest, program, "");
  site->redirect_archive(kLatest, plain.url("/core.zip"));
  auto upgraded = upgrade(false);
  ASSERT_FALSE(upgraded.ok());
  EXPECT_EQ(upgraded.error().chain().rfind("failed to download https://", 0), 0u) << upgraded.error().chain();
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_EQ(managed_version(), kInstalled);
}

TEST_F(UpgradeTest, ACoreThatCannotStartIsRolledBack) {
  site->publish(
      kLatest,
      fmt::format("#!/bin/sh\nif [ \"$1\" = -v ]; then echo \"Mihomo Meta {} linux\"; exit 0; fi\nexit 3\n", kLatest));
  auto upgraded = upgrade(false);
  ASSERT_FALSE(upgraded.ok());
  EXPECT_EQ(upgraded.error().chain().rfind("core replaced but failed to restart", 0), 0u) << upgraded.error().chain();
  EXPECT_EQ(managed_version(), kInstalled);
  EXPECT_EQ(core_folder(), std::vector<std::string>{"kestrin-mihomo"});
  bool logged = false;
  for (const std::string& line : log_lines())
    logged = logged || line.find("core upgrade: rolled back to v1.19.0") != line.npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(core_pids().size(), 1u) << "the restored core runs again";
}

}  // namespace
}  // namespace core_upgrade
